#!/usr/bin/env bash
# Opens the window against the bundled demo service on loopback.
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
if [ ! -x "$BUILD/app/tessavo-xml-test" ]; then
  echo "Built. The window is not part of this build yet."
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "make run needs a desktop: no DISPLAY or WAYLAND_DISPLAY is set."
  echo "The program is built at $BUILD/app/tessavo-xml-test; 'make screenshot' renders it without a desktop."
  exit 1
fi
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
"$BUILD/tools/tessavo-demo-service" --port "$port" &
svc=$!
trap 'kill $svc 2>/dev/null || true; wait $svc 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do (echo >/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break; sleep 0.1; done
TESSAVO_ENDPOINT="http://127.0.0.1:$port/XML/xml.php" "$BUILD/app/tessavo-xml-test"
