#!/usr/bin/env bash
# Speed of recompiled code. Each program is compiled once for PowerPC (-O2) and run three ways:
# recompiled by tessel and built with the port project at its normal flags, the same PowerPC
# binary under qemu-ppc, and the same C source built natively with the host's gcc -O2. The
# programs are the kernels in bench/kernels and the programs in bench/programs (other people's
# code, each with a driver that runs a fixed workload and checks its result against the known
# one). Prints, per program, the CPU seconds of each run, the ratios recompiled/native and
# qemu/recompiled, and the CPU seconds the host compiler spent on the generated C++ (a clean
# build of the generated files); then the geometric means, the total compile time and any
# program that ran slower recompiled than under qemu. Exits non-zero when a program fails,
# disagrees with its known result, or its three outputs differ.
#
#   bench/run.sh [NAME...]    (every program when no name is given)
#
# environment: TESSEL_BUILD_DIR, the build of tessel to use and, if needed, make (default
# build/; the results go to its bench/ folder); BENCH_RUNS, how many times each program runs
# each way, the three ways taking turns and the fastest run of each counting (default 1);
# BENCH_COMPILER=zig, the recompiled programs built with the Zig compiler as the setup builds
# the game (TSL_ZIG names it; the native builds stay gcc's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSEL_BUILD_DIR:-$root/build}
build=$(mkdir -p "$build" && cd "$build" && pwd)
out=$build/bench
runs=${BENCH_RUNS:-1}
fixtures=$root/tests/fixtures/support
shim=$root/tests/differential/support
support=$root/bench/support
kernels=(integer float memory)
programs=(crc32 md5 sha2 zlib lz4 qsort jsmn ubasic kissfft regex nbody)
mkdir -p "$out"
source "$root/cmake/ppc_recipe.sh"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
port_compiler=() port_launcher=("${launcher[@]}") port_folder=port
case ${BENCH_COMPILER:-gcc} in
  gcc) ;;
  zig) port_compiler=(-DCMAKE_TOOLCHAIN_FILE="$root/port/cmake/zig-toolchain.cmake" -DZIG="${TSL_ZIG:-$root/.deps/zig/zig}")
       port_launcher=() port_folder=port-zig ;;
  *) echo "BENCH_COMPILER is gcc or zig, not $BENCH_COMPILER" >&2; exit 1 ;;
esac
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$build" --target tessel mkrpx -- -j2 >/dev/null
tessel=$build/recompiler/tessel
mkrpx=$build/tools/mkrpx/mkrpx

# Both builds of a program get the same C flags and headers (bench/support/include, whose
# functions both link from the same C sources), so the native build differs from the guest's
# only in the target:
# -ffp-contract=off: the PowerPC compiler would fuse a*b+c into fmadd, which x86-64 without FMA
#   does not, and the outputs could not be compared;
# -ffreestanding, -fno-jump-tables, -fno-tree-loop-distribute-patterns: as the differential
#   tests build guest code (no C library, switches as compare chains, no memset/memcpy made up
#   from loops);
# -funsigned-char natively: char is unsigned in the PowerPC ABI and signed on x86-64.
common_flags=(-O2 -ffp-contract=off -ffreestanding -fno-jump-tables -fno-tree-loop-distribute-patterns
              -I"$support/include" -I"$support" -I"$fixtures")
ppc_flags=("${common_flags[@]}" "${ppc_compile_flags[@]}")
native_flags=("${common_flags[@]}" -funsigned-char)
# sqrt is a single instruction on both hosts (bench/support/mini_libm.c).
libm_flags=(-fno-math-errno)
# qemu-ppc's default processor model lacks fsqrt; the 7450 has it.
qemu_command=(qemu-ppc -cpu 7450)
libgcc=$("$ppc_cc" -print-libgcc-file-name)
library_sources=("$shim/mini_libc.c" "$support/bench_heap.c" "$support/bench_driver.c")

# The guest's start-up and library objects, shared by every program.
lib=$out/support
mkdir -p "$lib"
for part in linux_start.S cafe_start.c; do
  "$ppc_cc" "${ppc_flags[@]}" -c "$shim/$part" -o "$lib/$part.o"
done
"$ppc_cc" "${ppc_flags[@]}" -c "$shim/linux_shim.c" -o "$lib/linux_shim.o"
"$ppc_cc" "${ppc_flags[@]}" -c "$fixtures/coreinit_imports.S" -o "$lib/imports.o"
ppc_library=()
for source in "${library_sources[@]}"; do
  object=$lib/$(basename "$source").o
  "$ppc_cc" "${ppc_flags[@]}" -c "$source" -o "$object"
  ppc_library+=("$object")
done
"$ppc_cc" "${ppc_flags[@]}" "${libm_flags[@]}" -c "$support/mini_libm.c" -o "$lib/mini_libm.o"
ppc_library+=("$lib/mini_libm.o")
gcc -O2 -c "$support/native_shim.c" -o "$lib/native_shim.o"
gcc "${native_flags[@]}" "${libm_flags[@]}" -c "$support/mini_libm.c" -o "$lib/native_mini_libm.o"

# seconds DIR OUTPUT COMMAND...: runs COMMAND once in DIR/run, its output to OUTPUT, and prints
# the CPU seconds (user + system, to the millisecond) it took; fails when the run fails (exits
# non-zero: a driver does when its result is not the known one).
seconds() {
  local dir=$1 output=$2 TIMEFORMAT='%3U %3S' times
  shift 2
  times=$( { time (cd "$dir/run" && "$@" >"$output" 2>"$output.err"); } 2>&1) || return 1
  awk '{ printf "%.3f", $1 + $2 }' <<<"$times"
}

# fastest BEST T: the smaller of the two, BEST empty at first.
fastest() { awk -v best="$1" -v t="$2" 'BEGIN { printf "%.3f", (best == "" || t < best) ? t : best }'; }

# compile_seconds PORT_BUILD: builds what the program's Cobalt needs, then times a clean build
# of the objects of the generated C++ with ccache out of the way, and links; prints the CPU
# seconds of that compilation.
compile_seconds() {
  local port=$1
  local objects generated=() others=()
  objects=$(ninja -C "$port" -t targets all | sed -n 's|^\(CMakeFiles/Cobalt\.dir/[^:]*\.o\): .*|\1|p')
  for object in $objects; do
    case $object in
      */game_main.cpp.o) others+=("$object") ;;
      *) generated+=("$object") ;;
    esac
  done
  ninja -C "$port" -j2 tessel_guest_runtime "${others[@]}" >/dev/null
  (cd "$port" && rm -rf "${generated[@]}" zig-measured)
  # Zig hands back the objects it compiled before from its own caches: those start empty.
  CCACHE_DISABLE=1 ZIG_GLOBAL_CACHE_DIR="$port/zig-measured" ZIG_LOCAL_CACHE_DIR="$port/zig-measured" \
    /usr/bin/time -f '%U %S' -o "$port/compile-time.txt" ninja -C "$port" -j2 "${generated[@]}" >/dev/null
  rm -rf "$port/zig-measured"
  ninja -C "$port" -j2 Cobalt >/dev/null
  awk '{ printf "%.1f", $1 + $2 }' "$port/compile-time.txt"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 0.01) }'; }

# build_and_run NAME: builds the program three ways, runs it, prints its row; fails when it
# could not be built or run, or its outputs disagree. Runs in a subshell of its own, so that a
# failing step ends it (and only it).
build_and_run() {
  local name=$1 folder sources=() cflags=()
  if [ -f "$root/bench/kernels/$name.c" ]; then
    folder=$root/bench/kernels
    sources=("$folder/$name.c")
  else
    folder=$root/bench/programs/$name
    # shellcheck source=/dev/null
    source "$folder/program.conf"
    sources=("${sources[@]/#/$folder/}" "$folder/driver.c")
  fi
  local dir=$out/$name
  rm -rf "$dir/objects" "$dir/generated"
  mkdir -p "$dir/run/code" "$dir/objects"

  local objects=() source object
  for source in "${sources[@]}"; do
    object=$dir/objects/$(basename "$source").o
    (cd "$folder" && "$ppc_cc" "${ppc_flags[@]}" -I"$folder" "${cflags[@]}" -c "$source" -o "$object")
    objects+=("$object")
  done
  "$ppc_cc" "${ppc_link_flags[@]}" -o "$dir/linux.elf" "$lib/linux_start.S.o" "${objects[@]}" "${ppc_library[@]}" \
    "$lib/linux_shim.o" "$libgcc"
  "$ppc_cc" "${ppc_link_flags[@]}" -o "$dir/cafe.elf" "$lib/cafe_start.c.o" "${objects[@]}" "${ppc_library[@]}" \
    "$lib/imports.o" "$libgcc"
  "$mkrpx" --compress "$dir/cafe.elf" "$dir/run/code/Cobalt.rpx"
  "$tessel" recompile --rpx "$dir/run/code/Cobalt.rpx" -o "$dir/generated" >"$dir/tessel.log"
  cmake -S "$root/port" -B "$dir/$port_folder" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCOBALT_GENERATED_DIR="$dir/generated" \
    -DTSL_LOADER_DIR="$root/recompiler" "${port_launcher[@]}" "${port_compiler[@]}" >/dev/null
  local compile
  compile=$(compile_seconds "$dir/$port_folder")

  (cd "$folder" && gcc "${native_flags[@]}" -I"$folder" "${cflags[@]}" -o "$dir/native" "${sources[@]}" \
    "${library_sources[@]}" "$lib/native_mini_libm.o" "$lib/native_shim.o")

  # The three ways take turns, BENCH_RUNS rounds, and the fastest run of each counts: a slow
  # moment of the machine then weighs on all three alike.
  local native="" recompiled="" qemu="" t failed=0 round
  for ((round = 0; round < runs && failed == 0; ++round)); do
    t=$(seconds "$dir" "$dir/native.txt" "$dir/native") && native=$(fastest "$native" "$t") || failed=1
    t=$(seconds "$dir" "$dir/recompiled.txt" "$dir/$port_folder/Vantor") && recompiled=$(fastest "$recompiled" "$t") || failed=1
    t=$(seconds "$dir" "$dir/qemu.txt" "${qemu_command[@]}" "$dir/linux.elf") && qemu=$(fastest "$qemu" "$t") || failed=1
  done
  if [ "$failed" -ne 0 ] || ! cmp -s "$dir/native.txt" "$dir/recompiled.txt" || ! cmp -s "$dir/qemu.txt" "$dir/recompiled.txt"; then
    echo "$name: a run failed or the outputs differ" >&2
    for run in native recompiled qemu; do
      echo "-- $run:" >&2
      cat "$dir/$run.txt" "$dir/$run.txt.err" >&2
    done
    return 1
  fi
  local note=""
  awk -v r="$recompiled" -v q="$qemu" 'BEGIN { exit !(r > q) }' && note="  recompiled slower than qemu-ppc"
  printf '%-9s %7.2fs %9.2fs %8.2fs %11sx %11sx %9ss%s\n' "$name" "$native" "$recompiled" "$qemu" "$(ratio "$recompiled" "$native")" \
    "$(ratio "$qemu" "$recompiled")" "$compile" "$note"
  echo "$name $native $recompiled $qemu $compile" >>"$out/results.txt"
}

names=("$@")
[ ${#names[@]} -gt 0 ] || names=("${kernels[@]}" "${programs[@]}")
rm -f "$out/results.txt"
printf '%-9s %9s %11s %10s %12s %12s %10s\n' program native recompiled qemu-ppc recomp/native qemu/recomp compile
failed=()
for name in "${names[@]}"; do
  set +e
  (set -e; build_and_run "$name")
  status=$?
  set -e
  [ "$status" -eq 0 ] || failed+=("$name")
done

if [ -s "$out/results.txt" ]; then
  awk '
    function at_least(t) { return t > 0 ? t : 0.01 }
    { n += 1; slow += log(at_least($3) / at_least($2)); fast += log(at_least($4) / at_least($3)); compile += $5
      if ($3 > $4) slower = slower " " $1 }
    END {
      printf "geometric mean over %d programs: recompiled/native %.2fx, qemu/recompiled %.2fx\n", n, exp(slow / n), exp(fast / n)
      printf "compile time of the generated C++: %.1f CPU seconds in all\n", compile
      if (slower != "") printf "recompiled slower than qemu-ppc:%s\n", slower
    }' "$out/results.txt"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
