#!/usr/bin/env bash
# The bash completion, loaded as bash-completion loads it, offers file names
# for the first two arguments, whatever they look like, and the option
# letters after them, behind the delimiter the word starts with.
set -eu
completion=$1
# shellcheck source=/dev/null
source "$completion"
registered=$(complete -p quorvane 2>/dev/null) || { echo "$completion defines no completion for quorvane"; exit 1; }
function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$registered")
[ -n "$function" ] || { echo "the completion for quorvane calls no function: $registered"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
mkdir logs
touch a.log 'b c.log' logs/x.log -- -dash.log

# What the completion offers for the last word of a command line, sorted,
# one offer a line.
offers() {  # words...
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  local prev=
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  "$function" quorvane "${COMP_WORDS[COMP_CWORD]}" "$prev"
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

failed=0
# name | the offers, separated by commas | the command line, the word being
# completed last
while IFS='|' read -r name want words; do
  [ -n "$name" ] || continue
  eval "set -- $words"
  got=$(offers "$@" | paste -sd, -)
  if [ "$got" != "$want" ]; then
    echo "$name: for '$words' offered '$got', not '$want'"
    failed=1
  fi
done <<'EOF'
log_offers_every_name|-dash.log,a.log,b c.log,logs|quorvane ''
log_offers_names_with_the_prefix|b c.log|quorvane b
log_offers_names_in_a_folder|logs/x.log|quorvane logs/
log_offers_names_not_options_for_a_dash|-dash.log|quorvane -
text_offers_every_name|-dash.log,a.log,b c.log,logs|quorvane a.log ''
text_offers_names_not_options_for_a_dash|-dash.log|quorvane a.log -
options_after_the_names|/a,/c,/h,/i,/o,/p,/s|quorvane a.log a.txt ''
options_behind_a_slash|/a,/c,/h,/i,/o,/p,/s|quorvane a.log a.txt /
options_behind_a_dash|-a,-c,-h,-i,-o,-p,-s|quorvane a.log a.txt -
option_with_its_letter|/c|quorvane a.log a.txt /c
screen_option_with_its_letter|/s|quorvane a.log a.txt /s
options_after_an_option|/a,/c,/h,/i,/o,/p,/s|quorvane a.log a.txt /c ''
no_file_names_after_the_names||quorvane a.log a.txt a
EOF
[ $failed = 0 ] || exit 1
echo "bash completion checked: $registered"
