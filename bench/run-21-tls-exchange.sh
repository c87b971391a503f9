#!/usr/bin/env bash
# The exchange over https, tessavo-post against curl on loopback in the same
# run, each pair of runs taking turns: plain replies of 256 MiB and 1 GiB
# (best of 5; target >= 0.95x curl's throughput, the service's encryption
# bounding both), with the peak memory of both, and a small exchange with a
# fresh handshake each time (target: no slower than curl).
# Both clients talk to one demo service serving https with a CA made for the
# run, and must get the same protocol and cipher (the service's log says).
# $1 is the build dir. TLS_BENCH_BIG_RUNS / TLS_BENCH_SMALL_RUNS change the
# repetitions.
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
BIG_RUNS="${TLS_BENCH_BIG_RUNS:-5}"
SMALL_RUNS="${TLS_BENCH_SMALL_RUNS:-50}"
BENCH_NAME=tls
. "$(dirname "$0")/exchange-setup.sh"

# The same trust for both: the run's CA beside the system's certificate
# directory, looked up lazily (an SSL_CERT_FILE bundle would be parsed by
# one client and not by the other).
unset SSL_CERT_FILE SSL_CERT_DIR CURL_CA_BUNDLE
SYSTEM_CERTS=/usr/lib/ssl/certs
if command -v openssl >/dev/null; then
  SYSTEM_CERTS="$(openssl version -d | sed 's/^OPENSSLDIR: "\(.*\)"$/\1/')/certs"
fi
CURL=(curl -s --http1.0 --cacert "$work/tls-$$/ca.pem" --capath "$SYSTEM_CERTS")
export TESSAVO_CA_FILE="$work/tls-$$/ca.pem"

# Starts the demo service over https with a plain reply of the given size;
# sets URL and LOG.
start_service() {
  start_demo_service "$BUILD" "tls-$1" --plain --size "$1" --tls-generate "$work/tls-$$"
  URL="$DEMO_URL"
  LOG="$work/tls-$1.log"
  check_same_reply "$1" "${CURL[@]}"
}

# The protocol and cipher every connection of the service used (one line).
negotiated() {
  grep -o ' TLSv[^ ]*' "$LOG" | sort -u | tr -d ' ' | paste -sd, -
}

status=0
RUNS="$BIG_RUNS"
big_cipher=""
for size in "$BIG_BYTES" "$HUGE_BYTES"; do
  label=$([ "$size" = "$BIG_BYTES" ] && echo "256 MiB" || echo "1 GiB")
  start_service "$size"
  time_against_curl "$RUNS" "${CURL[@]}"
  big_cipher="$(negotiated)"
  stop_demo_services
  report_against_curl "https, $label plain reply ($big_cipher)" "$size" 0.95 curl || status=1
done

start_service 2048
time_against_curl "$SMALL_RUNS" "${CURL[@]}"
small_cipher="$(negotiated)"
stop_demo_services
awk -v pb="$post_best" -v pm="$post_med" -v cb="$curl_best" -v cm="$curl_med" -v n="$SMALL_RUNS" \
    -v c="$small_cipher" 'BEGIN {
  printf "https, small exchange with a fresh handshake (%s), median of %d (best):\n", c, n
  printf "  tessavo-post  %7.2f ms  (%6.2f)\n", pm * 1e3, pb * 1e3
  printf "  curl          %7.2f ms  (%6.2f)\n", cm * 1e3, cb * 1e3
  printf "  ratio curl / tessavo-post: %.2f (target >= 1.00)\n", cm / pm
}'
case "$big_cipher$small_cipher" in
  *,*) echo "tls: the clients negotiated different ciphers"; exit 1 ;;
esac
exit $status
