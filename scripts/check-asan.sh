#!/usr/bin/env bash
# Builds the whole project with clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer and LeakSanitizer into build-asan and runs every ctest test there,
# the window's suites offscreen. Extra arguments go to ctest.
#   ASAN_BUILD    build directory (default build-asan)
#   ASAN_TARGETS  build only these targets (default: all)
#   ASAN_RUN      run this program of the build (a path in it) instead of ctest
# Qt and the other system libraries are not instrumented; no leak report is
# suppressed. The hostile suite's hundreds-of-MiB cases (label hostile-large)
# run as well: they take seconds here too.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
B="${ASAN_BUILD:-$ROOT/build-asan}"
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSAVO_WITH_APP=ON -DTESSAVO_WITH_TESTS=ON -DTESSAVO_WITH_BENCH=OFF \
  -DCMAKE_C_FLAGS="$SAN" -DCMAKE_CXX_FLAGS="$SAN" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
targets=()
for t in ${ASAN_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$B" -j "${JOBS:-$(nproc)}" "${targets[@]}"
cd "$B"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
if [ -n "${ASAN_RUN:-}" ]; then exec "./$ASAN_RUN"; fi
ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 900 "$@"
