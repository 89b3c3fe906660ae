#!/usr/bin/env bash
# Runs the manual's example "Tell the failures apart" against the built quillow, with no browser
# running (a granted, empty registry): it must tell that case apart, not fall through to
# "failed".
#   man_example_test.sh MANUAL_SOURCE QUILLOW_DIR QUILLOW_SIM_DIR
set -uo pipefail
manual=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quillow-man-example-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The example's lines, from the roff source: \- is a hyphen, \e a backslash.
example=$(awk '/^Tell the failures apart/ { found = 1 }
               found && /^\.EX$/ { inside = 1; next }
               inside && /^\.EE$/ { exit }
               inside { print }' "$manual" | sed -e 's/\\-/-/g' -e 's/\\e/\\/g')
[[ $example == *'case $'* ]] || { echo "FAIL: no example found in $manual"; exit 1; }
export XDG_RUNTIME_DIR=$work PATH="$2:$3:$PATH"
quillow-sim grant "$2/quillow" >/dev/null || { echo "FAIL: cannot grant"; exit 1; }
said=$(uuid=00000000-0000-0000-0000-000000000000 bash -c "$example")
echo "the example said: $said"
[[ $said == "the browser is not running" ]] || { echo "FAIL: the example did not tell the failure apart"; exit 1; }
