#!/usr/bin/env bash
# Start-up under Xvfb: from exec to the window mapped, the program against a
# bare Qt 6 Widgets window of the same size (bench/startup/bare_window.cpp),
# both timed the same way by bench/startup/map_watch.cpp (the root window's
# MapNotify), in turn, 25 runs each; prints the medians and their ratio
# (goal: at most 1.5x). Twice: against an empty window, and against one that
# shows a label (loading the font configuration and a font, which an empty
# window never does and any window with a word in it must). $1 is the build
# dir.
# TESSAVO_BENCH_DISPLAY picks the X display number (else Xvfb picks a free
# one); skipped without Xvfb or xcb's headers.
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
command -v Xvfb >/dev/null || { echo "skipped: Xvfb is missing"; exit 0; }
cmake --build "$BUILD" --target tessavo-xml-test bare_window >/dev/null
if ! cmake --build "$BUILD" --target map_watch >/dev/null 2>&1; then
  echo "skipped: map_watch was not built (xcb's headers are missing)"
  exit 0
fi
APP="$BUILD/app/tessavo-xml-test"
WORK="$(mktemp -d /tmp/tessavo-startup-XXXXXX)"
XVFB=""
cleanup() {
  [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null && wait "$XVFB" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
if [ -n "${TESSAVO_BENCH_DISPLAY:-}" ]; then
  DISP="${TESSAVO_BENCH_DISPLAY#:}"
  Xvfb ":$DISP" -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XVFB=$!
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$DISP" ] && break; sleep 0.05; done
else
  exec 3>"$WORK/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XVFB=$!
  for _ in $(seq 1 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
  DISP="$(head -n 1 "$WORK/display")"
fi
mkdir -m 700 "$WORK/runtime"
# The program as a user starts it, with a history of its own and an
# endpoint that is never asked.
for bare in "" --text; do
  env DISPLAY=":$DISP" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$WORK/runtime" \
    TESSAVO_HISTORY="$WORK/history.sqlite" TESSAVO_ENDPOINT=http://127.0.0.1:9/XML/xml.php \
    "$BUILD/bench/map_watch" "${STARTUP_RUNS:-25}" "$BUILD/bench/bare_window" $bare -- "$APP"
done
