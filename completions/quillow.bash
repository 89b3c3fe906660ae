# bash completion for quillow                                    -*- shell-script -*-
#
# Completes the command, the options that concern it, window UUIDs (from `quillow windows`),
# New Window entry identifiers (from `quillow new-window-menu-items`), symbol names where the
# system lists them, and render-symbol's output file. Needs nothing beyond bash and POSIX
# tools; bash-completion is not required.

# Prints the string values of KEY in quillow's JSON output on standard input, one per line.
# quillow's results are flat, and a quotation mark inside a string is always escaped, so
# '"KEY":"' can only start a member. Values holding escapes other than \" \\ \/ (control
# characters) cannot be typed usefully and are left out.
_quillow_json_values() {
    awk -v key="$1" '
        { text = text $0 }
        END {
            pattern = "\"" key "\":\""
            while ((at = index(text, pattern)) > 0) {
                text = substr(text, at + length(pattern))
                value = ""; usable = 1
                while (text != "") {
                    c = substr(text, 1, 1)
                    if (c == "\"") { text = substr(text, 2); break }
                    if (c == "\\") {
                        e = substr(text, 2, 1)
                        if (e == "\"" || e == "\\" || e == "/") value = value e; else usable = 0
                        text = substr(text, 3)
                    } else {
                        value = value c; text = substr(text, 2)
                    }
                }
                if (usable) print value
            }
        }'
}

# Runs quillow for a completion: bounded in time, silent, never reading the terminal.
_quillow_query() {
    local runner=()
    if command -v timeout >/dev/null 2>&1; then
        runner=(timeout 2)
    elif command -v gtimeout >/dev/null 2>&1; then
        runner=(gtimeout 2)
    fi
    "${runner[@]}" "$@" </dev/null 2>/dev/null
}

# Symbol names for render-symbol: Material Icons names where the font's name list is
# installed (Linux). macOS has no listing of its symbol names.
_quillow_symbol_names() {
    local codepoints=/usr/share/fonts/truetype/material-design-icons-iconfont/codepoints
    local scss=/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss
    if [[ -r $codepoints ]]; then
        awk '{ print $1 }' "$codepoints"
    elif [[ -r $scss ]]; then
        sed -n 's/^[[:space:]]*"\([a-z0-9_]*\)":[[:space:]]*[0-9a-fA-F]*,\{0,1\}$/\1/p' "$scss"
    fi
}

# Splits LINE into words as the shell will pass them (quotes and backslashes removed) into
# _quillow_words; the last word is the one under the cursor, empty after a blank. When a quote
# is still open at the end, _quillow_quote is that quote character and _quillow_quoted_at the
# length of the last word before it; otherwise _quillow_quote is empty.
_quillow_split() {
    local line=$1 word= quote= started= opened_at=0 c i
    _quillow_words=()
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=; else word+=$c; fi
        elif [[ $quote == '"' ]]; then
            if [[ $c == '"' ]]; then
                quote=
            elif [[ $c == '\' ]] && ((i + 1 < ${#line})); then
                i=$((i + 1)); word+=${line:i:1}
            else
                word+=$c
            fi
        else
            case $c in
                [[:space:]])
                    [[ -n $started ]] && _quillow_words+=("$word")
                    word= started=
                    continue
                    ;;
                "'" | '"') quote=$c opened_at=${#word} ;;
                '\') i=$((i + 1)); word+=${line:i:1} ;;
                *) word+=$c ;;
            esac
        fi
        started=1
    done
    _quillow_words+=("$word")
    _quillow_quote=$quote _quillow_quoted_at=$opened_at
}

# Sets _quillow_quoted to TEXT written for where it is inserted: inside an open single quote
# as it is (a quote itself as '\''), inside an open double quote with \ $ ` " escaped, and
# outside quotes quoted for the shell.
_quillow_quote_for() {
    local text=$1 c i
    _quillow_quoted=
    case $_quillow_quote in
        "'")
            for ((i = 0; i < ${#text}; i++)); do
                c=${text:i:1}
                if [[ $c == "'" ]]; then _quillow_quoted+="'\\''"; else _quillow_quoted+=$c; fi
            done
            ;;
        '"')
            for ((i = 0; i < ${#text}; i++)); do
                c=${text:i:1}
                case $c in
                    '\' | '$' | '`' | '"') _quillow_quoted+="\\$c" ;;
                    *) _quillow_quoted+=$c ;;
                esac
            done
            ;;
        *) printf -v _quillow_quoted '%q' "$text" ;;
    esac
}

_quillow() {
    COMPREPLY=()
    # The words come from the line itself: COMP_WORDS is also cut at = : & and the other
    # word-break characters, which identifiers and URLs contain.
    local typed
    _quillow_quote=
    if [[ -n ${COMP_LINE-} ]]; then
        typed=${COMP_LINE:0:COMP_POINT}
        _quillow_split "$typed"
        local breaks=${COMP_WORDBREAKS:-$' \t\n'}
        typed=${typed##*[$breaks]}
    else
        _quillow_words=("${COMP_WORDS[@]:0:COMP_CWORD+1}")
        typed=${COMP_WORDS[COMP_CWORD]}
    fi
    local words=("${_quillow_words[@]}")
    local cword=$((${#words[@]} - 1))
    local current=${words[cword]}
    # Completion replaces only what follows the open quote, or else what follows the last
    # word-break character: that many leading characters of each candidate are already on the
    # line.
    local cut=$((${#current} - ${#typed}))
    [[ -n $_quillow_quote ]] && cut=$_quillow_quoted_at
    ((cut < 0)) && cut=0

    local quillow=${words[0]}
    [[ $quillow == "~/"* ]] && quillow=$HOME/${quillow#"~/"}
    [[ $quillow == */* && -x $quillow ]] || quillow=quillow

    local commands="windows new-window-menu-items new-window raise new-tab load-url close-window-if-blank render-symbol doctor help version"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands" -- "$current"))
        return
    fi

    local command=${words[1]} count flags
    case $command in
        windows | new-window-menu-items | doctor) count=0 flags="--bundle-id" ;;
        new-window | new-tab | raise) count=1 flags="--bundle-id --timeout" ;;
        close-window-if-blank) count=1 flags="--bundle-id" ;;
        load-url) count=2 flags="--bundle-id --timeout" ;;
        render-symbol) count=2 flags="--size --color --background" ;;
        help | version) count=0 flags="" ;;
        *) return ;;
    esac

    # Walk the words before the cursor: positional arguments, options with their values.
    local i=2 position=0 pending= bundle=() used=" "
    while ((i < cword)); do
        case ${words[i]} in
            --bundle-id | --timeout | --size | --color | --background)
                used+="${words[i]} "
                if ((i + 1 == cword)); then
                    pending=${words[i]}
                    break
                fi
                [[ ${words[i]} == --bundle-id ]] && bundle=(--bundle-id "${words[i + 1]}")
                i=$((i + 2))
                ;;
            *)
                position=$((position + 1))
                i=$((i + 1))
                ;;
        esac
    done

    local candidates=()
    if [[ -n $pending ]]; then
        # An option's value: only the bundle identifier has a likely one.
        [[ $pending == --bundle-id ]] && candidates=(org.mozilla.firefox org.chromium.Chromium com.apple.Safari)
    elif [[ $current == -* ]] || ((position >= count)); then
        local flag
        for flag in $flags; do
            [[ $used == *" $flag "* ]] || candidates+=("$flag")
        done
    else
        # Read line by line from a here-string: bash 3.2 (macOS) has no mapfile, and no process
        # substitution in POSIX mode.
        local listed= line
        case $command:$position in
            raise:0 | new-tab:0 | load-url:0 | close-window-if-blank:0)
                listed=$(_quillow_query "$quillow" windows "${bundle[@]}" | _quillow_json_values uuid)
                ;;
            new-window:0)
                listed=$(_quillow_query "$quillow" new-window-menu-items "${bundle[@]}" |
                    _quillow_json_values identifier)
                ;;
            render-symbol:0)
                listed=$(_quillow_symbol_names)
                ;;
            render-symbol:1)
                # The output file: ordinary file-name completion. With compopt (bash 4) bash
                # quotes the names itself and marks directories.
                local quote_names=1
                if compopt -o filenames 2>/dev/null; then quote_names=; fi
                listed=$(compgen -f -- "$current")
                while IFS= read -r line; do
                    [[ -n $line ]] || continue
                    if [[ -n $quote_names ]]; then
                        _quillow_quote_for "${line:cut}"
                        COMPREPLY+=("$_quillow_quoted")
                    else
                        COMPREPLY+=("${line:cut}")
                    fi
                done <<<"$listed"
                return
                ;;
        esac
        while IFS= read -r line; do
            [[ -n $line ]] && candidates+=("$line")
        done <<<"$listed"
    fi

    local candidate rest
    for candidate in "${candidates[@]}"; do
        [[ $candidate == "$current"* ]] || continue
        rest=${candidate:cut}
        [[ -n $rest ]] || continue
        _quillow_quote_for "$rest"
        COMPREPLY+=("$_quillow_quoted")
    done
}

complete -F _quillow quillow
