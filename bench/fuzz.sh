#!/usr/bin/env bash
# A fuzz campaign: bench/fuzz.sh [seconds=300] [build-dir=build-fuzz]. Every harness of the fuzz
# build (each executable named fuzz_*) runs for SECONDS, two at a time, into a scratch corpus
# under BUILD-DIR/fuzz-campaign/NAME seeded from its committed corpus and its seed folders (as
# its ctest short fuzz is, tests/fuzz/run_short.sh, with a random seed and no run limit). Prints
# per harness the executions, executions per second, edges covered and findings (the crash-,
# leak-, timeout- and oom- files written beside the scratch corpus); exits 1 when any harness
# found something. The logs stay in BUILD-DIR/fuzz-campaign/NAME.log.
set -uo pipefail
seconds=${1:-300}
build=${2:-build-fuzz}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd) || exit 2
work=$build/fuzz-campaign
mkdir -p "$work"

mapfile -t harnesses < <(find "$build" -path "$work" -prune -o -type f -executable -name 'fuzz_*' -print | sort)
if [[ ${#harnesses[@]} -eq 0 ]]; then
  echo "no harnesses in $build: cmake --build $build --target fuzz_harnesses" >&2
  exit 2
fi

campaign() {
  local harness=$1 name args=()
  name=$(basename "$harness")
  if [[ -f $harness.fuzz-args ]]; then
    mapfile -t args < <(grep -v '^$' "$harness.fuzz-args")
  else  # a harness registered without the arguments file: its corpus and the usual limits
    args=("$root/tests/fuzz/corpus/$name" -timeout=10 -rss_limit_mb=2048 -max_len=65536)
  fi
  ASAN_OPTIONS=detect_leaks=1 "$root/tests/fuzz/run_short.sh" "$harness" "$work/$name" "${args[@]}" \
    -max_total_time="$seconds" >"$work/$name.log" 2>&1
}

running=0
for harness in "${harnesses[@]}"; do
  if [[ $running -ge 2 ]]; then
    wait -n
    running=$((running - 1))
  fi
  campaign "$harness" &
  running=$((running + 1))
done
wait

status=0
printf '%-28s %14s %10s %8s  %s\n' harness executions exec/s edges findings
for harness in "${harnesses[@]}"; do
  name=$(basename "$harness") log=$work/$(basename "$harness").log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  # The last status line, for a run that stopped before its final statistics.
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  [[ -n $runs ]] || runs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$last")
  [[ -n $rate ]] || rate=$(sed -nE 's/.*exec\/s: ([0-9]+).*/\1/p' <<<"$last")
  edges=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  findings=$(find "$work/$name" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) -printf '%f ' 2>/dev/null)
  [[ -n $findings ]] && status=1
  printf '%-28s %14s %10s %8s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "${edges:-?}" "${findings:-none}"
done
exit $status
