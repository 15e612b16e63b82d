#!/bin/sh
# `cmake --install` lays out bin/ and the manual page under a prefix, and the
# .deb that CPack makes unpacks to a converter that works.
set -eu
build=$1 data=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
test -x "$tmp/prefix/bin/quorvane"
test -f "$tmp/prefix/share/man/man1/quorvane.1"
"$tmp/prefix/bin/quorvane" "$data/session.log" "$tmp/installed.txt" /c
cmp "$tmp/installed.txt" "$data/session_c.txt"

(cd "$build" && cpack -G DEB -B "$tmp/pkg" >/dev/null)
deb=$(ls "$tmp"/pkg/*.deb)
dpkg-deb -x "$deb" "$tmp/root"
test -f "$tmp/root/usr/share/man/man1/quorvane.1"
"$tmp/root/usr/bin/quorvane" "$data/session.log" "$tmp/packaged.txt" /c
cmp "$tmp/packaged.txt" "$data/session_c.txt"
echo "installed and packaged converters checked: $(basename "$deb")"
