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

log="$(mktemp)"
"$SERVICE" --port 0 >"$log" 2>/dev/null &
svc=$!
trap 'kill "$svc" 2>/dev/null || true; wait "$svc" 2>/dev/null || true; rm -f "$log"' EXIT
trap 'exit 130' INT TERM
port=""
for _ in $(seq 1 100); do
  line="$(head -n 1 "$log" 2>/dev/null || true)"
  case "$line" in
    "tessavo-demo-service listening on 127.0.0.1:"*) port="${line##*:}"; break ;;
  esac
  kill -0 "$svc" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { echo "screenshot: the demo service did not start." >&2; exit 1; }

mkdir -p "$ROOT/docs"
TESSAVO_ENDPOINT="http://127.0.0.1:$port/XML/xml.php" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1024x768x24" "$RENDER" "$ROOT/docs/screenshot.png"
echo "screenshot: wrote $ROOT/docs/screenshot.png"
