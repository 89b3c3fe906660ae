#!/usr/bin/env bash
# Makes the .deb from the build, as a packager would, and checks it: lintian reports no error and
# no warning; it declares what quillow needs at run time; it holds what `cmake --install`
# installs, in Debian's layout; zsh's own default fpath finds its completion; and it is not made
# without a maintainer.
#   package_test.sh CPACK BUILD_DIR VERSION QUILLOW
set -euo pipefail
cpack=$1 build=$2 version=$3 quillow=$4
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillow-package-XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

maintainer="quillow packaging test <packaging-test@example.org>"
"$cpack" -G DEB -B "$work/deb" --config "$build/CPackConfig.cmake" \
    -D CPACK_PACKAGE_CONTACT="$maintainer" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
deb=("$work"/deb/quillow_*.deb)

status=0
report=$(lintian --fail-on error,warning "${deb[0]}" 2>&1) || status=$?
echo "lintian ${deb[0]##*/}: status $status"
grep -v 'running with root privileges' <<<"$report" || true
((status == 0)) || fail "lintian reports errors or warnings"

[[ $(dpkg-deb -f "${deb[0]}" Version) == "$version-1" ]] || fail "version $(dpkg-deb -f "${deb[0]}" Version), not $version-1"
[[ $(dpkg-deb -f "${deb[0]}" Maintainer) == "$maintainer" ]] || fail "maintainer $(dpkg-deb -f "${deb[0]}" Maintainer)"
depends=$(dpkg-deb -f "${deb[0]}" Depends)
echo "Depends: $depends"
for package in libc6 libfreetype6 libharfbuzz0b libpng16-16 fonts-material-design-icons-iconfont; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || fail "no dependency on $package"
done

contents=$(dpkg-deb -c "${deb[0]}")
doc=./usr/share/doc/quillow
for file in ./usr/bin/quillow ./usr/bin/quillow-sim ./usr/lib/quillow/quillow-render.so \
    ./usr/share/man/man1/quillow.1.gz ./usr/share/man/man1/quillow-sim.1.gz \
    ./usr/share/bash-completion/completions/quillow ./usr/share/zsh/vendor-completions/_quillow \
    ./usr/share/fish/vendor_completions.d/quillow.fish ./usr/share/quillow/schemas/windows.schema.json \
    $doc/copyright $doc/changelog.gz $doc/changelog.Debian.gz $doc/output.md; do
    [[ $contents == *" $file"$'\n'* || $contents == *" $file" ]] || fail "$file not in the package"
done
dpkg-deb -x "${deb[0]}" "$work/root"
zcat "$work/root/$doc/changelog.gz" | cmp -s - "$source_dir/CHANGELOG.md" || fail "changelog.gz is not CHANGELOG.md"

# zsh as Debian ships it, with no fpath of the test's choosing: each directory of its default
# fpath is taken from the unpacked package where the package has it, as if it were installed.
comps=$(zsh -f -c 'for d in $fpath; do [[ -d $1$d ]] && rooted+=($1$d) || rooted+=($d); done
    fpath=($rooted); autoload -U compinit; compinit -u -D; print -r -- ${_comps[quillow]}' zsh "$work/root")
[[ $comps == _quillow ]] || fail "a plain compinit does not find the package's zsh completion (\${_comps[quillow]}: '$comps')"
# ... and an interactive zsh completes `quillow ` to every command, which needs a pseudo-terminal.
commands=$("$quillow" help | grep -o '"command":"[^"]*"' | sed 's/"command":"\(.*\)"/\1/' | sort)
offered=$(timeout 20 zsh -f "$here/zsh_complete.zsh" --root "$work/root" 'quillow ' | sed '/^$/d' | sort) && status=0 || status=$?
if ((status == 77)); then
    echo "skipped: zsh completing 'quillow ' interactively: no pseudo-terminal here"
elif [[ -z $commands || $offered != "$commands" ]]; then
    fail "zsh completes 'quillow ' to: ${offered//$'\n'/ } (status $status), not: ${commands//$'\n'/ }"
fi

# Without a maintainer there is no package, and the message says how to name one.
if "$cpack" -G DEB -B "$work/nameless" --config "$build/CPackConfig.cmake" \
    -D CPACK_PACKAGE_CONTACT= >"$work/log" 2>&1; then
    fail "a .deb without a maintainer"
fi
grep -q 'CPACK_PACKAGE_CONTACT' "$work/log" || { cat "$work/log"; fail "no hint at CPACK_PACKAGE_CONTACT"; }

echo "$failures failed"
((failures == 0))
