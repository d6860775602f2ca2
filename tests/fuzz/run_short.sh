#!/usr/bin/env bash
# A short, repeatable fuzz run: HARNESS SCRATCH CORPUS [--seeds=DIR]... [--seed-names=GLOB]...
# [libFuzzer options...]. New inputs go to SCRATCH (emptied first), seeded from the committed
# CORPUS, which stays as it is; findings are written into SCRATCH and printed by libFuzzer.
#
# Each --seeds folder that exists adds its files (those whose names match a --seed-names glob,
# every file when none is given; searched recursively) as further read-only seeds: modules a
# build made, or other people's modules beside the project. Folders that are absent are skipped.
set -euo pipefail
harness=$1 scratch=$2 corpus=$3
shift 3
seed_dirs=() seed_names=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --seeds=*) seed_dirs+=("${1#--seeds=}") ;;
    --seed-names=*) seed_names+=("${1#--seed-names=}") ;;
    *) break ;;
  esac
  shift
done
rm -rf "$scratch" "$scratch.seeds" && mkdir -p "$scratch"
extra=()
if [[ ${#seed_dirs[@]} -gt 0 ]]; then
  match=()
  for glob in "${seed_names[@]}"; do match+=(${match:+-o} -name "$glob"); done
  mkdir -p "$scratch.seeds"
  n=0
  for dir in "${seed_dirs[@]}"; do
    [[ -d $dir ]] || continue
    # Links, numbered: files of different folders may share a name.
    while IFS= read -r -d '' file; do
      ln -s "$(realpath "$file")" "$scratch.seeds/$((n++))-$(basename "$file")"
    done < <(find "$dir" -type f ${match:+\(} "${match[@]}" ${match:+\)} -print0 | sort -z)
  done
  [[ $n -gt 0 ]] && extra=("$scratch.seeds")
fi
cd "$scratch"
exec "$harness" -artifact_prefix="$scratch/" -print_final_stats=1 "$@" "$scratch" "$corpus" "${extra[@]}"
