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

. "$(dirname "$0")/demo-service.sh"

start_demo_service "$BUILD" plain --plain --size "$SIZE"; PLAIN_URL="$DEMO_URL"
start_demo_service "$BUILD" gzip --gzip --size "$SIZE"; GZIP_URL="$DEMO_URL"
echo "soak: $EXCHANGES exchanges, plain $PLAIN_URL and gzip $GZIP_URL in turn"
"$SOAK" "$PLAIN_URL" "$GZIP_URL" "$EXCHANGES" "$EVERY" "$GROWTH"
