#!/usr/bin/env bash
# The history: a 256 MiB reply's gzip body written to the store, the first
# page of 10,000 entries, and two one-line replies compared (2x10 MiB with
# 100 changed values, 2x100 MiB with 1,000), each with its peak memory.
# $1 is the build dir.
set -euo pipefail
BUILD="${1:-build}"
cmake --build "$BUILD" --target history_bench >/dev/null
DIR="$(mktemp -d /tmp/tessavo-history-bench-XXXXXX)"
trap 'rm -rf "$DIR"' EXIT
"$BUILD/bench/history_bench" write "$DIR"
"$BUILD/bench/history_bench" page "$DIR"
"$BUILD/bench/history_bench" diff 10 100
"$BUILD/bench/history_bench" diff "${HISTORY_BENCH_MIB:-100}" 1000
