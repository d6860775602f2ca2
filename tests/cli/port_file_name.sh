#!/usr/bin/env bash
# The port project builds and runs a module whose file name is no C++ identifier (a leading
# digit, a hyphen, a space): tessel names the generated code and files after an identifier made
# from it, and the port takes the module name from the one registration file.
#
# usage: port_file_name.sh TESSEL PORT_DIR LOADER_DIR RPX WORK_DIR
set -euo pipefail
tessel=$1 port=$2 loader=$3 rpx=$4 work=$5

mkdir -p "$work"
cp "$rpx" "$work/00-hello world.rpx"
set +e
"$(dirname "$0")/../support/run_port_module.sh" "$tessel" "$port" "$loader" "$work/00-hello world.rpx" "$work"
status=$?
set -e
[ "$status" -ne 125 ] || exit 1  # the port build failed; the script said why
[ -f "$work/generated/module_00_hello_world_register.cpp" ] ||
  { echo "no module_00_hello_world_register.cpp in $work/generated"; ls "$work/generated"; exit 1; }
if [ "$status" -ne 0 ] || ! grep -qx "Hello from the recompiled sample" "$work/actual.txt"; then
  echo "exit status $status, output:"; cat "$work/actual.txt"; exit 1
fi
echo "built and ran module_00_hello_world"
