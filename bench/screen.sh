#!/usr/bin/env bash
# The screen mode's speed and memory, beside tmux replaying the same host
# bytes: on the recorded sessions repeated, on generated logs, on a log of
# nothing but line feeds at the largest screen, and on logs that resize the
# screen 4,000 times. Each figure is the median of N runs (5), quorvane and
# tmux taking turns.
#
#     bench/screen.sh [--smoke] [--runs N]
#
# tmux is given the host's side of the log, its Telnet layer stripped
# (bench/host_stream), in a pane of the log's first size, and timed from
# the first byte until a title written after the last one shows; a log that
# resizes the screen is timed for quorvane alone. Logs are cached in
# bench/logs/ (or $QUORVANE_BENCH_DIR). --smoke runs everything once on
# small logs.
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=0 runs=5
while [ $# -gt 0 ]; do
  case $1 in
    --smoke) smoke=1 ;;
    --runs) runs=$2; shift ;;
    *) echo "usage: bench/screen.sh [--smoke] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done
[ $smoke = 1 ] && runs=1
command -v tmux >/dev/null || { echo "bench/screen.sh: tmux is not installed (scripts/install-deps bench installs it)" >&2; exit 1; }
logs=${QUORVANE_BENCH_DIR:-bench/logs}
mkdir -p "$logs"

build=build-release
cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build $build -j --target quorvane host_stream timing_runner >/dev/null
q=$build/quorvane
runner=$build/bench/timing_runner
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# The logs: the recorded sessions one after another until the size; the
# generator's; line feeds at the largest screen; window sizes.
if [ $smoke = 1 ]; then mib=1 lfs=65536 sizes=200; else mib=32 lfs=1048576 sizes=4000; fi
python3 - "$logs" "$mib" "$lfs" "$sizes" tests/data/screen/*.log <<'EOF'
import os, sys
logs, mib, lfs, sizes, sessions = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:]

def naws(cols, rows):
    body = bytearray()
    for b in (cols >> 8, cols & 255, rows >> 8, rows & 255):
        body += bytes([b, b] if b == 255 else [b])
    return b"\xff\xfa\x1f" + bytes(body) + b"\xff\xf0"

def line(marker, data):
    return marker + b"\t" + data.hex().upper().encode() + b"\r\n"

def write(name, make):
    path = os.path.join(logs, name + ".log")
    if not os.path.exists(path):
        with open(path + ".part", "wb") as f:
            f.write(make())
        os.rename(path + ".part", path)

def repeated():
    one = b"".join(open(s, "rb").read() for s in sorted(sessions))
    return one * (mib * 2**20 // len(one) + 1)

write(f"sessions{mib}", repeated)
write(f"lf{lfs}", lambda: line(b">", naws(400, 200)) + line(b"<", b"x") + line(b"<", b"\n" * 16) * (lfs // 16))
write(f"sizes{sizes}", lambda: line(b"<", b"hello") + b"".join(
    line(b">", naws(*((400, 200) if k % 2 == 0 else (80, 24)))) + line(b"<", b"\r\nline %d" % k) for k in range(sizes)))
write(f"fullsizes{sizes}", lambda: line(b"<", b"hello") + b"".join(
    line(b">", naws(*((400, 200) if k % 2 == 0 else (399, 199)))) + line(b"<", b"\r\n" + b"z" * 380 + b"%d" % k)
    for k in range(sizes)))
EOF
gen=generated$((mib * 2))
[ -f "$logs/$gen.log" ] || python3 bench/genlog.py $((mib * 2)) "$logs/$gen.log" >/dev/null

# Seconds tmux takes to replay the host's bytes in a pane of cols x rows.
tmux_time() {  # host cols rows
  local socket=quorvane-bench-$$ fifo=$out/go
  rm -f "$fifo"; mkfifo "$fifo"
  tmux -L $socket -f /dev/null -u start-server \; set -g history-limit 1000000 \; \
    new-session -d -s bench -x "$2" -y "$3" "stty raw -echo; cat '$fifo' >/dev/null; cat '$1'; printf '\\033]2;quorvane-done\\007'; sleep 600"
  sleep 0.5
  local start end
  start=$(date +%s.%N)
  echo > "$fifo"
  until [ "$(tmux -L $socket display -p -t bench '#{pane_title}')" = quorvane-done ]; do sleep 0.005; done
  end=$(date +%s.%N)
  tmux -L $socket kill-server
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f\n", b - a}'
}

# One shape: quorvane's MiB/s of log, seconds and peak memory, and tmux's
# seconds on the same host bytes, when the shape keeps one size.
shape() {  # name label cols rows|-
  local log=$logs/$1.log size t m
  size=$(stat -c %s "$log")
  : > "$out/q"; : > "$out/rss"; : > "$out/t"
  [ "$3" != - ] && $build/bench/host_stream "$log" > "$out/host"
  for _ in $(seq "$runs"); do
    read -r t m < <($runner "$q" "$log" /dev/null /s)
    echo "$t" >> "$out/q"; echo "$m" >> "$out/rss"
    [ "$3" != - ] && tmux_time "$out/host" "$3" "$4" >> "$out/t"
  done
  local tq rss line
  tq=$(median < "$out/q"); rss=$(median < "$out/rss")
  line=$(printf '%-34s %6.1f MiB of log %7.1f MiB/s %7.3fs  rss %5.1f MiB' "$2" \
    "$(awk -v s="$size" 'BEGIN {print s / 1048576}')" "$(awk -v s="$size" -v t="$tq" 'BEGIN {print s / 1048576 / t}')" \
    "$tq" "$(awk -v m="$rss" 'BEGIN {print m / 1024}')")
  if [ "$3" != - ]; then
    local tt; tt=$(median < "$out/t")
    line+=$(printf '  tmux %7.3fs (quorvane x%s as fast)' "$tt" "$(awk -v a="$tt" -v b="$tq" 'BEGIN {printf "%.2f", a / b}')")
  fi
  echo "$line"
}

echo "== the screen mode (/s) beside tmux on the same host bytes (median of $runs)"
shape "sessions$mib" "recorded sessions, repeated" 80 24
shape "$gen" "generated log" 80 24
shape "lf$lfs" "line feeds only, at 400 x 200" 400 200
shape "sizes$sizes" "$sizes window sizes, 400x200 / 80x24" - -
shape "fullsizes$sizes" "$sizes sizes, full rows, 400x200 / 399x199" - -
