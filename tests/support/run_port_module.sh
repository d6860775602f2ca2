#!/usr/bin/env bash
# Recompiles one Cafe module with tessel, builds the port project on the generated code and runs
# it; its output goes to WORK/actual.txt and its exit status is this script's. A failed port
# build exits with 125, which no test program uses, so callers can tell it from the program's.
#
# usage: run_port_module.sh TESSEL PORT_DIR LOADER_DIR RPX WORK_DIR
# environment: TSL_PORT_ZIG, the path of a Zig compiler to build with instead of the system's
# (through the port's Zig toolchain file, as the setup builds the game).
set -euo pipefail
tessel=$1 port=$2 loader=$3 rpx=$4 work=$5

mkdir -p "$work/run/code"
rm -rf "$work/generated"
"$tessel" recompile --rpx "$rpx" -o "$work/generated" >"$work/tessel.log"

# ccache, when present, lets repeated port builds share the runtime's and the loader's objects.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
compiler=()
if [ -n "${TSL_PORT_ZIG:-}" ]; then
  [ -x "$TSL_PORT_ZIG" ] || { echo "no Zig compiler at $TSL_PORT_ZIG (scripts/install-zig.sh provides it)"; exit 125; }
  compiler=(-DCMAKE_TOOLCHAIN_FILE="$port/cmake/zig-toolchain.cmake" -DZIG="$TSL_PORT_ZIG")
fi
if [ ! -f "$work/build/build.ninja" ]; then
  cmake -S "$port" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCOBALT_GENERATED_DIR="$work/generated" \
    -DTSL_LOADER_DIR="$loader" -DTSL_BUILD_GAME=ON -DVTRPORT_FETCH_DEPS=ON "${compiler[@]}" "${launcher[@]}" \
    >"$work/configure.log"
fi
if ! cmake --build "$work/build" --target Cobalt >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log"
  echo "port build failed (log: $work/build.log)"
  exit 125
fi

cp "$rpx" "$work/run/code/Cobalt.rpx"
cd "$work/run"
exec "$work/build/Vantor" >"$work/actual.txt"
