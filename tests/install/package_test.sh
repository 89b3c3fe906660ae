#!/usr/bin/env bash
# Makes the .deb from the build and checks that it declares what quillow needs at run time and
# holds what `cmake --install` installs.
#   package_test.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1 build=$2
work=$(mktemp -d /tmp/quillow-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

"$cpack" -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
deb=("$work"/quillow_*.deb)

failures=0
depends=$(dpkg-deb -f "${deb[0]}" Depends)
echo "Depends: $depends"
for package in libc6 libfreetype6 libharfbuzz0b libpng16-16 fonts-material-design-icons-iconfont; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || { echo "FAIL: no dependency on $package"; failures=$((failures + 1)); }
done
contents=$(dpkg-deb -c "${deb[0]}")
for file in ./usr/bin/quillow ./usr/bin/quillow-sim ./usr/lib/quillow/quillow-render.so \
    ./usr/share/man/man1/quillow.1 ./usr/share/man/man1/quillow-sim.1 \
    ./usr/share/bash-completion/completions/quillow ./usr/share/zsh/site-functions/_quillow \
    ./usr/share/fish/vendor_completions.d/quillow.fish ./usr/share/quillow/schemas/windows.schema.json; do
    [[ $contents == *" $file"$'\n'* || $contents == *" $file" ]] || { echo "FAIL: $file not in the package"; failures=$((failures + 1)); }
done
echo "$failures failed"
((failures == 0))
