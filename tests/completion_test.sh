#!/usr/bin/env bash
# The bash completion, loaded as bash-completion loads it, offers file names
# for the first two arguments, whatever they look like, and the option
# letters after them, behind the delimiter the word starts with, and the
# character sets' names after the letter e.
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
options_after_the_names|/a,/c,/e,/h,/i,/o,/p,/s|quorvane a.log a.txt ''
options_behind_a_slash|/a,/c,/e,/h,/i,/o,/p,/s|quorvane a.log a.txt /
options_behind_a_dash|-a,-c,-e,-h,-i,-o,-p,-s|quorvane a.log a.txt -
option_with_its_letter|/c|quorvane a.log a.txt /c
screen_option_with_its_letter|/s|quorvane a.log a.txt /s
options_after_an_option|/a,/c,/e,/h,/i,/o,/p,/s|quorvane a.log a.txt /c ''
charset_names_after_its_letter|/e1250,/e1251,/e1252,/e437,/e850,/e852,/e857,/e860,/e863,/e865,/e866,/e8859-1,/e8859-15,/e8859-2,/e8859-5,/ekoi8-r,/elatin1,/eutf8|quorvane a.log a.txt /e
charset_names_with_a_prefix|/e850,/e852,/e857|quorvane a.log a.txt /e85
charset_names_behind_a_dash_and_upper_case_e|-E8859-1,-E8859-15,-E8859-2,-E8859-5|quorvane a.log a.txt -E8859
charset_name_completed|/eutf8|quorvane a.log a.txt /eu
charset_names_after_an_option|/ekoi8-r|quorvane a.log a.txt /c /ek
charset_no_name_for_an_unknown_start||quorvane a.log a.txt /ex
no_file_names_after_the_names||quorvane a.log a.txt a
EOF
[ $failed = 0 ] || exit 1
echo "bash completion checked: $registered"
