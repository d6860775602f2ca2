#!/usr/bin/env bash
# The undecodable-word fixture end to end: qemu-ppc, as a 750CL, must stop with SIGILL at
# stop_word; the recompiled program must print what qemu printed before that, then stop with a
# non-zero status and a message naming the word and stop_word's address. The word in the
# function nothing calls is in the generated code as a stop too, and `tessel -v` reports both.
#
# usage: run_undecodable.sh TESSEL PORT_DIR LOADER_DIR QEMU NM LINUX_ELF CAFE_ELF RPX WORK_DIR
set -euo pipefail
tessel=$1 port=$2 loader=$3 qemu=$4 nm=$5 linux_elf=$6 cafe_elf=$7 rpx=$8 work=$9
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work"
set +e
"$qemu" -cpu 750cl "$linux_elf" >"$work/expected.txt" 2>"$work/expected.err"
expected_status=$?
set -e
[ "$expected_status" -eq 132 ] || fail "qemu-ppc exited with $expected_status, not SIGILL (132)"

address() { "$nm" "$cafe_elf" | awk -v name="$1" '$3 == name { print $1 }'; }
stop=$(address stop_word) never=$(address never_word)
[ -n "$stop" ] && [ -n "$never" ] || fail "no stop_word or never_word in $cafe_elf"

set +e
"$(dirname "$0")/../support/run_port_module.sh" "$tessel" "$port" "$loader" "$rpx" "$work" 2>"$work/actual.err"
actual_status=$?
set -e
[ "$actual_status" -ne 125 ] || exit 1  # the port build failed; the script said why
[ "$actual_status" -ne 0 ] || fail "the recompiled program ran past the undecodable word"
diff -u "$work/expected.txt" "$work/actual.txt" || fail "output differs from qemu-ppc before the stop"
grep -q "illegal instruction 0x10432000 at 0x$stop " "$work/actual.err" ||
  { cat "$work/actual.err"; fail "no message naming 0x10432000 at 0x$stop"; }

upper() { tr 'a-f' 'A-F' <<<"$1"; }
grep -q "tsl_illegal(cpu, 0x10211000u, 0x$(upper "$never")u);" "$work"/generated/*_part*.cpp ||
  fail "the word in never_called is not a stop in the generated code"

"$tessel" recompile -v --rpx "$rpx" -o "$work/verbose" >"$work/verbose.log" 2>&1
first=$(printf '%s\n' "$stop" "$never" | sort | head -n 1) second=$(printf '%s\n' "$stop" "$never" | sort | tail -n 1)
grep -q "^warning: 2 undecodable words in the generated code stop the program if reached, at 0x$first, 0x$second$" \
  "$work/verbose.log" || { cat "$work/verbose.log"; fail "tessel -v does not report the two words"; }
echo "stopped at 0x$stop with status $actual_status after $(wc -l <"$work/expected.txt") lines, as qemu-ppc"
