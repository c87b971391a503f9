#!/usr/bin/env bash
# XPath against `xmllint --xpath` on the same files, in this run: parse plus
# first query of a 10 MiB and a 100 MiB reply, element-dense and
# text-heavy, each ratio printed (targets: at most 0.5x xmllint's time, at
# most 0.8x its peak memory; the best of three runs each). Then the queries
# in process (later queries over 10 MiB, target at most 50 ms; the checks
# over a 1 MiB reply, target at most 5 ms), and what the runner adds per
# request, in process and as tessavo-post --run over 100 request files,
# against the demo service. $1 is the build dir; QUERY_BENCH_MIB changes
# the big replies' size.
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cmake --build "$BUILD" --target query_bench query_probe measure runner_bench tessavo-post tessavo-demo-service >/dev/null
BIG="${QUERY_BENCH_MIB:-100}"
WORK="$(mktemp -d /tmp/tessavo-query-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

# The best (least) of three runs of a command: "seconds peak_kib".
best() {
  local t m bt="" bm=""
  for _ in 1 2 3; do
    read -r t m < <("$BUILD/bench/measure" "$@")
    if [ -z "$bt" ] || awk -v a="$t" -v b="$bt" 'BEGIN { exit !(a < b) }'; then bt=$t; fi
    if [ -z "$bm" ] || [ "$m" -lt "$bm" ]; then bm=$m; fi
  done
  echo "$bt $bm"
}

echo "parse + first query against xmllint --xpath (same file, same run):"
for mib in 10 "$BIG"; do
  for shape in dense text; do
    file="$WORK/$shape-$mib.xml"
    "$BUILD/bench/query_probe" --make "$shape" "$mib" "$file"
    if [ "$shape" = dense ]; then expr="count(//Kullanici/Ad)"; else expr="count(//Metin[contains(., 'hizmetin')])"; fi
    ours="$("$BUILD/bench/query_probe" "$file" "$expr")"
    theirs="$(xmllint --xpath "$expr" "$file")"
    [ "$ours" = "$theirs" ] || { echo "  $shape $mib MiB: the values differ: $ours, xmllint $theirs" >&2; exit 1; }
    read -r ot om < <(best "$BUILD/bench/query_probe" "$file" "$expr")
    read -r xt xm < <(best xmllint --xpath "$expr" "$file")
    awk -v s="$shape" -v mib="$mib" -v ot="$ot" -v om="$om" -v xt="$xt" -v xm="$xm" 'BEGIN {
      printf "  %-5s %4d MiB: %7.0f ms against %7.0f ms = %4.2fx the time (target <= 0.50x); peak %5.0f MiB against %5.0f MiB = %4.2fx (target <= 0.80x)\n",
        s, mib, ot * 1000, xt * 1000, ot / xt, om / 1024, xm / 1024, om / xm }'
  done
  rm -f "$WORK"/*.xml
done

"$BUILD/bench/query_bench" --benchmark_min_time=0.2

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
