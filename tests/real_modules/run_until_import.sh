#!/usr/bin/env bash
# Recompiles a module that others built, builds it through the port and runs it. The runtime
# implements few of the console's libraries, so the program must run until it calls the first
# import the runtime lacks and end there, naming it; a signal, or a jump to an address where no
# function is, means the module was not loaded as the console loads it.
#
# usage: run_until_import.sh TESSEL PORT_DIR LOADER_DIR MODULE WORK_DIR
# Exits 77 (skipped) when the module is absent: the real modules sit beside the project.
set -uo pipefail
tessel=$1 port=$2 loader=$3 module=$4 work=$5

if [ ! -f "$module" ]; then
  echo "skipped: no real module at $module (../shared/real-modules beside the project)"
  exit 77
fi
mkdir -p "$work"
"$(dirname "$0")/../support/run_port_module.sh" "$tessel" "$port" "$loader" "$module" "$work" 2>"$work/stderr.txt"
status=$?
[ "$status" -ne 125 ] || exit 1  # the port build failed; the script said why
tail -n 5 "$work/stderr.txt"
if [ "$status" -ne 1 ] || ! grep -Eq '^fatal: import [A-Za-z0-9_]+![^ ]+ has no host implementation' "$work/stderr.txt"; then
  echo "expected the run to end at an import the runtime lacks; exit status $status (output: $work/actual.txt)"
  exit 1
fi
echo "ends at: $(grep -Eo 'import [^ ]+ has no host implementation' "$work/stderr.txt")"
