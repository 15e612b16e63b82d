#!/usr/bin/env bash
# Measures quorvane on generated logs: its throughput and peak memory, side
# by side with a naive build of the same job (bench/baseline.cpp), a
# `cut | tr | xxd -r -p` pipeline that only decodes the hex and, with
# --against, a build of an earlier commit; then every option, one long log
# line, the conversion on several threads beside one thread, the earlier
# build and the text alone written (into a file, to /dev/null and into a
# pipe; on all the processors, on two and on one), the text written into
# one file from several threads at once, the character sets of /e on a log
# in code page 850, small logs, the hostile shapes of log with the default
# and the scalar kernel, the memory for logs of 64 MiB to 4 GiB, a 1 GiB log
# in 256 MiB of address space, the instructions per byte by callgrind, each
# kernel, and last the screen mode beside tmux (bench/screen.sh).
#
#     bench/run.sh [--smoke] [--runs N] [--warmup N] [--against REV]
#
# Each figure is the median of N runs (9; 5 for the 1 GiB log), the
# contenders taking turns within each round. --warmup N runs each command N
# times untimed before each timed run (0 by default). The naive build must
# write the same bytes as quorvane, and the pipeline must decode the data
# bytes the generator recorded. Logs are cached in bench/logs/ (or
# $QUORVANE_BENCH_DIR). --smoke runs everything once on small logs, as CI
# does.
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=0 runs=9 big_runs=5 warmup=0 against=
while [ $# -gt 0 ]; do
  case $1 in
    --smoke) smoke=1 ;;
    --runs) runs=$2; big_runs=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    --against) against=$2; shift ;;
    *) echo "usage: bench/run.sh [--smoke] [--runs N] [--warmup N] [--against REV]" >&2; exit 2 ;;
  esac
  shift
done
[ $smoke = 1 ] && runs=1 big_runs=1
logs=${QUORVANE_BENCH_DIR:-bench/logs}
mkdir -p "$logs"

build=build-release
cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build $build -j --target quorvane baseline_converter timing_runner kernel_benchmarks threads_converter write_floor >/dev/null
q=$build/quorvane
baseline=$build/bench/baseline_converter
runner=$build/bench/timing_runner
threads=$build/bench/threads_converter
floor=$build/bench/write_floor
# The same converter running the scalar kernel: no shape of log may be
# slower with the kernel the program chooses.
scalar_build=build-release-scalar
cmake -S . -B $scalar_build -DCMAKE_BUILD_TYPE=Release -DQUORVANE_KERNEL=Scalar -DBUILD_TESTING=OFF >/dev/null
cmake --build $scalar_build -j --target quorvane >/dev/null
scalar=$scalar_build/quorvane
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The earlier build, from the commit named, in a folder of its own.
old=
if [ -n "$against" ]; then
  git archive --format=tar --prefix=src/ "$against" | tar -x -C "$out"
  # Both spellings of "no tests", for commits on either side of the change
  # that renamed it; CMake's warning about the one a commit does not know is
  # left out.
  cmake -S "$out/src" -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUORVANE_TESTS=OFF >/dev/null 2>&1
  cmake --build "$out/build" -j --target quorvane >/dev/null
  old=$out/build/quorvane
  echo "against $(git rev-parse --short "$against"): $(git log -1 --format=%s "$against")"
fi

gen() {  # name size_mib [--long-line | --cp850 | --shape NAME]
  [ -f "$logs/$1.log" ] || python3 bench/genlog.py "$2" "$logs/$1.log" ${3:-} ${4:-}
  cat "$logs/$1.log" > /dev/null  # warm the page cache
}

# Seconds and peak RSS in KiB of one run, taken by the runner around the
# command alone; the output is removed first, so no contender pays for
# emptying an old one.
timed() {  # outfile cmd...
  local o=$1; shift
  for _ in $(seq "$warmup"); do rm -f "$o"; "$@"; done
  rm -f "$o"
  $runner "$@"
}

xxd_pipe() { cut -f2 "$1" | tr -d ' \r\n' | xxd -r -p > "$2"; }

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# MiB/s and peak RSS for one log and one set of options, and for the
# default options the other contenders' times as multiples of quorvane's.
measure() {  # name label n [options...]
  local name=$1 label=$2 n=$3; shift 3
  local log=$logs/$name.log size t m old=$old
  # The earlier build may have no screen mode, and no /e.
  case $label in S | E*) old= ;; esac
  size=$(stat -c %s "$log")
  : > "$out/q"; : > "$out/o"; : > "$out/b"; : > "$out/x"; : > "$out/rss"
  for _ in $(seq "$n"); do
    read -r t m < <(timed "$out/q.txt" "$q" "$log" "$out/q.txt" "$@"); echo "$t" >> "$out/q"; echo "$m" >> "$out/rss"
    if [ -n "$old" ]; then
      read -r t _ < <(timed "$out/o.txt" "$old" "$log" "$out/o.txt" "$@"); echo "$t" >> "$out/o"
    fi
    if [ "$label" = default ]; then
      read -r t _ < <(timed "$out/b.txt" "$baseline" "$log" "$out/b.txt" "$@"); echo "$t" >> "$out/b"
      read -r t _ < <(timed "$out/x.bin" bash -c "$(declare -f xxd_pipe); xxd_pipe '$log' '$out/x.bin'"); echo "$t" >> "$out/x"
    fi
  done
  local tq rss line
  tq=$(median < "$out/q"); rss=$(median < "$out/rss")
  line=$(printf '%-9s %-8s %6.0f MiB/s %7.3fs  rss %5.1f MiB' "$name" "$label" \
    "$(awk -v s="$size" -v t="$tq" 'BEGIN {print (t > 0 ? s / 1048576 / t : 0)}')" "$tq" \
    "$(awk -v m="$rss" 'BEGIN {print m / 1024}')")
  if [ -n "$old" ]; then
    cmp -s "$out/q.txt" "$out/o.txt" || { echo "the earlier build and quorvane differ on $name $label"; exit 1; }
    local to; to=$(median < "$out/o")
    line+=$(printf '  earlier %7.3fs (x%s faster now)' "$to" "$(ratio "$to" "$tq")")
  fi
  if [ "$label" = default ]; then
    cmp -s "$out/q.txt" "$out/b.txt" || { echo "the naive build and quorvane differ on $name"; exit 1; }
    if [ -f "$logs/$name.log.meta" ]; then
      read -r _ sum < "$logs/$name.log.meta"
      [ "$(sha256sum < "$out/x.bin" | cut -d' ' -f1)" = "$sum" ] || { echo "the xxd pipeline decoded $name wrongly"; exit 1; }
    fi
    local tb tx
    tb=$(median < "$out/b"); tx=$(median < "$out/x")
    line+=$(printf '  naive x%s  xxd x%s' "$(ratio "$tb" "$tq")" "$(ratio "$tx" "$tq")")
  fi
  echo "$line"
}

# One run of a command on a log, its text into a file, to /dev/null or
# into a pipe that cat reads to /dev/null: its seconds and peak RSS.
run_to() {  # file|null|pipe outfile cmd... log
  local to=$1 o=$2; shift 2
  case $to in
    file) timed "$o" "$@" "$o" ;;
    null) timed "$o" "$@" /dev/null ;;
    pipe) timed "$o" bash -c '"$@" /dev/stdout | cat > /dev/null' _ "$@" ;;
  esac
}

# Contenders on one log, taking turns in each of n rounds: the median MiB/s
# and peak RSS of each, and its speed as a multiple of the first one's.
# The text goes to a file, to /dev/null or into a pipe; into a file every
# contender must write the first one's bytes.
contest() {  # name n file|null|pipe label=command...
  local name=$1 n=$2 to=$3; shift 3
  local log=$logs/$name.log size i label cmd t m first=
  size=$(stat -c %s "$log")
  local -a labels=() cmds=()
  for c in "$@"; do labels+=("${c%%=*}"); cmds+=("${c#*=}"); done
  for i in "${!labels[@]}"; do : > "$out/t$i"; : > "$out/m$i"; done
  for _ in $(seq "$n"); do
    for i in "${!labels[@]}"; do
      read -r t m < <(run_to "$to" "$out/c$i.txt" ${cmds[$i]} "$log"); echo "$t" >> "$out/t$i"; echo "$m" >> "$out/m$i"
    done
  done
  local line tfirst
  line=$(printf '%-9s %-5s' "$name" "$to")
  for i in "${!labels[@]}"; do
    [ "$to" = file ] && [ "$i" -gt 0 ] && { cmp -s "$out/c0.txt" "$out/c$i.txt" || { echo "${labels[0]} and ${labels[$i]} differ on $name"; exit 1; }; }
    t=$(median < "$out/t$i"); m=$(median < "$out/m$i")
    [ -z "$first" ] && first=$t
    line+=$(printf '  %s %6.0f MiB/s (x%s) rss %5.1f MiB' "${labels[$i]}" \
      "$(awk -v s="$size" -v t="$t" 'BEGIN {print (t > 0 ? s / 1048576 / t : 0)}')" "$(ratio "$first" "$t")" \
      "$(awk -v m="$m" 'BEGIN {print m / 1024}')")
  done
  echo "$line"
}

# The run's choice of threads beside one thread, the earlier build, and
# the text alone written where the run writes it (cat of the run's own
# text: the floor of any conversion), on the processors cpus names (all
# when empty).
threads_contest() {  # name n file|null|pipe [cpus]
  local pin=
  [ -n "${4:-}" ] && pin="taskset -c $4" && printf 'processors %s: ' "$4"
  "$q" "$logs/$1.log" "$out/text.txt"
  printf '#!/bin/sh\nexec cat %s > "$2"\n' "$out/text.txt" > "$out/write_alone"
  local -a who=("quorvane=$pin $q" "one-thread=$pin $threads 1")
  [ -n "$old" ] && who+=("earlier=$pin $old")
  who+=("write-alone=$pin sh $out/write_alone")
  contest "$1" "$2" "$3" "${who[@]}"
}

# The text of a log written into one file from 1, 2 and 4 threads at
# once, each its pieces at their places: the median seconds of the writing
# alone. When more threads are no faster, the page cache's writing of one
# file is the floor of a conversion into a file.
write_floor() {  # name n
  local line t
  "$q" "$logs/$1.log" "$out/text.txt"
  line=$(printf '%-9s %s MiB of text written' "$1" "$(awk -v s="$(stat -c %s "$out/text.txt")" 'BEGIN {printf "%.0f", s / 1048576}')")
  for w in 1 2 4; do : > "$out/w$w"; done
  for _ in $(seq "$2"); do
    for w in 1 2 4; do rm -f "$out/w.txt"; $floor $w 262144 "$out/text.txt" "$out/w.txt" >> "$out/w$w"; done
  done
  for w in 1 2 4; do
    t=$(median < "$out/w$w")
    line+=$(printf '  from %d thread(s) %.3fs' "$w" "$t")
  done
  echo "$line"
}

shapes="lf cr pair crheavy zeros junk"

# Peak RSS of a run on a log made on the fly: the 1 GiB log repeated, fed
# through a pipe, so that no 4 GiB file is ever written.
piped_rss() {  # label times
  local t m
  read -r t m < <($runner "$q" /dev/stdin /dev/null < <(for _ in $(seq "$2"); do cat "$logs/$big.log"; done))
  printf '%-9s piped    %7.3fs  rss %5.1f MiB\n' "$1" "$t" "$(awk -v m="$m" 'BEGIN {print m / 1024}')"
}

# Instructions per byte of log, which do not move with the machine's noise.
instructions() {  # name
  local log=$logs/$1.log refs
  command -v valgrind >/dev/null || { echo "valgrind is not installed: no instruction count"; return; }
  refs=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$q" "$log" "$out/cg.txt" 2>&1 |
         sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
  printf '%-9s %.2f instructions per byte of log (%s in all)\n' "$1" \
    "$(awk -v r="$refs" -v s="$(stat -c %s "$log")" 'BEGIN {print r / s}')" "$refs"
}

if [ $smoke = 1 ]; then
  gen s4 4; gen s16 16; gen line8 8 --long-line
  big=s4
  measure s4 default 1
  measure s4 C 1 /c
  measure line8 line 1
  measure s4 S 1 /s
  gen e4 4 --cp850
  measure e4 E850 1 /e850
  for to in file null pipe; do threads_contest s16 1 $to; done
  threads_contest s16 1 file 0
  write_floor s16 1
  for shape in $shapes; do gen "$shape-1" 1 --shape "$shape"; contest "$shape-1" 1 file "quorvane=$q" "scalar=$scalar"; done
  piped_rss s4x3 3
  instructions s4
  $build/bench/kernel_benchmarks --benchmark_min_time=0.01 >/dev/null 2>&1
  bash bench/screen.sh --smoke >/dev/null
  echo "benchmark smoke run passed"
  exit 0
fi

gen l16 16; gen l64 64; gen l256 256; gen l1024 1024; gen line100 100 --long-line
big=l1024
echo "== throughput, memory and ratios (median of $runs runs, $big_runs for 1 GiB; $warmup untimed runs before each)"
measure l64 default "$runs"
measure l256 default "$runs"
measure l1024 default "$big_runs"
measure line100 line "$runs"
echo "== every option on the 256 MiB log"
for opts in "A /a" "I /i" "O /o" "C /c" "P /p" "OC /o /c" "AP /a /p"; do
  set -- $opts
  label=$1; shift
  measure l256 "$label" "$runs" "$@"
done
echo "== the screen mode (/s), on one thread; its memory on the 1 GiB log"
measure l64 S "$runs" /s
measure l1024 S 1 /s
echo "== the character sets (/e) on a log of text in code page 850, and /e850 on one thread"
gen e256 256 --cp850
measure e256 default "$runs"
measure e256 E850 "$runs" /e850
measure e256 Eutf8 "$runs" /eutf8
measure e256 E850C "$runs" /e850 /c
contest e256 "$runs" file "threads=$threads 0 /e850" "one-thread=$threads 1 /e850"
echo "== on several threads (the run's choice) beside one thread, the earlier build and the text alone written"
for name in l256 l1024; do
  n=$runs; [ $name = l1024 ] && n=$big_runs
  for to in file null pipe; do threads_contest $name "$n" $to; done
done
echo "== the same on 2 and on 1 of the processors (taskset)"
for cpus in 0,1 0; do
  for to in file null; do threads_contest l256 "$runs" $to $cpus; done
done
echo "== one line of 100 MiB, which keeps to one thread"
threads_contest line100 "$runs" file
threads_contest line100 "$runs" null
echo "== the text of the 1 GiB log written into one file from several threads at once"
write_floor l1024 "$big_runs"
echo "== small logs, where the run keeps to one thread, and the sizes where threads begin"
gen l1 1; gen k64 0.0625; gen l4 4; gen l8 8; gen l16 16; gen l32 32
for name in k64 l1 l4 l8 l16 l32; do threads_contest $name "$runs" file; done
echo "== hostile shapes of log (64 MiB each): the kernel the program chooses beside the scalar kernel"
for shape in $shapes; do
  gen "$shape" 64 --shape "$shape"
  contest "$shape" "$runs" file "quorvane=$q" "scalar=$scalar"
done
echo "== peak memory whatever the log's size (the files' above; these through a pipe)"
piped_rss 1GiB 1
piped_rss 4GiB 4
echo "== a 1 GiB log in 256 MiB of address space (ulimit -v 262144)"
rm -f "$out/limited.txt" "$out/free.txt"
(ulimit -v 262144 && "$q" "$logs/l1024.log" "$out/limited.txt") && status=0 || status=$?
"$q" "$logs/l1024.log" "$out/free.txt"
if [ $status = 0 ] && cmp -s "$out/limited.txt" "$out/free.txt"; then
  echo "status 0, the same $(stat -c %s "$out/free.txt") bytes as without the limit"
else
  echo "under the limit: status $status, output differs"; exit 1
fi
rm -f "$out/limited.txt" "$out/free.txt"
echo "== instructions per byte (callgrind)"
instructions l16
echo "== each kernel alone (Google Benchmark, median of 3)"
$build/bench/kernel_benchmarks --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null | grep median
echo "== the screen mode beside tmux (bench/screen.sh)"
bash bench/screen.sh --runs "$big_runs"
