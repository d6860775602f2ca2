#!/usr/bin/env bash
# Compiler launcher for bench/build_speed.sh (CMAKE_CXX_COMPILER_LAUNCHER): runs one compile
# under /usr/bin/time and appends "<output file> <wall s> <user s> <sys s> <peak KiB>" to the
# file TSL_COMPILE_TIMES names.
#
#   time_compile.sh COMPILER ARGS...
out=unknown
previous=
for arg in "$@"; do
  [ "$previous" = -o ] && out=$arg
  previous=$arg
done
times=$(mktemp)
/usr/bin/time -f '%e %U %S %M' -o "$times" "$@"
status=$?
echo "$out $(tail -n 1 "$times")" >>"${TSL_COMPILE_TIMES:?names the file that collects the times}"
rm -f "$times"
exit $status
