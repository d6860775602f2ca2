#!/usr/bin/env bash
# Build cost of the generated game code. A module of game-like code (bench/gen_game.py through
# bench/game_module.sh: calls through tables of pointers, loops, switches, single-precision
# arithmetic; the quarter-size module of bench/game_scale.sh by default, whose cache it shares)
# is recompiled by tessel, and the port project compiles the tree with Zig (as the setup does)
# and with the system g++, each once with the old settings (-DTSL_LEAN_GENERATED_BUILD=OFF) and
# once with the new ones, in the same run. Every compile runs under /usr/bin/time
# (bench/time_compile.sh). Prints total CPU time, the wall time four jobs would take, the slowest
# translation unit and the largest peak memory of one compile, each also per 100,000 guest
# instructions, old beside new, and the projection for a 30 MB module.
#
#   bench/build_speed.sh [functions=67500] [build-dir=build] [sampled parts=12]
#
# Only a fixed sample of the part files is compiled (evenly spread, first and last included), with
# the header, registration, data and main files; part figures are scaled by the part count. Pass
# 0 sampled parts to compile them all. TSL_BENCH_MODULE_DIR may name a folder that already holds
# module.rpx and module.elf (bench/game_scale.sh's cache of another checkout; it is only read).
# TSL_BENCH_COMPILERS picks the compilers, "zig g++" by default.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
functions=${1:-67500}
build=$(cd "${2:-$root/build}" 2>/dev/null && pwd || echo "${2:-$root/build}")
sample=${3:-12}
jobs=${TSL_BENCH_JOBS:-2}
zig=${TSL_ZIG:-$root/.deps/zig/zig}
cache=$build/bench/game-scale
work=$build/bench/build-speed
[ -x "$zig" ] || { echo "no Zig compiler at $zig (scripts/install-zig.sh installs it; TSL_ZIG names another)"; exit 1; }

cmake --build "$build" --target tessel mkrpx >/dev/null
tessel=$build/recompiler/tessel
mkrpx=$build/tools/mkrpx/mkrpx

source "$root/bench/game_module.sh"

dir=${TSL_BENCH_MODULE_DIR:-$(game_module "$functions")}
instructions=$(powerpc-linux-gnu-size -A "$dir/module.elf" | awk '$1==".text"{print int($2 / 4)}')
mkdir -p "$work"
generated=$work/generated
"$tessel" recompile --rpx "$dir/module.rpx" -o "$generated" >/dev/null
name=$(basename "$(ls "$generated"/*_register.cpp)" _register.cpp)
parts=$(ls "$generated/${name}"_part[0-9]*.cpp | wc -l)
count=$(grep -c "tsl_register_func(" "$generated/${name}_register.cpp")

# build <label> <lean ON|OFF> <compiler settings...>: configures a fresh port build of the tree
# and compiles the sampled part files, the registration, data and main files (and with them the
# precompiled header); the times go to $work/<label>.times.
build() {
  local label=$1 lean=$2
  shift 2
  local tree=$work/port-$label
  rm -rf "$tree" "$work/$label.times"
  # Zig keeps every object it compiles in its cache and hands it back for the same input: the
  # measured compiles get an empty cache, the configure step one that keeps Zig's own libc++.
  export ZIG_GLOBAL_CACHE_DIR=$work/zig-cache ZIG_LOCAL_CACHE_DIR=$work/zig-cache
  cmake -S "$root/port" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCOBALT_GENERATED_DIR="$generated" \
    -DTSL_LOADER_DIR="$root/recompiler" -DTSL_LEAN_GENERATED_BUILD="$lean" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$root/bench/time_compile.sh" "$@" >"$work/$label.configure.log"
  local objects
  objects=$(ninja -C "$tree" -t targets all | grep -o '^CMakeFiles/Cobalt\.dir/[^:]*\.o' | sort -u)
  local chosen
  chosen=$(echo "$objects" | grep -v '_part[0-9]*\.cpp\.o$')
  local all_parts
  all_parts=$(echo "$objects" | grep '_part[0-9]*\.cpp\.o$')
  if [ "$sample" -eq 0 ] || [ "$sample" -ge "$parts" ]; then
    chosen+=$'\n'$all_parts
  else
    chosen+=$'\n'$(echo "$all_parts" | awk -v k="$sample" -v n="$parts" \
      'BEGIN { for (i = 0; i < k; i++) pick[int(i * (n - 1) / (k - 1) + 0.5) + 1] = 1 } pick[NR]')
  fi
  echo "  $label: compiling $(echo "$chosen" | grep -c '_part') of $parts part files and the other files" >&2
  rm -rf "$work/zig-measured"
  ZIG_GLOBAL_CACHE_DIR=$work/zig-measured ZIG_LOCAL_CACHE_DIR=$work/zig-measured TSL_COMPILE_TIMES=$work/$label.times \
    ninja -C "$tree" -j "$jobs" $chosen >"$work/$label.build.log" || { tail -n 30 "$work/$label.build.log"; exit 1; }
  rm -rf "$work/zig-measured"
}

zig_settings=(-DCMAKE_TOOLCHAIN_FILE="$root/port/cmake/zig-toolchain.cmake" -DZIG="$zig")
gxx_settings=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc)
reports=()
for compiler in ${TSL_BENCH_COMPILERS:-zig g++}; do
  case $compiler in
    zig) settings=("${zig_settings[@]}"); label="zig c++ $("$zig" version)" ;;
    g++) settings=("${gxx_settings[@]}"); label="g++ $(g++ -dumpfullversion)" ;;
    *) echo "unknown compiler $compiler in TSL_BENCH_COMPILERS (zig, g++)"; exit 1 ;;
  esac
  build "$compiler-old" OFF "${settings[@]}"
  build "$compiler-new" ON "${settings[@]}"
  reports+=("$label" "$work/$compiler-old.times" "$work/$compiler-new.times")
done

python3 "$root/bench/build_speed_report.py" --functions "$count" --instructions "$instructions" --parts "$parts" \
  "${reports[@]}"
