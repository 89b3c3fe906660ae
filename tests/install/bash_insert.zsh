# zsh -f bash_insert.zsh COMPLETION LINE [BASH_OPTION...]
# Types LINE, a Tab and Return into an interactive bash (in a pseudo-terminal) that has loaded
# COMPLETION, and prints the arguments the completed line gave quillow, one per line: there
# quillow is a shell function that prints them and ends the shell. The completion's own calls
# still reach the quillow executable.
zmodload zsh/zpty || exit 2
zpty shell bash --norc --noprofile ${@[3,-1]} -i || exit 77  # no pseudo-terminal here
zpty -w shell "PS1= PS2=; bind 'set bell-style none'; source ${(qq)1}"
zpty -w shell 'quillow() { printf "<arg>%s</arg>\n" "$@"; exit; }'
zpty -n -w shell "$2"$'\t\n'
local line
while zpty -r shell line; do
  line=${line%$'\r'*}
  [[ $line == '<arg>'*'</arg>'* ]] && { line=${line#<arg>}; print -r -- ${line%%</arg>*}; }
done
zpty -d shell
