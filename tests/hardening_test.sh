#!/bin/sh
# The release build has every hardening flag that this release's
# dpkg-buildflags gives Debian's own packages (hardening=+all): in the
# compile commands of the converter's library and in the converter's link.
set -eu
build=$1
command -v dpkg-buildflags >/dev/null 2>&1 || { echo "dpkg-buildflags is not installed: needed to check the hardening (scripts/install-deps test installs it, in dpkg-dev)"; exit 1; }
commands=
for f in "$build/CMakeFiles/quorvane_core.dir/flags.make" "$build/CMakeFiles/quorvane.dir/link.txt" "$build/build.ninja"; do
  [ -f "$f" ] && commands="$commands $(tr '\n' ' ' < "$f")"
done
[ -n "$commands" ] || { echo "no compile or link commands found in $build"; exit 1; }
flags=$(for v in CPPFLAGS CXXFLAGS LDFLAGS; do DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get $v 2>/dev/null; done)
checked=
for flag in $flags; do
  case $flag in
    -g|-O*|-ffile-prefix-map=*|-fdebug-prefix-map=*|-Wdate-time) continue ;;  # not hardening
  esac
  case " $commands " in
    *" $flag "*) checked="$checked $flag" ;;
    *) echo "the build lacks $flag, which dpkg-buildflags gives here"; exit 1 ;;
  esac
done
[ -n "$checked" ] || { echo "dpkg-buildflags gave no hardening flag: '$flags'"; exit 1; }
echo "hardened as dpkg-buildflags says:$checked"
