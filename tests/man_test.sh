#!/bin/sh
# The manual page renders without a warning, and every option letter of the
# usage text is described under OPTIONS.
set -eu
page=$1 usage=$2
command -v groff >/dev/null 2>&1 || { echo "groff is not installed: needed to check the manual page (scripts/install-deps test installs it)"; exit 1; }
groff -man -ww -z "$page" > "${TMPDIR:-/tmp}/quorvane-man.$$" 2>&1 || true
warnings=$(cat "${TMPDIR:-/tmp}/quorvane-man.$$"); rm -f "${TMPDIR:-/tmp}/quorvane-man.$$"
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
