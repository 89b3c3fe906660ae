# zsh -f zsh_complete.zsh FPATH_DIR LINE
# zsh -f zsh_complete.zsh --root ROOT LINE
# Types LINE and a Tab into an interactive zsh (in a pseudo-terminal) whose completion system
# loads functions from FPATH_DIR first, and prints the matches it offers, one per line. With
# --root the fpath is zsh's own default one, each of its directories taken from under ROOT (an
# unpacked package) where ROOT has it, as if the package were installed.
# compadd is wrapped so that every match is printed instead of being shown on a terminal;
# calls that only ask for matches (-O, -A, -D) are left alone.
typeset -a search
if [[ $1 == --root ]]; then
  typeset directory
  for directory in $fpath; do
    if [[ -d $2$directory ]]; then search+=($2$directory); else search+=($directory); fi
  done
  shift
else
  search=($1 $fpath)
fi
zmodload zsh/zpty || exit 2
zpty shell zsh -f -i || exit 77  # no pseudo-terminal here
zpty -w shell "fpath=(${(j: :)${(@q)search}}); autoload -U compinit; compinit -u -D"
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
