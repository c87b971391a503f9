#!/usr/bin/env bash
# tessavo-post against curl on loopback, in the same run: a 256 MiB reply
# (MB/s of both, and the ratio) and a small exchange (template in, 2 KiB out).
# $1 is the build dir. EXCHANGE_BENCH_BIG_RUNS / EXCHANGE_BENCH_SMALL_RUNS
# change the repetitions.
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
BIG_RUNS="${EXCHANGE_BENCH_BIG_RUNS:-5}"
SMALL_RUNS="${EXCHANGE_BENCH_SMALL_RUNS:-50}"
BENCH_NAME=exchange
. "$(dirname "$0")/exchange-setup.sh"

# Starts the demo service with a plain reply of the given size, pre-built in
# memory before it listens; sets URL.
start_service() {
  start_demo_service "$BUILD" "plain-$1" --plain --size "$1"
  URL="$DEMO_URL"
  check_same_reply "$1" curl -s --http1.0
}

start_service "$BIG_BYTES"
time_against_curl "$BIG_RUNS" curl -s --http1.0
stop_demo_services
awk -v b="$BIG_BYTES" -v pb="$post_best" -v pm="$post_med" -v cb="$curl_best" -v cm="$curl_med" \
    -v n="$BIG_RUNS" 'BEGIN {
  printf "256 MiB reply, best of %d (median):\n", n
  printf "  tessavo-post  %8.1f MB/s  (%7.1f)\n", b / pb / 1e6, b / pm / 1e6
  printf "  curl          %8.1f MB/s  (%7.1f)\n", b / cb / 1e6, b / cm / 1e6
  printf "  ratio tessavo-post / curl: %.2f (median %.2f; target >= 0.90)\n", cb / pb, cm / pm
}'

start_service 2048
time_against_curl "$SMALL_RUNS" curl -s --http1.0
stop_demo_services
awk -v pb="$post_best" -v pm="$post_med" -v cb="$curl_best" -v cm="$curl_med" -v n="$SMALL_RUNS" 'BEGIN {
  printf "small exchange (template in, 2 KiB out), median of %d (best):\n", n
  printf "  tessavo-post  %7.2f ms  (%6.2f)\n", pm * 1e3, pb * 1e3
  printf "  curl          %7.2f ms  (%6.2f)\n", cm * 1e3, cb * 1e3
}'
