#!/usr/bin/env bash
# Runs scripts/demo on the built binaries and checks what a newcomer relies on: it succeeds, every
# step prints its exit status, it shows a timedOut and a failed with their statuses, and it
# leaves neither files nor a running quillow-sim behind.
#   demo_test.sh QUILLOW QUILLOW_SIM
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/demo_steps.sh"
export TMPDIR
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/quillow-demo-test-XXXXXX")
trap 'rm -rf "$TMPDIR"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

output=$(timeout 120 "$here/../../scripts/demo" "$1" "$2" 2>&1)
status=$?
printf '%s\n' "$output"
echo "--"
((status == 0)) || fail "the demo exited with status $status"

check_steps "$output" 20

for expected in $'quillow: timedOut\n(exit status 5)' $'quillow: failed\n(exit status 1)'; do
    [[ $output == *"$expected"* ]] || fail "not shown: ${expected//$'\n'/ }"
done

for pid in $(sed -n 's/^quillow-sim: {"pid":\([0-9]*\)}$/\1/p' <<<"$output"); do
    ! kill -0 "$pid" 2>/dev/null || fail "quillow-sim $pid still runs"
done
leftovers=$(ls -A "$TMPDIR")
[[ -z $leftovers ]] || fail "left behind: $leftovers"

echo "$steps steps, $failures failed"
((failures == 0))
