#!/bin/sh
# Fails on any warning from mandoc's lint or from groff's strictest warnings about the
# manual pages given. groff exits 0 after warnings, so its messages are what counts.
status=0
for page in "$@"; do
  if ! out=$(mandoc -T lint -W warning "$page" 2>&1) || [ -n "$out" ]; then
    printf 'mandoc: %s\n%s\n' "$page" "$out"
    status=1
  fi
  out=$(groff -ww -z -t -man "$page" 2>&1)
  if [ -n "$out" ]; then
    printf 'groff: %s\n%s\n' "$page" "$out"
    status=1
  fi
done
exit $status
