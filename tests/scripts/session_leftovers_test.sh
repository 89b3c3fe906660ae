#!/usr/bin/env bash
# What an interrupted test run leaves never fails the next one. A session whose run is stopped
# ends with it; a session whose leader was killed outright, with a dead FUSE mount in it, and an
# X server killed without cleaning up, are all cleared by the next run's set-up, each thing in a
# line; and a new session then starts and works. Skipped (77) without Firefox or Xvfb.
#   session_leftovers_test.sh SESSIONS RUN_DIRECTORY QUILLOW
set -uo pipefail
sessions=$1 run_directory=$2 quillow=$3
for program in firefox-esr Xvfb dbus-daemon; do
  command -v "$program" >/dev/null || { echo "$program is not installed: skipped"; exit 77; }
done
base=$(mktemp -d "${TMPDIR:-/tmp}/qlo-XXXXXX")  # short: sockets live below it
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Runs the command every 50 ms until it succeeds; false after the seconds given (a hang).
poll() {
  local end=$(( $(now_ms) + $1 * 1000 ))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$(now_ms)" -le "$end" ] || return 1
    sleep 0.05
  done
}
# The processes whose environment marks them as belonging to a session below DIR.
marked() {
  local environ
  for environ in /proc/[0-9]*/environ; do
    grep -qz "^QUILLOW_SESSION_DIR=$1" "$environ" 2>/dev/null && echo "${environ//[^0-9]/}"
  done
}
none_marked() { [ -z "$(marked "$1")" ]; }
mounted_below() { awk -v d="$1" 'index($5, d "/") == 1' /proc/self/mountinfo | grep -q .; }

echo "== a stopped run ends its session"
sleep 600 &
run=$!
"$sessions" start "$base/one" --quillow "$quillow" --watch $run >/dev/null || fail "the first session did not start"
[ -n "$(marked "$base/one")" ] || fail "no process of the first session found"
kill -TERM $run
wait $run 2>/dev/null
poll 60 none_marked "$base/one" || fail "the first session outlived its run: $(marked "$base/one" | tr '\n' ' ')"

echo "== a run killed outright, with its session's leader"
sleep 600 &
run=$!
"$sessions" start "$base/two" --quillow "$quillow" --watch $run >/dev/null || fail "the second session did not start"
leader=$(pgrep -f "_leader $base/two ") || fail "no leader"
kill -KILL $leader $run
wait $run 2>/dev/null
[ -n "$(marked "$base/two")" ] || fail "the second session did not stay behind"
if command -v bindfs >/dev/null && [ -c /dev/fuse ]; then
  # A FUSE file system whose server is gone, as a portal's document store leaves it.
  mkdir -p "$base/two/runtime/doc"
  bindfs "$base/two/home" "$base/two/runtime/doc" && pkill -KILL -f "bindfs $base/two/home" || true
  poll 10 mounted_below "$base/two" || fail "no dead mount made"
else
  echo "no bindfs or /dev/fuse: no dead mount made"
fi
# An X server killed without cleaning up, leaving its socket and lock.
Xvfb :77 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
poll 30 test -S /tmp/.X11-unix/X77 || fail "no X server on :77"
kill -KILL $xvfb
wait $xvfb 2>/dev/null
# Another session's stop, as a test running beside this one makes it, leaves the display be.
"$sessions" stop "$base/one"
[ -S /tmp/.X11-unix/X77 ] || fail "stopping another session cleared display :77"

echo "== the next run's set-up clears it all"
cleared=$(bash "$run_directory" setup "$base" "$sessions")
printf '%s\n' "$cleared"
none_marked "$base" || fail "processes remain: $(marked "$base" | tr '\n' ' ')"
! mounted_below "$base" || fail "a mount remains below $base"
[ ! -e /tmp/.X11-unix/X77 ] && [ ! -e /tmp/.X77-lock ] || fail "display :77's socket or lock remains"
[[ $cleared == *"ended "*"processes left by an earlier session"* ]] || fail "the ended processes are not said"
[[ $cleared == *"/tmp/.X11-unix/X77"* ]] || fail "the stale display is not said"

echo "== and a new session works"
sleep 600 &
run=$!
if "$sessions" start "$base/three" --quillow "$quillow" --watch $run >"$base/env"; then
  listed=$(. "$base/env" && "$quillow" windows --bundle-id org.mozilla.firefox) || fail "windows failed"
  [[ $listed == *'"isMain":true'* ]] || fail "no main window listed: $listed"
else
  fail "the third session did not start"
fi
kill $run
wait $run 2>/dev/null
poll 60 none_marked "$base" || fail "the third session outlived its run"
bash "$run_directory" cleanup "$base" "$sessions" >/dev/null || true
echo "$failures failed"
((failures == 0))
