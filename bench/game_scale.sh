#!/usr/bin/env bash
# tessel on a module the size of the game's: about 30 MB of code (270,000 generated C functions
# at -O2, a tenth of them in tables of function pointers and a sixth calling through one), and a
# quarter of it to show how time and memory grow. For each, prints the wall time
# and peak memory of `objdump -d`, `tessel analyze` and `tessel recompile` on the same module in
# the same run, and the ratios to objdump.
#
#   bench/game_scale.sh [functions=270000] [build-dir=build]
#
# TESSEL=<binary> measures that tessel instead of the build directory's (an older build, say).
#
# Generating and cross-compiling the modules takes several minutes; they are cached in
# <build-dir>/bench/game-scale and reused while the generator and the support files are unchanged.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
functions=${1:-270000}
build=${2:-$root/build}
cache=$build/bench/game-scale
work=$(mktemp -d /tmp/tessel-game-scale.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target tessel mkrpx >/dev/null
tessel=${TESSEL:-$build/recompiler/tessel}
mkrpx=$build/tools/mkrpx/mkrpx
jobs=$(nproc)

source "$root/bench/game_module.sh"

# measure <label> <command...>: prints "label seconds peak-MiB" and keeps them in $seconds/$peak.
measure() {
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr"; exit 1; }
  read -r seconds peak < "$work/time"
  peak=$(( peak / 1024 ))
  printf '  %-20s %8.2f s %8d MiB\n' "$label" "$seconds" "$peak"
}

for n in $(( functions / 4 )) "$functions"; do
  dir=$(game_module "$n")
  text=$(powerpc-linux-gnu-size -A "$dir/module.elf" | awk '$1==".text"{print $2}')
  calls=$(powerpc-linux-gnu-objdump -d "$dir/module.elf" | grep -c $'\tbctrl' || true)
  taken=$(powerpc-linux-gnu-readelf -rW "$dir/module.elf" | awk '$3 == "R_PPC_ADDR32" && $5 ~ /^f[0-9]+$/ { print $5 }' | sort -u | wc -l)
  awk -v n="$n" -v t="$text" -v c="$calls" -v k="$taken" 'BEGIN {
    printf "== %d functions: %.2f MB of code, %d instructions, %d calls through pointers, %d functions taken\n", n, t / 1e6, t / 4, c, k }'
  measure "objdump -d" powerpc-linux-gnu-objdump -d "$dir/module.elf"; ref_s=$seconds; ref_m=$peak
  measure "tessel analyze" "$tessel" analyze --rpx "$dir/module.rpx"; an_s=$seconds; an_m=$peak
  rm -rf "$work/out"
  measure "tessel recompile" "$tessel" recompile --rpx "$dir/module.rpx" -o "$work/out"; re_s=$seconds; re_m=$peak
  awk -v a="$an_s" -v r="$re_s" -v o="$ref_s" -v am="$an_m" -v rm="$re_m" -v om="$ref_m" 'BEGIN {
    o = (o > 0.01 ? o : 0.01)
    printf "  analyze / objdump:   time x%.2f, memory x%.1f\n", a / o, am / om
    printf "  recompile / objdump: time x%.2f, memory x%.1f\n", r / o, rm / om }'
done
