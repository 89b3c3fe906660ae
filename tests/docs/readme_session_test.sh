#!/usr/bin/env bash
# Runs the README's recipe for a private headless session with Firefox, on the built quillow: it
# reports a healthy Firefox, loads the page, and leaves nothing running. Skipped (77) without
# Firefox.
#   readme_session_test.sh README SOURCE_DIR QUILLOW_DIR
set -uo pipefail
readme=$1 source=$2
command -v firefox-esr >/dev/null || { echo "firefox-esr is not installed: skipped"; exit 77; }
export TMPDIR
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/qrs-XXXXXX")  # short: sockets live below it
trap 'rm -rf "$TMPDIR"' EXIT
recipe=$(awk '/^### A private headless session/ { section = 1 }
              section && /^```sh$/ { inside = 1; next }
              inside && /^```$/ { exit }
              inside { print }' "$readme")
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
[[ $recipe == *'scripts/browser-session start'* ]] || { echo "FAIL: no recipe in $readme"; exit 1; }
out=$(cd "$source" && PATH="$3:$PATH" timeout 240 bash -c "$recipe" 2>&1)
status=$?
printf '%s\n' "$out"
((status == 0)) || fail "the recipe exited with status $status"
[[ $out == *'{"check":"typing","ok":true}'* && $out != *'"ok":false'* ]] || fail "doctor not healthy"
[[ $out == *$'\n{}\n{}\n'* ]] || fail "load-url and new-tab did not both print {}"
[[ $out == *'"isMain":true'* ]] || fail "no windows listed"
left=$(grep -lz "^QUILLOW_SESSION_DIR=$TMPDIR" /proc/[0-9]*/environ 2>/dev/null)
[[ -z $left ]] || fail "left running: $left"
echo "$failures failed"
((failures == 0))
