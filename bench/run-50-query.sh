#!/usr/bin/env bash
# XPath over a 10 MiB and a 100 MiB reply and the parsed tree's memory; then
# what the runner adds per request, in process and as tessavo-post --run over
# 100 request files, against the demo service. $1 is the build dir;
# QUERY_BENCH_MIB changes the big reply's size.
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cmake --build "$BUILD" --target query_bench runner_bench tessavo-post tessavo-demo-service >/dev/null
"$BUILD/bench/query_bench" "${QUERY_BENCH_MIB:-100}"

. "$ROOT/scripts/demo-service.sh"
start_demo_service "$BUILD" runner
"$BUILD/bench/runner_bench" "$DEMO_URL" "$ROOT/examples"

# The whole command: 100 copies of the first example, one process.
folder="$DEMO_DIR/folder"
mkdir -p "$folder"
for i in $(seq -w 1 100); do
  cp "$ROOT/examples/01-kullanici-liste.xml" "$folder/$i.xml"
  cp "$ROOT/examples/01-kullanici-liste.checks" "$folder/$i.checks"
done
start=$(date +%s%N)
"$BUILD/tools/tessavo-post" --run "$folder" --junit "$DEMO_DIR/report.xml" "$DEMO_URL" >"$DEMO_DIR/run.out"
end=$(date +%s%N)
tail -n 1 "$DEMO_DIR/run.out"
awk -v ns=$((end - start)) 'BEGIN { printf "  tessavo-post --run, 100 requests: %.2f ms per request, process start included\n", ns / 1e6 / 100 }'
