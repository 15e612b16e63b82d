#!/bin/sh
# The manual page renders without a warning, and every option letter of the
# usage text is described under OPTIONS.
set -eu
page=$1 usage=$2
warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "groff warns about $page:"; echo "$warnings"; exit 1
fi
options=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page")
letters=$(grep -a '^ *[?a-zA-Z]*|' "$usage" | sed 's/|.*//; s/ //g' | tr 'A-Z' 'a-z' | fold -w1 | sort -u)
[ -n "$letters" ] || { echo "no option letters found in $usage"; exit 1; }
for l in $letters; do
  printf '%s\n' "$options" | grep -q -- "^\.BR* .*/$l\b\|^\.BR* .*/$l\$\|/$l \"" \
    || { echo "option $l is missing under OPTIONS"; exit 1; }
done
echo "manual page checked: options $(echo $letters | tr -d ' ')"
