#!/usr/bin/env bash
# The project's version reaches `quillow version`, quillow-sim's usage line and both manual pages
# as built.
#   version_test.sh VERSION QUILLOW QUILLOW_SIM MAN_PAGE...
set -uo pipefail
version=$1 quillow=$2 sim=$3
shift 3
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
for command in version --version; do
    printed=$("$quillow" "$command" 2>&1)
    [[ $printed == "{\"version\":\"$version\"}" ]] || fail "quillow $command: $printed"
done
usage=$("$sim" --no-such-option 2>&1 >/dev/null)
[[ $usage == "quillow-sim: usage: quillow-sim "*" (quillow $version)" ]] || fail "usage line: $usage"
for page in "$@"; do
    [[ $(grep '^\.TH ' "$page") == *"\"quillow $version\""* ]] || fail "$page: $(grep '^\.TH ' "$page")"
done
echo "$failures failed"
((failures == 0))
