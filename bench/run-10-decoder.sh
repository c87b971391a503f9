#!/usr/bin/env bash
# Decoder throughput against plain inflate(), per container; $1 is the build dir.
set -euo pipefail
BUILD="${1:-build}"
cmake --build "$BUILD" --target decoder_bench >/dev/null
"$BUILD/bench/decoder_bench" "${DECODER_BENCH_MIB:-64}" "${DECODER_BENCH_REPS:-9}"
