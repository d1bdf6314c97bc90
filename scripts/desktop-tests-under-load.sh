#!/usr/bin/env bash
# Runs the desktop tests while two busy processes keep both cores loaded, three tests at a time
# as `make test` runs them, and says how many full runs passed. Not part of `make test`: it
# proves that the tests wait on conditions, not on time a loaded machine can outrun.
#
#   scripts/desktop-tests-under-load.sh [BUILD_DIR] [RUNS] [CTEST_REGEX]
#
# BUILD_DIR defaults to build (configured with BUILD_TESTING=ON), RUNS to 3, and the regex to
# every test labelled desktop. Logs go to BUILD_DIR/under-load/run-N.log.
set -uo pipefail

build=${1:-build}
runs=${2:-3}
regex=${3:-}
[ -f "$build/CTestTestfile.cmake" ] || {
    echo "no tests configured in $build: run make test once first" >&2
    exit 2
}
logs="$build/under-load"
mkdir -p "$logs"

busy=()
stop_load() {
    [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null
    wait 2>/dev/null
}
trap stop_load EXIT
for _ in 1 2; do
    (while :; do :; done) &
    busy+=($!)
done

select_tests=(-L desktop)
[ -z "$regex" ] || select_tests=(-R "$regex")

passed=0
for run in $(seq "$runs"); do
    log="$logs/run-$run.log"
    if ctest --test-dir "$build" "${select_tests[@]}" -j 3 --output-on-failure >"$log" 2>&1; then
        passed=$((passed + 1))
        echo "run $run: passed ($(grep -o '[0-9]*% tests passed.*' "$log" | sed -n 1p))"
    else
        echo "run $run: FAILED: $(grep -A20 'The following tests FAILED' "$log" | tail -n +2 | tr -s ' \t\n' ' ')"
    fi
done
echo "$passed of $runs runs passed under load"
[ "$passed" = "$runs" ]
