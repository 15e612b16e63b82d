#!/bin/sh
# The configuration refuses a QUORVANE_KERNEL that names no kernel this
# build can have, saying which ones it has, before it fetches or builds
# anything.
set -eu
cmake=$1 source=$2 compiler=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if "$cmake" -S "$source" -B "$tmp/neon" -DCMAKE_CXX_COMPILER="$compiler" -DQUORVANE_KERNEL=Neon >"$tmp/out" 2>&1; then
  cat "$tmp/out"; echo "QUORVANE_KERNEL=Neon was configured"; exit 1
fi
said=$(tr -s ' \n' '  ' < "$tmp/out")
case $said in
  *"QUORVANE_KERNEL=Neon is not a kernel this build can have. The kernels here are Scalar, Swar"*) ;;
  *) cat "$tmp/out"; echo "the configuration does not say that Neon is no kernel here, and which are"; exit 1 ;;
esac
case $said in
  *Fetching*) cat "$tmp/out"; echo "the configuration fetched libvterm before it refused the kernel"; exit 1 ;;
esac
kernels=${said#*The kernels here are }
echo "QUORVANE_KERNEL=Neon refused; the kernels here: ${kernels%%;*}"
