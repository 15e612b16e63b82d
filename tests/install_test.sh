#!/bin/sh
# `cmake --install` lays out the converter, its manual page (gzipped), its
# licence, the examples and the bash completion under a prefix, and the .deb
# that CPack makes has its Depends filled in, the same files under /usr, and
# a converter that works, without the compiler's .comment section; no home
# page it does not have, a description that tells of the screen mode; and
# a second cpack makes the same bytes.
set -eu
build=$1 data=$2 source=$3
for tool in dpkg-deb dpkg-shlibdeps file gzip readelf; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: needed to build and check the .deb (scripts/install-deps test installs it)"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

check_tree() {  # root prefix
  test -x "$1$2/bin/quorvane" || { echo "no $2/bin/quorvane"; exit 1; }
  gzip -t "$1$2/share/man/man1/quorvane.1.gz" || { echo "no gzipped manual page under $2"; exit 1; }
  gzip -dc "$1$2/share/man/man1/quorvane.1.gz" | grep -q '^\.TH QUORVANE 1' || { echo "the gzipped page is not the manual page"; exit 1; }
  grep -q 'MIT License' "$1$2/share/doc/quorvane/copyright" || { echo "no copyright file under $2"; exit 1; }
  for f in "$source"/examples/*.log "$source"/examples/*.txt; do
    cmp "$f" "$1$2/share/doc/quorvane/examples/${f##*/}" || { echo "examples/${f##*/} is not installed as it is"; exit 1; }
  done
  cmp "$source/completion/quorvane.bash" "$1$2/share/bash-completion/completions/quorvane" \
    || { echo "the bash completion is not installed where bash-completion looks"; exit 1; }
  "$1$2/bin/quorvane" "$data/session.log" "$tmp/out.txt" /c
  cmp "$tmp/out.txt" "$data/session_c.txt"
}

# A component named: the build's install_manifest.txt stays the list of the
# user's own install.
cmake --install "$build" --component Unspecified --prefix "$tmp/prefix" >/dev/null
check_tree "$tmp/prefix" ""

(cd "$build" && env -u SOURCE_DATE_EPOCH cpack -G DEB -B "$tmp/pkg" >/dev/null)
deb=$(ls "$tmp"/pkg/*.deb)
sleep 1  # a time taken from the clock would differ
(cd "$build" && env -u SOURCE_DATE_EPOCH cpack -G DEB -B "$tmp/again" >/dev/null)
cmp "$deb" "$tmp/again/${deb##*/}" || { echo "a second cpack makes another .deb"; exit 1; }
homepage=$(dpkg-deb -f "$deb" Homepage)
[ -z "$homepage" ] || { echo "the package names a home page: $homepage"; exit 1; }
dpkg-deb -f "$deb" Description | grep -q 'screen mode' || { echo "the package's description does not tell of the screen mode"; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q 'libc6' || { echo "the package's Depends lacks libc6: '$depends'"; exit 1; }
dpkg-deb -x "$deb" "$tmp/root"
check_tree "$tmp/root" /usr
if readelf -S "$tmp/root/usr/bin/quorvane" | grep -q '\.comment'; then
  echo "the packaged converter keeps its .comment section"; exit 1
fi
echo "installed and packaged converters checked: $(basename "$deb"), Depends: $depends"
