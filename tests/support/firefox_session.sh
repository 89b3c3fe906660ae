#!/usr/bin/env bash
# A private headless desktop session with a real Firefox, for the tests that drive it: an X
# server (Xvfb) on a free display, a session bus, the accessibility bus with accessibility on,
# and firefox-esr with a throwaway profile. Everything runs in one new process session, so that
# stop finds and ends all of it, whatever a test did.
#
#   firefox_session.sh start DIR QUILLOW   DIR must not exist; waits until QUILLOW lists a
#                                          Firefox window; DIR/env then holds the environment
#   firefox_session.sh stop DIR            ends every process of the session and waits for it
#
# Exits 77 (skipped) when firefox-esr, Xvfb or dbus-daemon is not installed.
set -euo pipefail

die() { echo "firefox_session: $*" >&2; exit 1; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Runs the command every 50 ms until it succeeds; fails after the given seconds. The bound only
# catches a hang: a loaded machine can take half a minute to start Firefox.
poll() {
  local end=$(( $(now_ms) + $1 * 1000 ))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$(now_ms)" -le "$end" ] || return 1
    sleep 0.05
  done
}

profile_preferences() {
  cat <<'EOF'
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.page", 0);
user_pref("browser.startup.homepage", "about:blank");
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.startup.firstrunSkipsHomepage", true);
user_pref("startup.homepage_welcome_url", "");
user_pref("startup.homepage_welcome_url.additional", "");
user_pref("startup.homepage_override_url", "");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("trailhead.firstrun.didSeeAboutWelcome", true);
user_pref("browser.newtabpage.enabled", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("toolkit.startup.max_resumed_crashes", -1);
user_pref("browser.tabs.warnOnClose", false);
user_pref("browser.warnOnQuit", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.enabled", false);
user_pref("toolkit.telemetry.unified", false);
user_pref("toolkit.telemetry.server", "");
user_pref("app.update.auto", false);
user_pref("app.update.disabledForTesting", true);
user_pref("app.normandy.enabled", false);
user_pref("app.shield.optoutstudies.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("browser.search.update", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("browser.discovery.enabled", false);
user_pref("browser.uitour.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("network.dns.disablePrefetch", true);
user_pref("network.prefetch-next", false);
// No network here: every proxy points at a closed local port.
user_pref("network.proxy.type", 1);
user_pref("network.proxy.http", "127.0.0.1");
user_pref("network.proxy.http_port", 9);
user_pref("network.proxy.ssl", "127.0.0.1");
user_pref("network.proxy.ssl_port", 9);
user_pref("network.proxy.socks", "127.0.0.1");
user_pref("network.proxy.socks_port", 9);
user_pref("network.proxy.share_proxy_settings", true);
user_pref("network.proxy.no_proxies_on", "");
user_pref("network.proxy.allow_hijacking_localhost", true);
EOF
}

# True when quillow lists at least one Firefox window.
has_window() {
  local listed
  listed=$("$1" windows --bundle-id org.mozilla.firefox) && [ "$listed" != "[]" ]
}

# The session's leader: starts everything, then waits, so that all of it shares its session.
leader() {
  local dir=$1
  echo $$ >"$dir/session"  # the leader's pid is the session's id
  . "$dir/env.partial"
  exec 3>"$dir/display"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  exec 3>&-
  poll 30 test -s "$dir/display" || { echo "no X server" >"$dir/failed"; return 1; }
  export DISPLAY=":$(cat "$dir/display")"
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus" >"$dir/dbus.log" 2>&1 &
  poll 30 test -S "$dir/bus" || { echo "no session bus" >"$dir/failed"; return 1; }
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
  # Starts the accessibility bus, and tells the toolkits that accessibility is on.
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >"$dir/a11y.log" 2>&1
  printf 'export DISPLAY=%q\nexport DBUS_SESSION_BUS_ADDRESS=%q\n' "$DISPLAY" "$DBUS_SESSION_BUS_ADDRESS" \
    >>"$dir/env.partial"
  firefox-esr --no-remote --profile "$dir/profile" about:blank >"$dir/firefox.log" 2>&1 &
  echo $! >"$dir/firefox.pid"
  wait
}

start() {
  local dir=$1 quillow=$2
  for program in firefox-esr Xvfb dbus-daemon dbus-send; do
    command -v "$program" >/dev/null || { echo "firefox_session: $program is not installed: skipped"; exit 77; }
  done
  [ ! -e "$dir" ] || die "$dir exists"
  # The accessibility bus's socket goes deepest, and a socket's path has room for 107 bytes.
  [ ${#dir} -le 80 ] || die "$dir is too long a path for the session's sockets"
  mkdir -p "$dir/home" "$dir/profile" "$dir/runtime" "$dir/pages"
  chmod 700 "$dir" "$dir/runtime"
  profile_preferences >"$dir/profile/user.js"
  cat >"$dir/env.partial" <<EOF
export HOME=$(printf '%q' "$dir/home")
export XDG_RUNTIME_DIR=$(printf '%q' "$dir/runtime")
export XDG_CONFIG_HOME=$(printf '%q' "$dir/home/.config")
export XDG_CACHE_HOME=$(printf '%q' "$dir/home/.cache")
export GNOME_ACCESSIBILITY=1
export MOZ_CRASHREPORTER_DISABLE=1
unset MOZ_HEADLESS AT_SPI_BUS_ADDRESS
EOF
  local started
  started=$(now_ms)
  setsid bash -c "$(declare -f poll now_ms leader); leader $(printf '%q' "$dir")" </dev/null >/dev/null 2>&1 &
  poll 10 test -s "$dir/session" || die "the session did not start"
  if ! poll 60 grep -q DBUS_SESSION_BUS_ADDRESS "$dir/env.partial"; then
    stop "$dir"
    die "the session did not start: $(cat "$dir"/failed 2>/dev/null || true)"
  fi
  # Ready once quillow itself lists a Firefox window.
  if ! (. "$dir/env.partial" && poll 120 has_window "$quillow"); then
    # The directory goes with the test run: what the programs said is shown here instead.
    local listed
    listed=$(. "$dir/env.partial" && "$quillow" windows --bundle-id org.mozilla.firefox 2>&1) || true
    { echo "quillow windows said: $listed"; tail -n 20 "$dir/firefox.log" "$dir/xvfb.log" "$dir/a11y.log"; } >&2 || true
    stop "$dir"
    die "no Firefox window on the accessibility bus within 120 s"
  fi
  mv "$dir/env.partial" "$dir/env"
  echo "firefox_session: Firefox ready after $(( $(now_ms) - started )) ms"
}

stop() {
  local dir=$1 session pids
  session=$(cat "$dir/session" 2>/dev/null) || return 0
  pids=$(ps -o pid= --sid "$session" | tr '\n' ' ')
  [ -n "${pids// /}" ] || return 0
  kill -TERM $pids 2>/dev/null || true
  poll 15 bash -c "[ -z \"\$(ps -o pid= --sid $session)\" ]" && return 0
  pids=$(ps -o pid= --sid "$session" | tr '\n' ' ')
  [ -z "${pids// /}" ] || kill -KILL $pids 2>/dev/null || true
  poll 10 bash -c "[ -z \"\$(ps -o pid= --sid $session)\" ]" || die "processes of the session remain: $pids"
}

case "${1:-}" in
  start) [ $# -eq 3 ] || die "usage: firefox_session.sh start DIR QUILLOW"; start "$2" "$3" ;;
  stop) [ $# -eq 2 ] || die "usage: firefox_session.sh stop DIR"; stop "$2" ;;
  *) die "usage: firefox_session.sh start DIR QUILLOW | stop DIR" ;;
esac
