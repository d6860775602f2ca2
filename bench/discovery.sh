#!/usr/bin/env bash
# Discovery and recompilation at scale, measured against objdump on the same code in the same
# run, plus discovery accuracy without function symbols.
#
#   bench/discovery.sh [functions=20000] [build-dir=build]
#
# Builds a generated corpus of C functions for the console layout (-O2, and -O0/-Os for the
# accuracy figures), converts it with mkrpx, then prints for `tessel analyze` and
# `tessel recompile`: wall time and peak memory next to `powerpc-linux-gnu-objdump -d`, and
# the bytes of C++ written per guest instruction; and the precision and recall of the entries
# discovered in the symbol-stripped module against the ELF's function symbols.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
functions=${1:-20000}
build=${2:-$root/build}
work=$(mktemp -d /tmp/tessel-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target tessel mkrpx >/dev/null
tessel=$build/recompiler/tessel
mkrpx=$build/tools/mkrpx/mkrpx
source "$root/cmake/ppc_recipe.sh"
support=$ppc_support

python3 "$root/bench/gen_corpus.py" "$functions" > "$work/corpus.c"
compile() {  # compile <opt> <out.elf>
  "$ppc_cc" "$1" -fno-jump-tables "${ppc_compile_flags[@]}" "${ppc_link_flags[@]}" \
    -o "$2" "$work/corpus.c" "$support/coreinit_imports.S" "$root/tests/discovery/savres.S"
}

# measure <label> <command...>: prints "label seconds peak-KiB" and keeps them in $seconds/$peak.
measure() {
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr"; exit 1; }
  read -r seconds peak < "$work/time"
  printf '  %-28s %8.2f s %10d KiB\n' "$label" "$seconds" "$peak"
}

echo "== speed and memory: $functions generated functions, -O2"
compile -O2 "$work/o2.elf"
"$mkrpx" --compress "$work/o2.elf" "$work/o2.rpx"
words=$(( $(powerpc-linux-gnu-size -A "$work/o2.elf" | awk '$1==".text"{print $2}') / 4 ))
echo "  guest instructions: $words"
measure "objdump -d" powerpc-linux-gnu-objdump -d "$work/o2.elf"; ref_s=$seconds; ref_m=$peak
measure "tessel analyze" "$tessel" analyze "$work/o2.rpx"; an_s=$seconds; an_m=$peak
measure "tessel recompile" "$tessel" recompile "$work/o2.rpx" -o "$work/out"; re_s=$seconds; re_m=$peak
bytes=$(cat "$work"/out/* | wc -c)
awk -v a="$an_s" -v r="$re_s" -v o="$ref_s" -v am="$an_m" -v rm="$re_m" -v om="$ref_m" -v b="$bytes" -v w="$words" 'BEGIN {
  o = (o > 0.01 ? o : 0.01)
  printf "  analyze / objdump:   time x%.1f, memory x%.1f\n", a / o, am / om
  printf "  recompile / objdump: time x%.1f, memory x%.1f\n", r / o, rm / om
  printf "  C++ written: %d bytes, %.0f bytes per guest instruction\n", b, b / w }'

echo "== discovery without function symbols (precision / recall against the ELF's symbols)"
for opt in -O0 -O2 -Os; do
  compile "$opt" "$work/acc.elf"
  "$mkrpx" --strip-functions "$work/acc.elf" "$work/acc.rpx"
  powerpc-linux-gnu-readelf -sW "$work/acc.elf" | awk '$4=="FUNC" && $7 != "UND" {sub(/^0+/, "", $2); print toupper($2)}' \
    | sort -u > "$work/truth"
  # The entries discovery found are the function names of the generated registration file.
  rm -rf "$work/acc"; "$tessel" recompile "$work/acc.rpx" -o "$work/acc" >/dev/null
  grep -o 'tsl_register_func(cpu, 0x[0-9A-F]*u' "$work/acc/acc_register.cpp" | sed 's/.*0x\([0-9A-F]*\)u/\1/' \
    | sort -u > "$work/found"
  tp=$(comm -12 "$work/truth" "$work/found" | wc -l)
  awk -v tp="$tp" -v t="$(wc -l < "$work/truth")" -v f="$(wc -l < "$work/found")" -v opt="$opt" 'BEGIN {
    printf "  %-4s functions %6d  found %6d  precision %.3f  recall %.3f\n", opt, t, f, tp / f, tp / t }'
done
