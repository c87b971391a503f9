#!/usr/bin/env bash
# 10,000 exchanges in one process against two demo services, one plain and
# one gzip, taken in turn; open descriptors and resident memory sampled every
# 1,000 exchanges. Fails on a failed exchange, on descriptor growth, or on
# resident memory growing by more than SOAK_RSS_GROWTH_MIB (default 8) after
# the first sample. $1 is the build dir.
#   SOAK_EXCHANGES (default 10000), SOAK_EVERY (default 1000), SOAK_REPLY_BYTES
#   (the user list each service answers with, default 100000 bytes: a few
#   inflate windows a reply)
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
EXCHANGES="${SOAK_EXCHANGES:-10000}"
EVERY="${SOAK_EVERY:-1000}"
GROWTH="${SOAK_RSS_GROWTH_MIB:-8}"
SIZE="${SOAK_REPLY_BYTES:-100000}"

cmake --build "$BUILD" --target tessavo-soak tessavo-demo-service >/dev/null
SOAK="$BUILD/tests/tessavo-soak"
SERVICE="$BUILD/tools/tessavo-demo-service"

work="$(mktemp -d)"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a demo service on a free port (its first line names it); sets URL.
start_service() {
  local name="$1"; shift
  "$SERVICE" --port 0 "$@" >"$work/$name.out" 2>"$work/$name.log" &
  pids+=($!)
  local i
  for i in $(seq 1 100); do
    grep -q 'listening on' "$work/$name.out" 2>/dev/null && break
    kill -0 "${pids[-1]}" 2>/dev/null || { echo "soak: demo service ($name) did not start"; exit 1; }
    sleep 0.1
  done
  local port
  port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/$name.out" | head -1)"
  [ -n "$port" ] || { echo "soak: demo service ($name) named no port"; exit 1; }
  URL="http://127.0.0.1:$port/XML/xml.php"
}

start_service plain --plain --size "$SIZE"; PLAIN_URL="$URL"
start_service gzip --gzip --size "$SIZE"; GZIP_URL="$URL"
echo "soak: $EXCHANGES exchanges, plain $PLAIN_URL and gzip $GZIP_URL in turn"
"$SOAK" "$PLAIN_URL" "$GZIP_URL" "$EXCHANGES" "$EVERY" "$GROWTH"
