#!/usr/bin/env bash
# The window, offscreen: click-to-shown for a 10 MiB gzip reply and its
# pieces, the same for a 10 MiB reply on one line, peak memory for a 100 MiB
# reply, and the longest gap between handled events while a reply trickles
# in over 5 s. Then the line-break step and the conversion on their own.
# $1 is the build dir.
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
cmake --build "$BUILD" --target window_bench pane_text_bench tessavo-demo-service >/dev/null
BENCH="$BUILD/bench/window_bench"
SERVICE="$BUILD/tools/tessavo-demo-service"
export QT_QPA_PLATFORM=offscreen

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts the demo service with the given options; sets $port.
start_service() {
  local log="$work/svc${#pids[@]}"
  "$SERVICE" --port 0 "$@" >"$log" 2>/dev/null &
  pids+=("$!")
  port=""
  for _ in $(seq 1 100); do
    local line
    line="$(head -n 1 "$log" 2>/dev/null || true)"
    case "$line" in
      "tessavo-demo-service listening on 127.0.0.1:"*) port="${line##*:}"; return 0 ;;
    esac
    sleep 0.1
  done
  echo "window: the demo service did not start" >&2
  exit 1
}

start_service --size 10485760
"$BENCH" click "http://127.0.0.1:$port/XML/xml.php"
"$BENCH" singleline 10
start_service --size 104857600
"$BENCH" peak "http://127.0.0.1:$port/XML/xml.php"
"$BENCH" trickle 5
"$BUILD/bench/pane_text_bench" --benchmark_min_time=0.2 2>/dev/null
