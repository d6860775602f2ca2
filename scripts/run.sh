#!/usr/bin/env bash
# The main job on a fresh machine, as a player runs it, on the bundled sample (no game dump
# ships): install the dependencies, build the sample release (VantorSetup pinning the sample
# module, tessel, the entry profile and the port project) and a dump ZIP of the sample, then run
# the terminal setup on that ZIP: validation, the pinned Zig compiler, the copy of the game
# files, tessel, CMake + Ninja + Zig, the installation, and the launch of the installed game.
# A second run reuses the recompilation and the compiler.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target sample_release

release=build/sample-release
echo "== $release/VantorSetup --cli --rom build/sample-dump.zip"
exec "$release/VantorSetup" --cli --rom build/sample-dump.zip
