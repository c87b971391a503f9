#!/usr/bin/env bash
# Renders the window after a Send against the demo service, under Xvfb, to
# docs/screenshot.png. Usage: scripts/screenshot.sh BUILD_DIR
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
RENDER="$BUILD/tests/render_window"
SERVICE="$BUILD/tools/tessavo-demo-service"
for f in "$RENDER" "$SERVICE"; do
  if [ ! -x "$f" ]; then
    echo "screenshot: $f is missing; build first (make screenshot does)." >&2
    exit 1
  fi
done
command -v xvfb-run >/dev/null || { echo "screenshot: xvfb-run is missing (make deps installs it)." >&2; exit 1; }

. "$ROOT/scripts/demo-service.sh"
start_demo_service "$BUILD" screenshot

mkdir -p "$ROOT/docs"
# The rendered Sends go into a history of their own, not the user's.
export TESSAVO_HISTORY="$DEMO_DIR/history.sqlite"
TESSAVO_ENDPOINT="$DEMO_URL" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1024x768x24" "$RENDER" "$ROOT/docs/screenshot.png"
echo "screenshot: wrote $ROOT/docs/screenshot.png"
if [ -x "$BUILD/tests/render_xpath" ]; then
  TESSAVO_ENDPOINT="$DEMO_URL" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1024x768x24" "$BUILD/tests/render_xpath" "$ROOT/docs/xpath.png"
  echo "screenshot: wrote $ROOT/docs/xpath.png"
fi
if [ -x "$BUILD/tests/render_formatted" ]; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$BUILD/tests/render_formatted" "$ROOT/docs/formatted.png"
  echo "screenshot: wrote $ROOT/docs/formatted.png"
fi
