#!/usr/bin/env bash
# Measures quorvane against a plain build of the same job and a
# `cut | tr | xxd -r -p` pipeline, on warm generated logs.
#
#     bench/run.sh [--smoke] [RUNS]
#
# For each log: MiB/s of log (median of RUNS runs: 9 by default, 5 for the
# 1 GiB log, whose runs vary least and whose plain runs are long), peak RSS
# as a fraction of the log, and the ratios against the plain build and the
# xxd pipeline, the three measured in turn within each round, each run timed
# after two untimed ones of the same command (see timed). The plain build
# must write the same bytes as quorvane, and the pipeline must decode the
# data bytes the generator recorded. Then every option, a 1 GiB log and one
# 100 MiB log line. Logs are cached in bench/logs/ (or $QUORVANE_BENCH_DIR).
# --smoke runs everything once on small logs, as CI does.
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=0
if [ "${1:-}" = --smoke ]; then smoke=1; shift; fi
runs=${1:-9}
big_runs=${1:-5}
[ $smoke = 1 ] && runs=1
logs=${QUORVANE_BENCH_DIR:-bench/logs}
mkdir -p "$logs"

build=build-release
cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BENCH=ON -DQUORVANE_TESTS=OFF >/dev/null
cmake --build $build -j --target quorvane plain runner passes_bench >/dev/null
q=$build/quorvane
plain=$build/plain
runner=$build/runner
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

gen() {  # name size_mib [--long-line]
  [ -f "$logs/$1.log" ] || python3 bench/genlog.py "$2" "$logs/$1.log" ${3:-}
  cat "$logs/$1.log" > /dev/null  # warm the page cache
}

# Seconds and peak RSS in KiB of one run, taken by bench/runner.cpp around
# the command alone; the output is removed first, so no contender pays for
# emptying an old one. The timed run follows two untimed runs of the same
# command (as hyperfine's --warmup 2 would), so that each contender is timed
# in the state its own runs leave the machine in, not in the one the
# contender before it left: on a virtual machine that hands freed memory
# back to its host, as this one does, the first touch of memory another
# process has just freed costs several times more, and one run is not
# always enough to take it all back.
timed() {  # outfile cmd...
  local o=$1; shift
  if [ $smoke = 0 ]; then
    for _ in 1 2; do rm -f "$o"; "$@"; done
  fi
  rm -f "$o"
  $runner "$@"
}

xxd_pipe() { cut -f2 "$1" | tr -d ' \r\n' | xxd -r -p > "$2"; }

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# MiB/s, RSS fraction and ratios for one log and one set of options.
measure() {  # name label [options...]
  local name=$1 label=$2; shift 2
  local log=$logs/$name.log size
  size=$(stat -c %s "$log")
  : > "$out/q"; : > "$out/p"; : > "$out/x"; : > "$out/rss"
  for _ in $(seq "$runs"); do
    read -r t m < <(timed "$out/q.txt" "$q" "$log" "$out/q.txt" "$@"); echo "$t" >> "$out/q"; echo "$m" >> "$out/rss"
    if [ "$label" = default ]; then
      read -r t _ < <(timed "$out/p.txt" "$plain" "$log" "$out/p.txt" "$@"); echo "$t" >> "$out/p"
      read -r t _ < <(timed "$out/x.bin" bash -c "$(declare -f xxd_pipe); xxd_pipe '$log' '$out/x.bin'"); echo "$t" >> "$out/x"
    fi
  done
  local tq rss
  tq=$(median < "$out/q"); rss=$(median < "$out/rss")
  local mibs frac
  mibs=$(awk -v s="$size" -v t="$tq" 'BEGIN {printf "%.0f", (t > 0 ? s / 1048576 / t : 0)}')
  frac=$(awk -v s="$size" -v m="$rss" 'BEGIN {printf "%.2f", m * 1024 / s}')
  if [ "$label" = default ]; then
    [ -f "$out/p.txt" ] && cmp -s "$out/q.txt" "$out/p.txt" || { echo "plain build and quorvane differ on $name"; exit 1; }
    if [ -f "$logs/$name.log.meta" ]; then
      read -r n sum < "$logs/$name.log.meta"
      [ "$(sha256sum < "$out/x.bin" | cut -d' ' -f1)" = "$sum" ] || { echo "xxd pipeline decoded $name wrongly"; exit 1; }
    fi
    local tp tx
    tp=$(median < "$out/p"); tx=$(median < "$out/x")
    printf '%-10s %-8s %6s MiB/s  %6.3fs  rss %s x log  plain %5.2fs (x%s)  xxd %5.2fs (x%s)\n' \
      "$name" "$label" "$mibs" "$tq" "$frac" "$tp" "$(awk -v a="$tp" -v b="$tq" 'BEGIN {printf "%.1f", a / b}')" \
      "$tx" "$(awk -v a="$tx" -v b="$tq" 'BEGIN {printf "%.1f", a / b}')"
  else
    printf '%-10s %-8s %6s MiB/s  %6.3fs  rss %s x log\n' "$name" "$label" "$mibs" "$tq" "$frac"
  fi
}

if [ $smoke = 1 ]; then
  gen s4 4; gen line8 8 --long-line
  measure s4 default
  measure s4 C /c
  measure line8 line
  $build/passes_bench --benchmark_min_time=0.01 >/dev/null 2>&1
  echo "benchmark smoke run passed"
  exit 0
fi

gen l64 64; gen l256 256; gen l1024 1024; gen line100 100 --long-line
echo "== throughput, memory and ratios"
measure l64 default
measure l256 default
small_runs=$runs; runs=$big_runs
measure l1024 default
runs=$small_runs
measure line100 line
echo "== every option on the 256 MiB log"
for opts in "A /a" "I /i" "O /o" "C /c" "P /p" "OC /o /c" "AP /a /p"; do
  set -- $opts
  label=$1; shift
  measure l256 "$label" "$@"
done
echo "== each pass alone (Google Benchmark)"
$build/passes_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null | grep median
