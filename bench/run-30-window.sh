#!/usr/bin/env bash
# The window, offscreen: click-to-shown for a 10 MiB gzip reply and its
# pieces, the same for a 10 MiB reply on one line, peak memory for a 100 MiB
# reply, the longest gap between handled events while a reply trickles in
# over 5 s, and what a 200 MB plain reply costs above the window's resting
# size, shown as received and with LF breaks (goal: at most 1.5x). Then the
# line-break step and the conversion on their own.
# $1 is the build dir.
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
cmake --build "$BUILD" --target window_bench pane_text_bench tessavo-demo-service >/dev/null
BENCH="$BUILD/bench/window_bench"
export QT_QPA_PLATFORM=offscreen

. "$(cd "$(dirname "$0")/.." && pwd)/scripts/demo-service.sh"

start_demo_service "$BUILD" gzip-10m --size 10485760
"$BENCH" click "$DEMO_URL"
"$BENCH" singleline 10
start_demo_service "$BUILD" gzip-100m --size 104857600
"$BENCH" peak "$DEMO_URL"
"$BENCH" trickle 5
"$BENCH" plain-asis 191
"$BENCH" plain-lf 191
"$BUILD/bench/pane_text_bench" --benchmark_min_time=0.2 2>/dev/null
