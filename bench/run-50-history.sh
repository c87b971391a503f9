#!/usr/bin/env bash
# The history: a 256 MiB reply's gzip body written to the store, the
# password scrub over such a reply (and one that echoes it), the first
# page of 10,000 entries, and two one-line replies compared (2x10 MiB with
# 100 changed values, 2x100 MiB with 1,000), each with its peak memory.
# $1 is the build dir.
set -euo pipefail
BUILD="${1:-build}"
cmake --build "$BUILD" --target history_bench >/dev/null
DIR="$(mktemp -d /tmp/tessavo-history-bench-XXXXXX)"
trap 'rm -rf "$DIR"' EXIT
"$BUILD/bench/history_bench" write "$DIR"
"$BUILD/bench/history_bench" scrub "$DIR"
"$BUILD/bench/history_bench" page "$DIR"
"$BUILD/bench/history_bench" diff 10 100
"$BUILD/bench/history_bench" diff "${HISTORY_BENCH_MIB:-100}" 1000

# The window's side, offscreen.
if cmake --build "$BUILD" --target history_window_bench tessavo-demo-service >/dev/null 2>&1; then
  export QT_QPA_PLATFORM=offscreen
  "$BUILD/bench/history_window_bench" panel "$DIR"
  "$BUILD/bench/history_window_bench" restore "$DIR"
  "$BUILD/bench/history_window_bench" compare "$DIR"
  . "$(cd "$(dirname "$0")/.." && pwd)/scripts/demo-service.sh"
  start_demo_service "$BUILD" history-10m --size 10485760
  "$BUILD/bench/history_window_bench" click "$DEMO_URL" "$DIR"
fi
