#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan, and runs each for
# FUZZ_SECONDS (default 60) from its seed corpus in fuzz/corpus/<target>,
# in FUZZ_BUILD (default build-fuzz). Each target runs in FUZZ_WORKERS
# processes at once (default: one per core), sharing one corpus; their logs
# are in <build>/logs/<target>/fuzz-<n>.log.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
B="$(mkdir -p "${FUZZ_BUILD:-$ROOT/build-fuzz}" && cd "${FUZZ_BUILD:-$ROOT/build-fuzz}" && pwd)"
SECS="${FUZZ_SECONDS:-60}"
WORKERS="${FUZZ_WORKERS:-$(nproc)}"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSAVO_FUZZ=ON -DTESSAVO_WITH_APP=OFF >/dev/null
cmake --build "$B" -j "${JOBS:-$(nproc)}"
# A 16 MiB quarantine of freed blocks instead of 256: the targets free
# their blocks every run, and recycling a large quarantine cost more than
# half of each run.
export ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
for t in "$B"/fuzz/fuzz_*; do
  [ -x "$t" ] || continue
  name="$(basename "$t")"
  work="$B/corpus/$name"; logs="$B/logs/$name"
  mkdir -p "$work"; rm -rf "$logs"; mkdir -p "$logs"
  seeds=(); [ -d "$ROOT/fuzz/corpus/$name" ] && seeds=("$ROOT/fuzz/corpus/$name")
  echo "== $name for ${SECS}s in $WORKERS processes"
  if ! (cd "$logs" && "$t" -jobs="$WORKERS" -workers="$WORKERS" -max_total_time="$SECS" \
        -print_final_stats=1 -artifact_prefix="$B/$name-" "$work" "${seeds[@]}" >"$logs/main.log" 2>&1); then
    status=1
    for log in "$logs"/fuzz-*.log; do tail -40 "$log"; done
  fi
  for log in "$logs"/fuzz-*.log; do grep -E "DONE" "$log" | tail -1 || true; done
  runs=$(cat "$logs"/fuzz-*.log | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {print s + 0}')
  # The corpus read once, for its coverage as one process sees it.
  cov=$("$t" -runs=0 "$work" 2>&1 | grep -E "INITED" | sed "s/.*INITED //; s/ exec\/s.*//" || true)
  echo "$name: $runs runs in all; the corpus: $cov"
done
exit $status
