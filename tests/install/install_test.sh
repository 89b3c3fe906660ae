#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user gets there.
#   install_test.sh man CMAKE BUILD_DIR
#       `man` finds both manual pages under the prefix and renders them without a warning.
#   install_test.sh completions CMAKE BUILD_DIR
#       bash, zsh and fish load the installed completions, which complete the window UUIDs and
#       New Window entries of a simulated browser in a private registry, quietly and in bounded
#       time when quillow fails or hangs.
set -euo pipefail
mode=$1 cmake=$2 build=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/quillow-install-XXXXXX)
sim_pid=
cleanup() {
    if [[ -n $sim_pid ]]; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {  # DESCRIPTION EXPECTED ACTUAL
    if [[ $2 == "$3" ]]; then
        echo "ok: $1"
    else
        printf 'FAIL: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
        failures=$((failures + 1))
    fi
}

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
export LC_ALL=C.UTF-8

man_pages() {
    local page out
    for page in quillow quillow-sim; do
        out=$(MANWIDTH=80 man -M "$prefix/share/man" "$page" 2>"$work/err") || true
        check "man $page: no message" "" "$(<"$work/err")"
        check "man $page: the page, with its sections" yes \
            "$([[ $out == *NAME*"$page - "*SYNOPSIS*DESCRIPTION*"EXIT STATUS"*"SEE ALSO"* ]] && echo yes)"
        check "man $page: every placeholder filled in" "" "$(grep -o '@[A-Z_]*@' <<<"$out" | sort -u | tr '\n' ' ')"
    done
    local missing= file
    for file in bin/quillow bin/quillow-sim share/bash-completion/completions/quillow \
        share/zsh/site-functions/_quillow share/fish/vendor_completions.d/quillow.fish \
        share/quillow/schemas/{windows,new-window-menu-items,new-window,raise,new-tab,load-url}.schema.json \
        share/quillow/schemas/{close-window-if-blank,render-symbol,doctor}.schema.json share/doc/quillow/output.md; do
        [[ -f $prefix/$file ]] || missing+="$file "
    done
    check "everything in its place under the prefix" "" "$missing"
}

# Completes LINE (cursor at its end) with the installed bash completion in a fresh bash, as
# bash would after loading it, and prints the replies sorted.
bash_complete() {
    bash --norc --noprofile -c '
        source "$1" || exit
        complete -p quillow >/dev/null || exit
        COMP_LINE=$2 COMP_POINT=${#2}
        read -ra COMP_WORDS <<<"$COMP_LINE"
        [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _quillow
        printf "%s\n" "${COMPREPLY[@]}"' bash "$prefix/share/bash-completion/completions/quillow" "$1" 2>"$work/err" |
        sort
    cat "$work/err"  # anything on standard error spoils the result
}

fish_complete() {
    fish --no-config -c "set -p fish_complete_path $prefix/share/fish/vendor_completions.d; complete -C \$argv[1]" "$1" |
        cut -f1 | sort
}

zsh_complete() {
    timeout 20 zsh -f "$here/zsh_complete.zsh" "$prefix/share/zsh/site-functions" "$1" | sed '/^$/d' | sort
}

completions() {
    local bin=$prefix/bin
    export PATH=$bin:$PATH XDG_RUNTIME_DIR=$work/run
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    "$bin/quillow-sim" grant "$bin/quillow"
    cat >"$work/scenario.json" <<'JSON'
{"windows": [{"uuid": "9F0C2D3E-1111-4ABC-8DEF-0123456789AB", "main": true},
             {"uuid": "4B7A1E55-2222-4ABC-8DEF-0123456789AB"}]}
JSON
    coproc SIM { exec "$bin/quillow-sim" --scenario "$work/scenario.json"; }
    sim_pid=$SIM_PID
    local ready
    read -r ready <&"${SIM[0]}"

    local uuids=$'4B7A1E55-2222-4ABC-8DEF-0123456789AB\n9F0C2D3E-1111-4ABC-8DEF-0123456789AB'
    local entries=$'NewPersonalWindow?isDefaultProfile=true\nNewWork%20StuffWindow?isDefaultProfile=false'

    check "bash: commands" raise "$(bash_complete 'quillow ra')"
    check "bash: doctor and its option" $'doctor\n--bundle-id' "$(bash_complete 'quillow do'; bash_complete 'quillow doctor ')"
    check "bash: window UUIDs for raise" "$uuids" "$(bash_complete 'quillow raise ')"
    check "bash: window UUIDs for load-url, after an option" "$uuids" "$(bash_complete 'quillow load-url --bundle-id com.apple.Safari ')"
    check "bash: entries for new-window, quoted for the shell" \
        $'NewPersonalWindow\\?isDefaultProfile=true\nNewWork%20StuffWindow\\?isDefaultProfile=false' \
        "$(bash_complete 'quillow new-window ')"
    # The line is cut after "=", so only the rest of the entry is to be inserted.
    check "bash: an entry completed after its =" false \
        "$(bash_complete 'quillow new-window NewWork%20StuffWindow?isDefaultProfile=')"
    check "bash: options once the arguments are there" $'--bundle-id\n--timeout' "$(bash_complete 'quillow new-tab 4B7A1E55 ')"
    check "bash: the --bundle-id on the line is passed on" "" \
        "$(bash_complete 'quillow raise --bundle-id org.example.elsewhere ')"
    check "bash: symbol names" more_horiz "$(bash_complete 'quillow render-symbol more_h')"
    check "bash: render-symbol's output file" "$work/prefix" "$(bash_complete "quillow render-symbol star $work/pre")"

    # A quillow that never answers costs the completion its time limit, and nothing else.
    mkdir "$work/slow"
    printf '#!/bin/sh\nexec sleep 30\n' >"$work/slow/quillow"
    chmod +x "$work/slow/quillow"
    local started=$SECONDS
    check "bash: a hanging quillow gives nothing" "" "$(bash_complete "$work/slow/quillow raise ")"
    check "bash: ... within the time limit" yes "$( ((SECONDS - started <= 5)) && echo yes)"

    check "fish: window UUIDs for raise" "$uuids" "$(fish_complete 'quillow raise ')"
    check "fish: doctor and its option" $'doctor\n--bundle-id' "$(fish_complete 'quillow do'; fish_complete 'quillow doctor --')"
    check "fish: entries for new-window" "$entries" "$(fish_complete 'quillow new-window --timeout 500 ')"
    check "fish: the --bundle-id on the line is passed on" "" \
        "$(fish_complete 'quillow close-window-if-blank --bundle-id org.example.elsewhere ')"

    check "zsh: window UUIDs for raise" "$uuids" "$(zsh_complete 'quillow raise ')"
    check "zsh: doctor and its option" $'doctor\n--bundle-id' "$(zsh_complete 'quillow do'; zsh_complete 'quillow doctor --')"
    check "zsh: entries for new-window, quoted for the shell" \
        $'NewPersonalWindow\\?isDefaultProfile=true\nNewWork%20StuffWindow\\?isDefaultProfile=false' \
        "$(zsh_complete 'quillow new-window ')"
    check "zsh: the --bundle-id on the line is passed on" "" \
        "$(zsh_complete 'quillow new-tab --bundle-id org.example.elsewhere ')"
}

case $mode in
    man) man_pages ;;
    completions) completions ;;
    *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
echo "$failures failed"
((failures == 0))
