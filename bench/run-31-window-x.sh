#!/usr/bin/env bash
# The real window under Xvfb, as a person runs it: the peak resident memory
# a reply costs above the resting window (VmHWM, reset once the window
# rests), the history on (its default) and off, for a 200,000,000-byte plain
# reply in 100-byte lines (CR LF and LF; goal at most 1.5x the body) and
# gzip replies (100 MB in lines, 50 MB on one line; goal at most 1.3x the
# inflated body). The Send is a click on the button; the peak is read once
# the entry is written (or the window has been idle a while, history off).
# $1 is the build dir. TESSAVO_BENCH_DISPLAY picks the X display number
# (else Xvfb picks a free one); skipped without Xvfb or xdotool.
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
PY=/usr/bin/python3
for tool in Xvfb xdotool "$PY"; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 0; }
done
cmake --build "$BUILD" --target tessavo-xml-test history_bench >/dev/null
APP="$BUILD/app/tessavo-xml-test"
[ -x "$APP" ] || APP="$(find "$BUILD" -name tessavo-xml-test -type f -perm -u+x | head -n 1)"
WORK="$(mktemp -d /tmp/tessavo-window-x-XXXXXX)"
PIDS=()
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -n "${TESSAVO_BENCH_DISPLAY:-}" ]; then
  DISP="${TESSAVO_BENCH_DISPLAY#:}"
  Xvfb ":$DISP" -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  PIDS+=("$!")
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$DISP" ] && break; sleep 0.05; done
else
  exec 3>"$WORK/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  PIDS+=("$!")
  for _ in $(seq 1 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
  DISP="$(head -n 1 "$WORK/display")"
fi
export DISPLAY=":$DISP" QT_QPA_PLATFORM=xcb
unset http_proxy https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

kib() { awk -v k="$2" '$1 == k {print $2}' "/proc/$1/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# measure NAME FILE BODY_BYTES on|off GOAL
measure() {
  local name="$1" file="$2" body="$3" history="$4" goal="$5"
  local dir="$WORK/$name-$history" port pid win geo x y rest hwm i last now sent=""
  mkdir -p "$dir"
  "$PY" "$ROOT/bench/reply_server.py" serve "$file" >"$dir/server.out" &
  local server=$!
  PIDS+=("$server")
  for _ in $(seq 1 100); do grep -q listening "$dir/server.out" 2>/dev/null && break; sleep 0.05; done
  port="$(sed -n 's/^listening on 127.0.0.1://p' "$dir/server.out")"
  export TESSAVO_HISTORY="$dir/history.sqlite"
  [ "$history" = off ] && "$BUILD/bench/history_bench" switch "$TESSAVO_HISTORY" off
  TESSAVO_ENDPOINT="http://127.0.0.1:$port/XML/xml.php" "$APP" >"$dir/app.log" 2>&1 &
  pid=$!
  PIDS+=("$pid")
  win="$(timeout 20 xdotool search --sync --onlyvisible --name 'Tessavo - XML Api Test' | head -n 1)"
  sleep 1.5
  rest="$(kib "$pid" VmRSS:)"
  echo 5 >"/proc/$pid/clear_refs"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  # The button, centred in the bottom bar.
  xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT - 20))" click 1
  for _ in $(seq 1 1200); do grep -q '^sent' "$dir/server.out" && { sent=1; break; }; sleep 0.05; done
  # Then until the entry is written (history on) and the window has been
  # idle for a second.
  last="$(cpu_ticks "$pid")"
  i=0
  for _ in $(seq 1 600); do
    sleep 0.25
    now="$(cpu_ticks "$pid")"
    if [ "$now" = "$last" ]; then i=$((i + 1)); else i=0; fi
    last="$now"
    [ "$i" -ge 4 ] || continue
    if [ "$history" = on ]; then
      "$PY" -c 'import sqlite3,sys; c=sqlite3.connect("file:"+sys.argv[1]+"?mode=ro",uri=True); sys.exit(0 if c.execute("select count(*) from entries").fetchone()[0] else 1)' \
        "$TESSAVO_HISTORY" 2>/dev/null || continue
    fi
    break
  done
  hwm="$(kib "$pid" VmHWM:)"
  kill "$pid" "$server" 2>/dev/null || true
  wait "$pid" "$server" 2>/dev/null || true
  awk -v n="$name" -v h="$history" -v r="$rest" -v p="$hwm" -v b="$body" -v g="$goal" -v s="$sent" 'BEGIN {
    x = (p - r) * 1024 / b
    printf "%-34s history %-3s: resting %4.0f MiB, peak %5.0f MiB = %.2fx the body above rest (goal <= %.1fx: %s)%s\n",
      n, h, r / 1024, p / 1024, x, g, x <= g ? "ok" : "OVER", s ? "" : " NO REPLY"
  }'
}

RESP="$WORK/replies"
mkdir -p "$RESP"
"$PY" "$ROOT/bench/reply_server.py" make plain-crlf 200000000 "$RESP/plain-crlf.http"
"$PY" "$ROOT/bench/reply_server.py" make plain-lf 200000000 "$RESP/plain-lf.http"
"$PY" "$ROOT/bench/reply_server.py" make gzip-lines 100000000 "$RESP/gzip-lines.http"
"$PY" "$ROOT/bench/reply_server.py" make gzip-oneline 50000000 "$RESP/gzip-oneline.http"
for h in on off; do
  measure "plain 200 MB, CR LF lines" "$RESP/plain-crlf.http" 200000000 "$h" 1.5
  measure "plain 200 MB, LF lines" "$RESP/plain-lf.http" 200000000 "$h" 1.5
  measure "gzip, 100 MB in lines" "$RESP/gzip-lines.http" 100000000 "$h" 1.3
  measure "gzip, 50 MB on one line" "$RESP/gzip-oneline.http" 50000000 "$h" 1.3
done
