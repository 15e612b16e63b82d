#!/bin/sh
# The manual page renders without a warning, and every option letter of the
# usage text is described under OPTIONS. Its SYNOPSIS reads, at any width,
# as the README's usage line, no word cut. The Windows manual that the page
# becomes with -rwindows=1 renders without a warning too, and speaks of
# nothing that Windows lacks.
set -eu
page=$1 usage=$2 readme=$3
command -v groff >/dev/null 2>&1 || { echo "groff is not installed: needed to check the manual page (scripts/install-deps test installs it)"; exit 1; }
groff -man -ww -z "$page" > "${TMPDIR:-/tmp}/quorvane-man.$$" 2>&1 || true
warnings=$(cat "${TMPDIR:-/tmp}/quorvane-man.$$"); rm -f "${TMPDIR:-/tmp}/quorvane-man.$$"
if [ -n "$warnings" ]; then
  echo "groff warns about $page:"; echo "$warnings"; exit 1
fi
warnings=$(groff -man -ww -z -rwindows=1 "$page" 2>&1 || true)
if [ -n "$warnings" ]; then
  echo "groff warns about $page as the Windows manual:"; echo "$warnings"; exit 1
fi

# The synopsis as text, its lines joined: the README's line has <infile>
# where the page has infile in italics.
usage_line=$(sed -n 's/^    \(quorvane <infile> <outfile> .*\)$/\1/p' "$readme" | sed 's/[<>]//g')
[ -n "$usage_line" ] || { echo "no usage line found in $readme"; exit 1; }
for width in 80 60 40; do
  synopsis=$(groff -man -Tascii -P-cbou -rLL=${width}n "$page" 2>/dev/null |
    sed -n '/^SYNOPSIS/,/^$/p' | sed '1d' | tr -s ' \n' '  ' | sed 's/^ //; s/ $//')
  [ "$synopsis" = "$usage_line" ] || {
    echo "at $width columns the SYNOPSIS reads '$synopsis', not the README's '$usage_line'"; exit 1; }
done

linux=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
windows=$(groff -man -Tascii -P-cbou -rwindows=1 "$page" 2>/dev/null)
for word in /dev/stdin /dev/stdout /usr/share bash-completion 'cat -v' 'tail -f' iconv Ctrl-D; do
  printf '%s\n' "$linux" | grep -q -F -e "$word" || { echo "the manual page no longer speaks of $word"; exit 1; }
  if printf '%s\n' "$windows" | grep -q -F -e "$word"; then
    echo "the Windows manual speaks of $word:"; printf '%s\n' "$windows" | grep -F -e "$word"; exit 1
  fi
done
for word in 'examples\' 'type ' README.txt quorvane.exe; do
  printf '%s\n' "$windows" | grep -q -F -e "$word" || { echo "the Windows manual does not speak of $word"; exit 1; }
done
options=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page")
letters=$(grep -a '^ *[?a-zA-Z]*|' "$usage" | sed 's/|.*//; s/ //g' | tr 'A-Z' 'a-z' | fold -w1 | sort -u)
[ -n "$letters" ] || { echo "no option letters found in $usage"; exit 1; }
for l in $letters; do
  printf '%s\n' "$options" | grep -q -- "^\.BR* .*/$l\b\|^\.BR* .*/$l\$\|/$l \"" \
    || { echo "option $l is missing under OPTIONS"; exit 1; }
done
echo "manual page checked: options $(echo $letters | tr -d ' ')"
