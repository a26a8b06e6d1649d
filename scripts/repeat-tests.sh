#!/usr/bin/env bash
# Runs tests again and again while the rest of the suite runs beside them, to
# show that they never fail by chance:
#
#   scripts/repeat-tests.sh [-n RUNS] PRESET CTEST_ARGUMENTS...
#
# e.g. scripts/repeat-tests.sh -n 20 release -L desktop
#      scripts/repeat-tests.sh -n 20 windows -LE nothing
#
# Each of the RUNS runs `ctest --preset PRESET CTEST_ARGUMENTS` once, while
# the quick suite (`ctest --preset quick`, every test of the main build without a
# display) runs over and over in the background on every core. Both builds must be
# built. Prints each run's result and, at the end, how often each test failed;
# the output of a failed run is kept in build/repeat-tests/. Exit status 1 when
# any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=20
if [ "${1:-}" = -n ]; then
  runs=$2
  shift 2
fi
if [ $# -lt 1 ]; then
  echo "usage: scripts/repeat-tests.sh [-n RUNS] PRESET CTEST_ARGUMENTS..." >&2
  exit 2
fi
preset=$1
shift
logs=build/repeat-tests
mkdir -p "$logs"

# The load: the quick suite in a loop, until this script ends.
(
  while true; do ctest --preset quick -j"$(nproc)" > /dev/null 2>&1 || true; done
) &
load=$!
trap 'kill $load 2> /dev/null; wait $load 2> /dev/null || true' EXIT

failed_runs=0
declare -A failures=()
for run in $(seq "$runs"); do
  log=$logs/run-$run.log
  if ctest --preset "$preset" "$@" > "$log" 2>&1; then
    echo "run $run of $runs: passed"
    rm -f "$log"
  else
    failed_runs=$((failed_runs + 1))
    names=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Failed\|Timeout\|.*\))$/\1/p' "$log" | tr '\n' ' ')
    echo "run $run of $runs: FAILED: $names(log: $log)"
    for name in $names; do failures[$name]=$((${failures[$name]:-0} + 1)); done
  fi
done
echo "$((runs - failed_runs)) of $runs runs passed with the quick suite running beside them"
for name in "${!failures[@]}"; do echo "  $name failed ${failures[$name]} times"; done
[ $failed_runs = 0 ]
