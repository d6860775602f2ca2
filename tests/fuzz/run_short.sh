#!/usr/bin/env bash
# A short, repeatable fuzz run: HARNESS SCRATCH CORPUS [libFuzzer options...]. New inputs go to
# SCRATCH (emptied first), seeded from the committed CORPUS, which stays as it is; findings are
# written into SCRATCH and printed by libFuzzer.
set -euo pipefail
harness=$1 scratch=$2 corpus=$3
shift 3
rm -rf "$scratch" && mkdir -p "$scratch"
cd "$scratch"
exec "$harness" -artifact_prefix="$scratch/" -print_final_stats=1 "$@" "$scratch" "$corpus"
