#!/usr/bin/env bash
# 10,000 exchanges in one process against two demo services, one plain and
# one gzip, taken in turn; open descriptors and resident memory sampled every
# 1,000 exchanges. Fails on a failed exchange, on descriptor growth, or on
# resident memory growing by more than SOAK_RSS_GROWTH_MIB (default 8) after
# the first sample. Then (mode "window") 10,000 Sends through the window
# offscreen against the gzip service, with the history on and limited to
# SOAK_HISTORY_ENTRIES (default 100) and an XPath query over the reply pane
# after each; descriptors, resident memory (bound SOAK_WINDOW_RSS_GROWTH_MIB,
# default 16), the store's entries and its file must stay flat once the
# store is at its limit. $1 is the build dir.
#   SOAK_MODE (exchange, window or both; default both)
#   SOAK_EXCHANGES (default 10000; the window's Sends too), SOAK_EVERY
#   (default 1000), SOAK_REPLY_BYTES (the user list each service answers
#   with, default 100000 bytes: a few inflate windows a reply)
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
EXCHANGES="${SOAK_EXCHANGES:-10000}"
EVERY="${SOAK_EVERY:-1000}"
GROWTH="${SOAK_RSS_GROWTH_MIB:-8}"
SIZE="${SOAK_REPLY_BYTES:-100000}"
MODE="${SOAK_MODE:-both}"
ENTRIES="${SOAK_HISTORY_ENTRIES:-100}"
WGROWTH="${SOAK_WINDOW_RSS_GROWTH_MIB:-16}"
case "$MODE" in exchange|window|both) ;; *) echo "soak: SOAK_MODE is exchange, window or both" >&2; exit 2 ;; esac

targets=(tessavo-demo-service)
[ "$MODE" != window ] && targets+=(tessavo-soak)
[ "$MODE" != exchange ] && targets+=(tessavo-window-soak)
cmake --build "$BUILD" $(printf -- '--target %s ' "${targets[@]}") >/dev/null
SOAK="$BUILD/tests/tessavo-soak"

. "$(dirname "$0")/demo-service.sh"

start_demo_service "$BUILD" plain --plain --size "$SIZE"; PLAIN_URL="$DEMO_URL"
start_demo_service "$BUILD" gzip --gzip --size "$SIZE"; GZIP_URL="$DEMO_URL"
status=0
if [ "$MODE" != window ]; then
  echo "soak: $EXCHANGES exchanges, plain $PLAIN_URL and gzip $GZIP_URL in turn"
  "$SOAK" "$PLAIN_URL" "$GZIP_URL" "$EXCHANGES" "$EVERY" "$GROWTH" || status=1
fi
if [ "$MODE" != exchange ]; then
  echo "soak: $EXCHANGES Sends through the window (offscreen) to $GZIP_URL, history limited to $ENTRIES entries"
  QT_QPA_PLATFORM=offscreen "$BUILD/tests/tessavo-window-soak" "$GZIP_URL" "$EXCHANGES" "$EVERY" "$WGROWTH" \
    "$ENTRIES" || status=1
fi
exit $status
