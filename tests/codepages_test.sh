#!/bin/sh
# The code pages' header is what scripts/codepages.py writes from Python's
# codecs, byte for byte: written again into a file of its own and compared.
set -eu
script=$1 header=$2
command -v python3 >/dev/null 2>&1 || { echo "python3 is not installed: needed to write the code pages again (scripts/install-deps test installs it)"; exit 1; }
written=$(mktemp "${TMPDIR:-/tmp}/quorvane-codepages.XXXXXX")
trap 'rm -f "$written"' EXIT
python3 "$script" "$written"
if ! cmp -s "$written" "$header"; then
  echo "$header is not what $script writes:"
  diff "$header" "$written" || true
  exit 1
fi
echo "code pages checked: $header is what $script writes"
