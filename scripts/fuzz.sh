#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan, and runs each for
# FUZZ_SECONDS (default 60) from its seed corpus in fuzz/corpus/<target>,
# in FUZZ_BUILD (default build-fuzz).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
B="$(mkdir -p "${FUZZ_BUILD:-$ROOT/build-fuzz}" && cd "${FUZZ_BUILD:-$ROOT/build-fuzz}" && pwd)"
SECS="${FUZZ_SECONDS:-60}"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSAVO_FUZZ=ON -DTESSAVO_WITH_APP=OFF >/dev/null
cmake --build "$B" -j "${JOBS:-$(nproc)}"
status=0
for t in "$B"/fuzz/fuzz_*; do
  [ -x "$t" ] || continue
  name="$(basename "$t")"
  work="$B/corpus/$name"; mkdir -p "$work"
  seeds=(); [ -d "$ROOT/fuzz/corpus/$name" ] && seeds=("$ROOT/fuzz/corpus/$name")
  echo "== $name for ${SECS}s"
  # A 16 MiB quarantine of freed blocks instead of 256: the targets free
  # their blocks every run, and recycling a large quarantine cost more than
  # half of each run.
  if ! (cd "$B" && ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$t" -max_total_time="$SECS" -print_final_stats=1 -artifact_prefix="$B/$name-" \
        "$work" "${seeds[@]}" 2>"$B/$name.log"); then
    status=1; tail -40 "$B/$name.log"
  fi
  grep -E "DONE|stat::number_of_executed_units|stat::average_exec_per_sec" "$B/$name.log" | tail -3 || true
done
exit $status
