#!/usr/bin/env bash
# tessavo-post against curl on loopback, in the same run, each pair of runs
# taking turns: plain replies of 256 MiB and 1 GiB (target >= 1.20x curl's
# throughput), gzip replies of the same sizes inflated (target >= 1.20x
# `curl | gzip -dc`), the peak memory of both beside each other and how far
# tessavo-post's is above its start (the peak of a small exchange; bound
# 16 MiB), and a small exchange (template in, 2 KiB out).
# $1 is the build dir. EXCHANGE_BENCH_BIG_RUNS / EXCHANGE_BENCH_SMALL_RUNS
# change the repetitions.
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
BIG_RUNS="${EXCHANGE_BENCH_BIG_RUNS:-5}"
SMALL_RUNS="${EXCHANGE_BENCH_SMALL_RUNS:-50}"
BENCH_NAME=exchange
. "$(dirname "$0")/exchange-setup.sh"
status=0

# Starts the demo service with a reply of the given size and form (plain or
# gzip), pre-built in memory before it listens; sets URL.
start_service() {
  if [ "$2" = plain ]; then
    start_demo_service "$BUILD" "plain-$1" --plain --size "$1"
    URL="$DEMO_URL"
    check_same_reply "$1" curl -s --http1.0
  else
    start_demo_service "$BUILD" "gzip-$1" --gzip --size "$1"
    URL="$DEMO_URL"
    local a b
    a=$("$POST" "${POST_OPTS[@]}" "$URL" "$work/request.xml" | cksum)
    b=$(curl -s --http1.0 -F "XML=<$work/request.xml" "$URL" | gzip -dc | cksum)
    [ "$a" = "$b" ] || { echo "$BENCH_NAME: tessavo-post and curl | gzip -dc got different replies"; exit 1; }
    [ "${a#* }" = "$1" ] || { echo "$BENCH_NAME: inflated reply is not $1 bytes ($a)"; exit 1; }
  fi
}

start_service 2048 plain
RUNS="$SMALL_RUNS"
time_against_curl "$RUNS" curl -s --http1.0
stop_demo_services
BASE_KIB="$post_kib"
awk -v pb="$post_best" -v pm="$post_med" -v cb="$curl_best" -v cm="$curl_med" -v n="$RUNS" \
    -v pk="$post_kib" -v ck="$curl_kib" 'BEGIN {
  printf "small exchange (template in, 2 KiB out), median of %d (best):\n", n
  printf "  tessavo-post  %7.2f ms  (%6.2f)  peak RSS %5.1f MiB\n", pm * 1e3, pb * 1e3, pk / 1024
  printf "  curl          %7.2f ms  (%6.2f)  peak RSS %5.1f MiB\n", cm * 1e3, cb * 1e3, ck / 1024
  printf "  ratio curl / tessavo-post: %.2f (median)\n", cm / pm
}'

RUNS="$BIG_RUNS"
for size in "$BIG_BYTES" "$HUGE_BYTES"; do
  label=$([ "$size" = "$BIG_BYTES" ] && echo "256 MiB" || echo "1 GiB")
  start_service "$size" plain
  time_against_curl "$RUNS" curl -s --http1.0
  stop_demo_services
  report_against_curl "plain http, $label reply" "$size" 1.20 curl || status=1

  start_service "$size" gzip
  time_commands "$RUNS" "$POST" "${POST_OPTS[@]}" "$URL" "$work/request.xml" ::: \
    bash -c 'curl -s --http1.0 -F "XML=<$1" "$2" | gzip -dc > /dev/null' peer "$work/request.xml" "$URL"
  stop_demo_services
  report_against_curl "gzip reply inflated, $label out" "$size" 1.20 "curl|gzip" || status=1
done
exit $status
