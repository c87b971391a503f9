#!/usr/bin/env bash
# Opens the window against the bundled demo service on loopback.
# Usage: scripts/run.sh BUILD_DIR (make run builds first).
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
APP="$BUILD/app/tessavo-xml-test"
SERVICE="$BUILD/tools/tessavo-demo-service"
for f in "$APP" "$SERVICE"; do
  if [ ! -x "$f" ]; then
    echo "run: $f is missing; build first (make run does)." >&2
    exit 1
  fi
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "make run needs a desktop: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  echo "The program is built at $APP; 'make screenshot' renders it without a desktop." >&2
  exit 1
fi

# The service's first line names the port it picked.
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
if [ -z "$port" ]; then
  echo "run: the demo service did not start." >&2
  exit 1
fi
echo "run: demo service on 127.0.0.1:$port; close the window to end."
TESSAVO_ENDPOINT="http://127.0.0.1:$port/XML/xml.php" "$APP"
