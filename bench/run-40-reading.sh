#!/usr/bin/env bash
# The formatted view of a 10 MiB and a 256 MiB one-line reply (progress and
# cancel), and find over 256 MiB; then the formatted view in the window,
# offscreen. $1 is the build dir.
set -euo pipefail
BUILD="${1:-build}"
cmake --build "$BUILD" --target reading_bench >/dev/null
"$BUILD/bench/reading_bench" "${READING_BENCH_MIB:-256}"
if cmake --build "$BUILD" --target reading_window_bench >/dev/null 2>&1; then
  QT_QPA_PLATFORM=offscreen "$BUILD/bench/reading_window_bench" "${READING_BENCH_MIB:-256}"
fi
