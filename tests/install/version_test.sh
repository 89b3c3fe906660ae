#!/usr/bin/env bash
# The project's version reaches quillow-sim's usage line and both manual pages as built.
#   version_test.sh VERSION QUILLOW_SIM MAN_PAGE...
set -uo pipefail
version=$1 sim=$2
shift 2
failures=0
usage=$("$sim" --no-such-option 2>&1 >/dev/null)
[[ $usage == "quillow-sim: usage: quillow-sim "*" (quillow $version)" ]] || {
    echo "FAIL: usage line: $usage"
    failures=$((failures + 1))
}
for page in "$@"; do
    [[ $(grep '^\.TH ' "$page") == *"\"quillow $version\""* ]] || {
        echo "FAIL: $page: $(grep '^\.TH ' "$page")"
        failures=$((failures + 1))
    }
done
echo "$failures failed"
((failures == 0))
