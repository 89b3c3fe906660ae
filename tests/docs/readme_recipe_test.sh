#!/usr/bin/env bash
# Runs the README's recipe for testing a program against quillow-sim, with `quillow windows` as
# the program, on the built binaries: it works, and it leaves neither files nor a running
# quillow-sim behind, also when the program fails.
#   readme_recipe_test.sh README QUILLOW_DIR QUILLOW_SIM_DIR
set -uo pipefail
readme=$1
work=$(mktemp -d /tmp/quillow-recipe-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp" "$work/bin"
# jq is only suggested; this one prints the file.
printf '#!/bin/sh\nshift\nexec cat "$@"\n' >"$work/bin/jq"
chmod +x "$work/bin/jq"

recipe=$(awk '/^## Testing your own scripts/ { section = 1 }
              section && /^```sh$/ { inside = 1; next }
              inside && /^```$/ { exit }
              inside { print }' "$readme")
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
[[ $recipe == *$'\nyour-program '* ]] || { echo "FAIL: no recipe with your-program in $readme"; exit 1; }

for program in 'quillow windows; echo "sim $SIM_PID" >&3' 'echo "sim $SIM_PID" >&3; false'; do
    script=${recipe%%$'\n'your-program *}$'\n'$program$'\n'${recipe#*$'\n'your-program *$'\n'}
    [[ $program == *false ]] && script="set -e"$'\n'"$script"
    # Into a file: a quillow-sim left running would hold a pipe open.
    TMPDIR=$work/tmp PATH="$2:$3:$work/bin:$PATH" timeout 60 bash -c "$script" 3>"$work/pid" >"$work/out" 2>&1
    status=$?
    out=$(<"$work/out")
    echo "$out"
    if [[ $program == *false ]]; then
        ((status != 0)) || fail "a failing program: status 0"
    else
        ((status == 0)) || fail "status $status"
        [[ $out == *'[{"uuid":"FIRST","isMain":true},{"uuid":"BLANK","isMain":false}]'* ]] || fail "quillow windows"
        [[ $out == *'"loaded":[]'* ]] || fail "no state file shown"
    fi
    pid=$(sed -n 's/^sim \([0-9]*\)$/\1/p' "$work/pid")
    [[ -n $pid ]] || fail "the program did not run"
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
        fail "quillow-sim $pid still runs"
        kill "$pid"
    fi
    leftovers=$(ls -A "$work/tmp")
    [[ -z $leftovers ]] || fail "left behind: $leftovers"
    rm -rf "${work:?}/tmp/"*
done
echo "$failures failed"
((failures == 0))
