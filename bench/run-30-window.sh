#!/usr/bin/env bash
# The window, offscreen: click-to-shown for a 10 MiB gzip reply and its
# pieces, the same for a 10 MiB reply on one line, peak memory for a 100 MiB
# reply, the longest gap between handled events while a reply trickles in
# over 5 s, and what a reply costs above the window's resting size at its
# peak, until the history has written it and with the history off: 200 MB
# plain, shown as received and with LF breaks (goal: at most 1.5x), gzip
# replies of 100 MB in lines and 50 MB on one line (goal: at most 1.3x).
# Then the line-break step and the conversion on their own. (The same
# measured on the real window under Xvfb: run-31-window-x.sh.)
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
# A history of its own when the caller gave none.
if [ -z "${TESSAVO_HISTORY:-}" ]; then
  HISTORY_TMP="$(mktemp -d /tmp/tessavo-window-bench-XXXXXX)"
  export TESSAVO_HISTORY="$HISTORY_TMP/history.sqlite"
fi
for h in on off; do
  "$BENCH" plain-asis 191 "$h"
  "$BENCH" plain-lf 191 "$h"
  "$BENCH" gzip-lines 95 "$h"
  "$BENCH" gzip-oneline 48 "$h"
done
[ -n "${HISTORY_TMP:-}" ] && rm -rf "$HISTORY_TMP"
"$BUILD/bench/pane_text_bench" --benchmark_min_time=0.2 2>/dev/null
