# zsh -f zsh_complete.zsh FPATH_DIR LINE
# Types LINE and a Tab into an interactive zsh (in a pseudo-terminal) whose completion system
# loads functions from FPATH_DIR first, and prints the matches it offers, one per line.
# compadd is wrapped so that every match is printed instead of being shown on a terminal;
# calls that only ask for matches (-O, -A, -D) are left alone.
zmodload zsh/zpty || exit 2
zpty shell zsh -f -i
zpty -w shell "fpath=(${(q)1} \$fpath); autoload -U compinit; compinit -u -D"
zpty -w shell 'PROMPT= RPROMPT=; zstyle ":completion:*" list-grouped false; zstyle ":completion:*" insert-tab false'
zpty -w shell 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits
  builtin compadd -A hits "$@"
  local hit; for hit in $hits; do print -r -- "<match>$hit</match>"; done
}'
# A NUL line marks the start and the end of the completion's output; then the shell exits.
zpty -w shell 'mark() { print -n -- "\0\n" }; compprefuncs=(mark); comppostfuncs=(mark exit); bindkey "^I" complete-word'
zpty -n -w shell "$2"$'\t'
integer marks=0
local line
while zpty -r shell line; do
  [[ $line == *$'\0'* ]] && { (( ++marks == 2 )) && break; continue; }
  (( marks == 1 )) && [[ $line == *'<match>'*'</match>'* ]] && { line=${line#*<match>}; print -r -- ${line%%</match>*}; }
done
zpty -d shell
