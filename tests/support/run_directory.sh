#!/usr/bin/env bash
# The directory of one test run, which every test is given as TMPDIR, so that whatever a test
# leaves behind, even when it crashes or is killed, lies in one place.
#   run_directory.sh setup DIR [SESSIONS]    ends what a previous run left there, then makes DIR
#                                            afresh
#   run_directory.sh cleanup DIR [SESSIONS]  ends every process still running with its TMPDIR in
#                                            DIR (a simulated browser a killed test started, say),
#                                            removes DIR, and fails if there was any such process
# SESSIONS is scripts/browser-session: with it, what the desktop sessions below DIR left (their
# processes, mounts and X displays) is cleared first, each thing in one line.
set -euo pipefail
action=$1 dir=$2 sessions=${3:-}

# Kills (SIGKILL: stopped ones too) the processes of this user whose environment puts TMPDIR in
# the run's directory, and prints their number.
end_leftovers() {
    local environ pid entry count=0
    [[ -d /proc/self ]] || { echo 0; return; }  # without /proc nothing is found; tests tie them instead
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [[ $pid != "$$" && -O $environ ]] || continue
        while IFS= read -r -d '' entry; do
            if [[ $entry == "TMPDIR=$dir" || $entry == "TMPDIR=$dir/"* ]]; then
                kill -KILL "$pid" 2>/dev/null && count=$((count + 1))
                break
            fi
        done 2>/dev/null <"$environ" || true
    done
    echo "$count"
}

# Removes the directory; a process just killed may still be writing into it for a moment.
remove() {
    local attempt
    for attempt in {1..50}; do
        rm -rf "$dir" 2>/dev/null && return
        sleep 0.1
    done
    rm -rf "$dir"
}

# Clears what the browser sessions of the run left, with the script that starts them.
clear_sessions() {
    [[ -n $sessions && -x $sessions ]] || return 0
    "$sessions" clean "$dir"
}

case $action in
    setup)
        clear_sessions
        echo "ended $(end_leftovers) processes left by an earlier run"
        remove
        mkdir -m 0755 "$dir"
        ;;
    cleanup)
        clear_sessions
        ended=$(end_leftovers)
        remove
        echo "ended $ended processes the tests left running"
        ((ended == 0))
        ;;
    *)
        echo "usage: run_directory.sh setup|cleanup DIR" >&2
        exit 2
        ;;
esac
