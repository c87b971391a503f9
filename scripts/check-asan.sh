#!/usr/bin/env bash
# Builds everything but the window with clang, ASan and UBSan (LeakSanitizer on)
# into build-asan and runs the test suites there. Extra arguments go to ctest.
#   ASAN_BUILD   build directory (default build-asan)
#   ASAN_TARGETS build only these targets (default: all)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
B="${ASAN_BUILD:-$ROOT/build-asan}"
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSAVO_WITH_APP=OFF -DTESSAVO_WITH_BENCH=OFF \
  -DCMAKE_C_FLAGS="$SAN" -DCMAKE_CXX_FLAGS="$SAN" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
targets=()
for t in ${ASAN_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$B" -j "$(nproc)" "${targets[@]}"
cd "$B"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --output-on-failure -j "$(nproc)" --timeout 900 "$@"
