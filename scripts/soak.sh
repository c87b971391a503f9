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
# store is at its limit. Then (mode "history") the window offscreen with its
# history panel open records SOAK_HISTORY_SENDS Sends (default 1000) while
# two tessavo-post --history writers record SOAK_HISTORY_EACH exchanges
# each (default 1000) into the same store: none may be lost, and the
# window's descriptors (/proc/PID/fd, looked at from here as it runs) may
# never show a file of the store "(deleted)". $1 is the build dir.
#   SOAK_MODE (exchange, window, history; both: exchange and window; all:
#   the three, the default)
#   SOAK_EXCHANGES (default 10000; the window's Sends too), SOAK_EVERY
#   (default 1000), SOAK_REPLY_BYTES (the user list each service answers
#   with, default 100000 bytes: a few inflate windows a reply)
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
EXCHANGES="${SOAK_EXCHANGES:-10000}"
EVERY="${SOAK_EVERY:-1000}"
GROWTH="${SOAK_RSS_GROWTH_MIB:-8}"
SIZE="${SOAK_REPLY_BYTES:-100000}"
MODE="${SOAK_MODE:-all}"
ENTRIES="${SOAK_HISTORY_ENTRIES:-100}"
WGROWTH="${SOAK_WINDOW_RSS_GROWTH_MIB:-16}"
HSENDS="${SOAK_HISTORY_SENDS:-1000}"
HEACH="${SOAK_HISTORY_EACH:-1000}"
case "$MODE" in
  exchange) RUN_EXCHANGE=1 RUN_WINDOW=0 RUN_HISTORY=0 ;;
  window) RUN_EXCHANGE=0 RUN_WINDOW=1 RUN_HISTORY=0 ;;
  history) RUN_EXCHANGE=0 RUN_WINDOW=0 RUN_HISTORY=1 ;;
  both) RUN_EXCHANGE=1 RUN_WINDOW=1 RUN_HISTORY=0 ;;
  all) RUN_EXCHANGE=1 RUN_WINDOW=1 RUN_HISTORY=1 ;;
  *) echo "soak: SOAK_MODE is exchange, window, history, both or all" >&2; exit 2 ;;
esac

targets=(tessavo-demo-service)
[ "$RUN_EXCHANGE" = 1 ] && targets+=(tessavo-soak)
[ "$RUN_WINDOW" = 1 ] && targets+=(tessavo-window-soak)
[ "$RUN_HISTORY" = 1 ] && targets+=(tessavo-history-soak tessavo-post)
cmake --build "$BUILD" $(printf -- '--target %s ' "${targets[@]}") >/dev/null
SOAK="$BUILD/tests/tessavo-soak"

. "$(dirname "$0")/demo-service.sh"

start_demo_service "$BUILD" plain --plain --size "$SIZE"; PLAIN_URL="$DEMO_URL"
start_demo_service "$BUILD" gzip --gzip --size "$SIZE"; GZIP_URL="$DEMO_URL"
status=0
if [ "$RUN_EXCHANGE" = 1 ]; then
  echo "soak: $EXCHANGES exchanges, plain $PLAIN_URL and gzip $GZIP_URL in turn"
  "$SOAK" "$PLAIN_URL" "$GZIP_URL" "$EXCHANGES" "$EVERY" "$GROWTH" || status=1
fi
if [ "$RUN_WINDOW" = 1 ]; then
  echo "soak: $EXCHANGES Sends through the window (offscreen) to $GZIP_URL, history limited to $ENTRIES entries"
  QT_QPA_PLATFORM=offscreen "$BUILD/tests/tessavo-window-soak" "$GZIP_URL" "$EXCHANGES" "$EVERY" "$WGROWTH" \
    "$ENTRIES" || status=1
fi
if [ "$RUN_HISTORY" = 1 ]; then
  echo "soak: the window (offscreen, history panel open) records $HSENDS Sends to $GZIP_URL beside two tessavo-post --history writers of $HEACH each"
  QT_QPA_PLATFORM=offscreen "$BUILD/tests/tessavo-history-soak" "$GZIP_URL" "$BUILD/tools/tessavo-post" \
    "$HSENDS" "$HEACH" 100 &
  soak_pid=$!
  # The window's descriptors from outside, as it runs: a store file unlinked
  # under it shows as "(deleted)".
  deleted=0 looks=0
  while kill -0 "$soak_pid" 2>/dev/null; do
    if ls -l "/proc/$soak_pid/fd" 2>/dev/null | grep -q 'history\.sqlite.* (deleted)'; then
      deleted=$((deleted + 1))
    fi
    looks=$((looks + 1))
    sleep 0.2
  done
  wait "$soak_pid" || status=1
  echo "soak: the window's descriptors looked at $looks times from outside; a store file deleted under it $deleted times"
  [ "$deleted" = 0 ] || status=1
fi
exit $status
