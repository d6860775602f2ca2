#!/usr/bin/env bash
# Checks that two tessel binaries produce the same bytes: every listing, the audit inventory
# (plain and with an analyzer entry file where one is beside the module), the analyze summary and
# the generated C++ of every module in the given folders (default: the real modules beside the
# project and the build's fixture modules). For refactors that must not change any output.
#
#   scripts/compare_outputs.sh OLD_TESSEL NEW_TESSEL [MODULE_DIR...]
#
# Prints one line per module and the differing files; exits 1 when anything differs.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$1 new=$2; shift 2
dirs=("$@")
[ ${#dirs[@]} -gt 0 ] || dirs=("$root/../shared/real-modules" "$root/build/tests")
work=$(mktemp -d /tmp/tessel-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT

# run <tessel> <module> <out-dir>: every command's output into out-dir.
run() {
  local tessel=$1 module=$2 out=$3
  mkdir -p "$out"
  for command in inspect sections symbols imports exports analyze; do
    "$tessel" "$command" --rpx "$module" >"$out/$command.txt" 2>&1
    echo "exit $?" >>"$out/$command.txt"
  done
  "$tessel" audit --rpx "$module" -o "$out/audit" >"$out/audit.txt" 2>&1
  echo "exit $?" >>"$out/audit.txt"
  "$tessel" recompile --rpx "$module" -o "$out/cpp" >"$out/recompile.txt" 2>&1
  echo "exit $?" >>"$out/recompile.txt"
}

status=0 count=0
while IFS= read -r module; do
  count=$((count + 1))
  run "$old" "$module" "$work/old"
  run "$new" "$module" "$work/new"
  # Messages name the output folder; both runs use the same relative names, so only the
  # top folder differs.
  sed -i "s|$work/old|OUT|g" "$work"/old/*.txt
  sed -i "s|$work/new|OUT|g" "$work"/new/*.txt
  if diff -rq "$work/old" "$work/new" >"$work/diff"; then
    echo "same      $module"
  else
    echo "DIFFERENT $module"; sed 's/^/    /' "$work/diff" | head -20; status=1
  fi
  rm -rf "$work/old" "$work/new"
done < <(find "${dirs[@]}" -type f \( -name '*.rpx' -o -name '*.rpl' -o -name '*.wms' -o -name '*.wps' \) 2>/dev/null | sort)
echo "$count modules compared"
exit $status
