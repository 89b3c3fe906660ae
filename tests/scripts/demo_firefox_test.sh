#!/usr/bin/env bash
# Runs scripts/demo-firefox on the built quillow and checks what a newcomer relies on: it
# succeeds, every step prints its exit status, the blank window is closed and the others are
# not, and it leaves neither files nor a running Firefox behind. Skipped (77) without Firefox.
#   demo_firefox_test.sh QUILLOW
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/demo_steps.sh"
command -v firefox-esr >/dev/null || { echo "firefox-esr is not installed: skipped"; exit 77; }
export TMPDIR
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/qdf-XXXXXX")  # short: sockets live below it
trap 'rm -rf "$TMPDIR"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

output=$(timeout 300 "$here/../../scripts/demo-firefox" "$1" 2>&1)
status=$?
printf '%s\n' "$output"
echo "--"
((status == 0)) || fail "the demo exited with status $status"

check_steps "$output" 15
[[ $(grep -c '^{"closed":false}$' <<<"$output") == 2 ]] || fail "not two windows kept"
[[ $(grep -c '^{"closed":true}$' <<<"$output") == 1 ]] || fail "not one blank window closed"
[[ $output == *$'quillow: notFound\n(exit status 4)'* ]] || fail "no notFound shown"
[[ $output == *$'quillow: notRunning\n(exit status 2)'* ]] || fail "no notRunning shown"

leftovers=$(ls -A "$TMPDIR")
[[ -z $leftovers ]] || fail "left behind: $leftovers"
echo "$steps steps, $failures failed"
((failures == 0))
