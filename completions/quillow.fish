# fish completion for quillow: the command, the options that concern it, window UUIDs (from
# `quillow windows`), New Window entry identifiers (from `quillow new-window-menu-items`),
# symbol names where the system lists them, and render-symbol's output file.

# Prints the string values of KEY in quillow's JSON output on standard input, one per line.
# quillow's results are flat, and a quotation mark inside a string is always escaped, so
# '"KEY":"' can only start a member. Values holding escapes other than \" \\ \/ (control
# characters) cannot be typed usefully and are left out.
function __quillow_json_values --argument-names key
    awk -v key=$key '
        { text = text $0 }
        END {
            pattern = "\"" key "\":\""
            while ((at = index(text, pattern)) > 0) {
                text = substr(text, at + length(pattern))
                value = ""; usable = 1
                while (text != "") {
                    c = substr(text, 1, 1)
                    if (c == "\"") { text = substr(text, 2); break }
                    if (c == "\\\\") {
                        e = substr(text, 2, 1)
                        if (e == "\"" || e == "\\\\" || e == "/") value = value e; else usable = 0
                        text = substr(text, 3)
                    } else {
                        value = value c; text = substr(text, 2)
                    }
                }
                if (usable) print value
            }
        }'
end

# Runs the quillow on the command line (or the one on PATH) for a completion, with the
# --bundle-id given there: bounded in time, silent, never reading the terminal.
function __quillow_query
    set -l tokens (commandline -opc)
    set -l program $tokens[1]
    string match -q '*/*' -- $program; and test -x "$program"; or set program quillow
    set -l bundle
    set -l at (contains -i -- --bundle-id $tokens[3..-1])
    and test (math $at + 3) -le (count $tokens)
    and set bundle --bundle-id $tokens[(math $at + 3)]
    if command -q timeout
        timeout 2 $program $argv $bundle </dev/null 2>/dev/null
    else if command -q gtimeout
        gtimeout 2 $program $argv $bundle </dev/null 2>/dev/null
    else
        $program $argv $bundle </dev/null 2>/dev/null
    end
end

# Material Icons names where the font's name list is installed (Linux); macOS has no listing
# of its symbol names.
function __quillow_symbol_names
    set -l codepoints /usr/share/fonts/truetype/material-design-icons-iconfont/codepoints
    set -l scss /usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss
    if test -r $codepoints
        awk '{ print $1 }' $codepoints
    else if test -r $scss
        sed -n 's/^[[:space:]]*"\([a-z0-9_]*\)":[[:space:]]*[0-9a-fA-F]*,\{0,1\}$/\1/p' $scss
    end
end

function __quillow_needs_command
    test (count (commandline -opc)) -eq 1
end

# True when the command is one of ARGV.
function __quillow_command_is
    set -l tokens (commandline -opc)
    test (count $tokens) -ge 2; and contains -- $tokens[2] $argv
end

# True when the command is one of the names in ARGV (all but the last) and the word under
# the cursor is its positional argument number ARGV[-1] (counting from 0), not an option's value.
function __quillow_at
    set -l tokens (commandline -opc)
    test (count $tokens) -ge 2; and contains -- $tokens[2] $argv[1..-2]; or return 1
    set -l position 0
    set -l pending 0
    for token in $tokens[3..-1]
        if test $pending -eq 1
            set pending 0
        else if contains -- $token --bundle-id --timeout --size --color --background
            set pending 1
        else
            set position (math $position + 1)
        end
    end
    test $pending -eq 0; and test $position -eq $argv[-1]
end

complete -c quillow -f

complete -c quillow -n __quillow_needs_command -a windows -d 'List the browser windows with their UUIDs'
complete -c quillow -n __quillow_needs_command -a new-window-menu-items -d 'List the New Window menu entries'
complete -c quillow -n __quillow_needs_command -a new-window -d 'Open a window for a profile and print its UUID'
complete -c quillow -n __quillow_needs_command -a raise -d 'Bring a window to the front'
complete -c quillow -n __quillow_needs_command -a new-tab -d 'Open a new tab and wait for it'
complete -c quillow -n __quillow_needs_command -a load-url -d 'Put a text into a window address field and confirm it'
complete -c quillow -n __quillow_needs_command -a close-window-if-blank -d 'Close a window if it is blank'
complete -c quillow -n __quillow_needs_command -a render-symbol -d 'Draw a symbol into a PNG file'
complete -c quillow -n __quillow_needs_command -a doctor -d 'Check that quillow can work with the browser'
complete -c quillow -n __quillow_needs_command -a help -d 'Print a synopsis of every command and option'
complete -c quillow -n __quillow_needs_command -a version -d 'Print the version of quillow'

complete -c quillow -n '__quillow_at raise new-tab load-url close-window-if-blank 0' \
    -a '(__quillow_query windows | __quillow_json_values uuid)' -d 'Window UUID'
complete -c quillow -n '__quillow_at new-window 0' \
    -a '(__quillow_query new-window-menu-items | __quillow_json_values identifier)' -d 'New Window entry'
complete -c quillow -n '__quillow_at render-symbol 0' -a '(__quillow_symbol_names)' -d Symbol
complete -c quillow -n '__quillow_at render-symbol 1' -F

set -l browser windows new-window-menu-items new-window raise new-tab load-url close-window-if-blank doctor
complete -c quillow -n "__quillow_command_is $browser" -l bundle-id -x -a "org.mozilla.firefox org.chromium.Chromium com.apple.Safari" \
    -d 'Bundle identifier of the browser (default $QUILLOW_BUNDLE_ID, else com.apple.Safari)'
complete -c quillow -n '__quillow_command_is new-window new-tab raise load-url' -l timeout -x \
    -d 'How long to wait, in milliseconds (default 3000)'
complete -c quillow -n '__quillow_command_is render-symbol' -l size -x -d 'Width and height in pixels (default 64)'
complete -c quillow -n '__quillow_command_is render-symbol' -l color -x -d 'Symbol colour, six hex digits (default 000000)'
complete -c quillow -n '__quillow_command_is render-symbol' -l background -x -d 'Background colour, six hex digits (default none)'
