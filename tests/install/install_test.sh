#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user gets there.
#   install_test.sh man CMAKE BUILD_DIR
#       `man` finds both manual pages under the prefix and renders them without a warning.
#   install_test.sh completions CMAKE BUILD_DIR
#       bash and fish load the installed completions, which complete the window UUIDs and New
#       Window entries of simulated browsers in a private registry, quietly and in bounded time
#       when quillow fails or hangs, and inside an open quote with text that belongs there. The
#       bash completion also works in POSIX mode and uses nothing that bash 3.2, the one macOS
#       ships, lacks.
#   install_test.sh typed-completions CMAKE BUILD_DIR
#       the same typed into an interactive bash, and zsh's completion as an interactive zsh
#       offers it: these need a pseudo-terminal, and without one the test is skipped (status 77)
#       with the reason.
#   install_test.sh render CMAKE BUILD_DIR
#       the installed quillow draws with the drawing module installed under the prefix, not with
#       the build tree's, and says where it looked when that module is missing.
set -euo pipefail
mode=$1 cmake=$2 build=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillow-install-XXXXXX")
sim_pids=()
cleanup() {
    local pid
    for pid in "${sim_pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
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
        share/quillow/schemas/{close-window-if-blank,render-symbol,doctor,help,version}.schema.json share/doc/quillow/output.md; do
        [[ -f $prefix/$file ]] || missing+="$file "
    done
    check "everything in its place under the prefix" "" "$missing"
}

# Completes LINE (cursor at its end) with the installed bash completion in a fresh bash, as
# bash would after loading it, and prints the replies sorted. With --posix first, the bash runs
# in POSIX mode.
bash_complete() {
    local options=()
    [[ $1 == --posix ]] && { options=(--posix); shift; }
    bash "${options[@]}" --norc --noprofile -c '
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

# Types LINE and a Tab into an interactive bash with the installed completion, then Return,
# and prints the arguments that the completed line passes to quillow, one per line.
bash_typed() {
    timeout 20 zsh -f "$here/bash_insert.zsh" "$prefix/share/bash-completion/completions/quillow" "$@"
}

fish_complete() {
    fish --no-config -c "set -p fish_complete_path $prefix/share/fish/vendor_completions.d; complete -C \$argv[1]" "$1" |
        cut -f1 | sort
}

zsh_complete() {
    timeout 20 zsh -f "$here/zsh_complete.zsh" "$prefix/share/zsh/site-functions" "$1" | sed '/^$/d' | sort
}

# Grants the installed quillow and starts two simulated browsers: one with two windows, and one
# under org.example.odd whose one window has a UUID made of what each kind of quoting treats
# specially. Sets the values that the checks expect.
start_browsers() {
    local bin=$prefix/bin
    export PATH=$bin:$PATH XDG_RUNTIME_DIR=$work/run
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    "$bin/quillow-sim" grant "$bin/quillow"
    cat >"$work/scenario.json" <<'JSON'
{"windows": [{"uuid": "9F0C2D3E-1111-4ABC-8DEF-0123456789AB", "main": true},
             {"uuid": "4B7A1E55-2222-4ABC-8DEF-0123456789AB"}]}
JSON
    coproc SIM { exec "$bin/quillow-sim" --scenario "$work/scenario.json"; }
    sim_pids+=("$SIM_PID")
    local ready
    read -r ready <&"${SIM[0]}"
    # A second browser, whose one window has a UUID made of what each kind of quoting treats
    # specially.
    odd="a'b\"c\$d\\e\`f"
    printf '{"windows": [{"uuid": "%s", "main": true}]}\n' "a'b\\\"c\$d\\\\e\`f" >"$work/odd.json"
    "$bin/quillow-sim" --bundle-id org.example.odd --scenario "$work/odd.json" >"$work/odd.ready" &
    sim_pids+=("$!")
    local waited=0
    while [[ ! -s $work/odd.ready ]] && ((waited++ < 100)); do sleep 0.05; done

    uuids=$'4B7A1E55-2222-4ABC-8DEF-0123456789AB\n9F0C2D3E-1111-4ABC-8DEF-0123456789AB'
    entries=$'NewPersonalWindow?isDefaultProfile=true\nNewWork%20StuffWindow?isDefaultProfile=false'
    work_stuff='NewWork%20StuffWindow?isDefaultProfile=false'
}

completions() {
    start_browsers

    local posix shell
    for posix in "" --posix; do
        shell=bash${posix:+ $posix}
        check "$shell: commands" raise "$(bash_complete $posix 'quillow ra')"
        check "$shell: help and version" $'help\nversion' \
            "$(bash_complete $posix 'quillow he'; bash_complete $posix 'quillow ve')"
        check "$shell: doctor and its option" $'doctor\n--bundle-id' \
            "$(bash_complete $posix 'quillow do'; bash_complete $posix 'quillow doctor ')"
        check "$shell: window UUIDs for raise" "$uuids" "$(bash_complete $posix 'quillow raise ')"
        check "$shell: window UUIDs for load-url, after an option" "$uuids" \
            "$(bash_complete $posix 'quillow load-url --bundle-id com.apple.Safari ')"
        check "$shell: entries for new-window, quoted for the shell" \
            $'NewPersonalWindow\\?isDefaultProfile=true\nNewWork%20StuffWindow\\?isDefaultProfile=false' \
            "$(bash_complete $posix 'quillow new-window ')"
        # The line is cut after "=", so only the rest of the entry is to be inserted.
        check "$shell: an entry completed after its =" false \
            "$(bash_complete $posix 'quillow new-window NewWork%20StuffWindow?isDefaultProfile=')"
        check "$shell: options once the arguments are there" $'--bundle-id\n--timeout' \
            "$(bash_complete $posix 'quillow new-tab 4B7A1E55 ')"
        check "$shell: the --bundle-id on the line is passed on" "" \
            "$(bash_complete $posix 'quillow raise --bundle-id org.example.elsewhere ')"
        check "$shell: symbol names" more_horiz "$(bash_complete $posix 'quillow render-symbol more_h')"
        check "$shell: render-symbol's output file" "$work/prefix" \
            "$(bash_complete $posix "quillow render-symbol star $work/pre")"

        # Inside an open quote bash replaces what follows the quote, and closes the quote after a
        # single match: the reply is the text that belongs inside that quote.
        check "$shell: an entry inside single quotes" "$work_stuff" "$(bash_complete $posix "quillow new-window 'NewW")"
        check "$shell: an entry inside double quotes" "$work_stuff" "$(bash_complete $posix 'quillow new-window "NewW')"
        check "$shell: an entry after its =, inside quotes" "$work_stuff" \
            "$(bash_complete $posix "quillow new-window 'NewWork%20StuffWindow?isDefaultProfile=")"
        check "$shell: an entry after a quote opened inside the word" "${work_stuff#New}" \
            "$(bash_complete $posix "quillow new-window New'W")"
        check "$shell: a UUID inside single quotes" "a'\\''b\"c\$d\\e\`f" \
            "$(bash_complete $posix "quillow raise --bundle-id org.example.odd 'a")"
        check "$shell: a UUID inside double quotes" "a'b\\\"c\\\$d\\\\e\\\`f" \
            "$(bash_complete $posix 'quillow raise --bundle-id org.example.odd "a')"
        check "$shell: a UUID outside quotes" "a\\'b\\\"c\\\$d\\\\e\\\`f" \
            "$(bash_complete $posix 'quillow raise --bundle-id org.example.odd a')"
        check "$shell: render-symbol's output file inside quotes" "$work/prefix" \
            "$(bash_complete $posix "quillow render-symbol star '$work/pre")"
    done

    # bash 3.2, the one macOS ships, has none of these (comment lines aside), nor process
    # substitution in POSIX mode; compopt may be tried only where its failure is handled.
    local bash4='\b(mapfile|readarray|coproc|globstar|lastpipe|BASHPID|EPOCHSECONDS|EPOCHREALTIME|SRANDOM)\b'
    bash4+='|\b(declare|local|typeset)[[:space:]]+-[a-zA-Z]*[Ang]'  # associative arrays, namerefs, globals
    bash4+='|\$\{[#!]?[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?(,|\^)'      # case conversion
    bash4+='|\$\{[^}]*@[QEPAaKkUuL]\}'                               # transformations
    bash4+='|\$\{[A-Za-z_][A-Za-z0-9_]*\[-[0-9]'                      # negative subscripts
    bash4+='|\$\{[A-Za-z_][A-Za-z0-9_]*:[^}:]*:[[:space:]]*-'         # negative lengths
    bash4+='|;;?&([[:space:]]|$)|\|&|&>>|\{[A-Za-z_][A-Za-z0-9_]*\}[<>]|wait[[:space:]]+-n|\[\[[^]]*[[:space:]]-v[[:space:]]'
    bash4+="|printf[[:space:]]+(-v[[:space:]]+[A-Za-z_]+[[:space:]]+)?['\"]?%\\("  # time formats
    bash4+='|[<>]\('                                                   # process substitution
    local completion=$prefix/share/bash-completion/completions/quillow
    check "bash: nothing that bash 3.2 lacks" "" \
        "$(grep -v '^[[:space:]]*#' "$completion" | grep -nE "$bash4" || true)"
    check "bash: compopt only where its failure is handled" "" \
        "$(grep -v '^[[:space:]]*#' "$completion" | grep -w compopt | grep -v 'if compopt .* 2>/dev/null; then' || true)"

    # A quillow that never answers costs the completion its time limit, and nothing else.
    mkdir "$work/slow"
    printf '#!/bin/sh\nexec sleep 30\n' >"$work/slow/quillow"
    chmod +x "$work/slow/quillow"
    local started=$SECONDS
    check "bash: a hanging quillow gives nothing" "" "$(bash_complete "$work/slow/quillow raise ")"
    check "bash: ... within the time limit" yes "$( ((SECONDS - started <= 5)) && echo yes)"

    check "fish: window UUIDs for raise" "$uuids" "$(fish_complete 'quillow raise ')"
    check "fish: help and version" $'help\nversion' "$(fish_complete 'quillow he'; fish_complete 'quillow ve')"
    check "fish: doctor and its option" $'doctor\n--bundle-id' "$(fish_complete 'quillow do'; fish_complete 'quillow doctor --')"
    check "fish: entries for new-window" "$entries" "$(fish_complete 'quillow new-window --timeout 500 ')"
    check "fish: the --bundle-id on the line is passed on" "" \
        "$(fish_complete 'quillow close-window-if-blank --bundle-id org.example.elsewhere ')"
    # fish offers the values themselves and quotes them for the open quote as it inserts them.
    check "fish: an entry inside single quotes" "$work_stuff" "$(fish_complete "quillow new-window 'NewW")"
    check "fish: a UUID inside double quotes" "$odd" "$(fish_complete 'quillow raise --bundle-id org.example.odd "a')"
}

# The reason this machine cannot open a pseudo-terminal, or nothing when it can.
no_terminal() {
    local reason
    reason=$(zsh -fc 'zmodload zsh/zpty && zpty probe true && zpty -d probe' 2>&1) && return
    printf '%s\n' "${reason:-zsh cannot open a pseudo-terminal}"
}

typed_completions() {
    local reason
    reason=$(no_terminal)
    if [[ -n $reason ]]; then
        echo "skipped: these checks type into an interactive shell, which needs a pseudo-terminal: $reason"
        exit 77
    fi
    start_browsers
    local posix shell
    for posix in "" --posix; do
        shell=bash${posix:+ $posix}
        # Typed into a real bash: what reaches quillow is the value itself.
        check "$shell, typed: an entry inside single quotes" $'new-window\n'"$work_stuff" \
            "$(bash_typed "quillow new-window 'NewW" $posix)"
        check "$shell, typed: an entry inside double quotes" $'new-window\n'"$work_stuff" \
            "$(bash_typed 'quillow new-window "NewW' $posix)"
        local typed_prefix=$'raise\n--bundle-id\norg.example.odd\n'
        check "$shell, typed: a UUID inside single quotes" "$typed_prefix$odd" \
            "$(bash_typed "quillow raise --bundle-id org.example.odd 'a" $posix)"
        check "$shell, typed: a UUID inside double quotes" "$typed_prefix$odd" \
            "$(bash_typed 'quillow raise --bundle-id org.example.odd "a' $posix)"
        check "$shell, typed: a UUID outside quotes" "$typed_prefix$odd" \
            "$(bash_typed 'quillow raise --bundle-id org.example.odd a' $posix)"
    done

    check "zsh: window UUIDs for raise" "$uuids" "$(zsh_complete 'quillow raise ')"
    check "zsh: help and version" $'help\nversion' "$(zsh_complete 'quillow he'; zsh_complete 'quillow ve')"
    check "zsh: doctor and its option" $'doctor\n--bundle-id' "$(zsh_complete 'quillow do'; zsh_complete 'quillow doctor --')"
    check "zsh: entries for new-window, quoted for the shell" \
        $'NewPersonalWindow\\?isDefaultProfile=true\nNewWork%20StuffWindow\\?isDefaultProfile=false' \
        "$(zsh_complete 'quillow new-window ')"
    check "zsh: the --bundle-id on the line is passed on" "" \
        "$(zsh_complete 'quillow new-tab --bundle-id org.example.elsewhere ')"
    check "zsh: an entry inside single quotes" "$work_stuff" "$(zsh_complete "quillow new-window 'NewW")"
    check "zsh: an entry inside double quotes" "$work_stuff" "$(zsh_complete 'quillow new-window "NewW')"
    check "zsh: a UUID inside single quotes" "a'\\''b\"c\$d\\e\`f" \
        "$(zsh_complete "quillow raise --bundle-id org.example.odd 'a")"
    check "zsh: a UUID inside double quotes" "a'b\\\"c\\\$d\\\\e\\\`f" \
        "$(zsh_complete 'quillow raise --bundle-id org.example.odd "a')"
}

render_module() {
    local quillow=$prefix/bin/quillow real module
    real=$(cd "$prefix" && pwd -P)  # quillow finds its module from its own real path
    module=$(find "$real" -name quillow-render.so)
    check "one drawing module, in the prefix's library directory" yes \
        "$([[ $module != *$'\n'* && $module == "$real"/lib*/quillow/quillow-render.so ]] && echo yes)"
    check "none beside the installed quillow" no "$([[ -e $real/bin/quillow-render.so ]] && echo yes || echo no)"
    check "render-symbol with the installed module" '{}' "$("$quillow" render-symbol star "$work/star.png" --size 16 2>&1)"
    check "... writes a PNG" PNG "$(head -c 4 "$work/star.png" | tail -c 3)"
    # Without it, the installed quillow looks only in its own prefix: the build tree's is not used.
    rm "$module"
    check "a missing module is looked for in the prefix only" \
        "quillow: cannot find the renderer module quillow-render.so in $real/bin or $(dirname "$module")" \
        "$("$quillow" render-symbol star "$work/missing.png" 2>&1)"
    check "... and nothing is written" no "$([[ -e $work/missing.png ]] && echo yes || echo no)"
}

case $mode in
    man) man_pages ;;
    completions) completions ;;
    typed-completions) typed_completions ;;
    render) render_module ;;
    *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
echo "$failures failed"
((failures == 0))
