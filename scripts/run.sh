#!/usr/bin/env bash
# Opens the window against the bundled demo service on loopback.
# Usage: scripts/run.sh BUILD_DIR [--tls] (make run and make run-tls build first).
# With --tls the service serves https with a CA and certificate made for the
# run, and the window trusts that CA through TESSAVO_CA_FILE.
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

. "$(dirname "$0")/demo-service.sh"
if [ "${2:-}" = "--tls" ]; then
  start_demo_service "$BUILD" run --tls-generate "$DEMO_DIR/tls"
  export TESSAVO_CA_FILE="$DEMO_DIR/tls/ca.pem"
else
  start_demo_service "$BUILD" run
fi
echo "run: demo service at $DEMO_URL; close the window to end."
TESSAVO_ENDPOINT="$DEMO_URL" "$APP"
