#!/usr/bin/env bash
# Runs every benchmark script in bench/ against the build in $1.
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
status=0
# The window's benchmarks record their Sends: into a history of their own.
HISTORY_DIR="$(mktemp -d /tmp/tessavo-bench-history-XXXXXX)"
trap 'rm -rf "$HISTORY_DIR"' EXIT
export TESSAVO_HISTORY="$HISTORY_DIR/history.sqlite"
for s in "$ROOT"/bench/run-*.sh; do
  [ -e "$s" ] || continue
  echo "== $(basename "$s" .sh)"
  bash "$s" "$BUILD" || status=1
done
exit $status
