# Sourced by the exchange benchmarks: builds the clients, checks curl, starts
# the demo service's scratch folder and writes the template request there.
# Expects BUILD and BENCH_NAME; sets POST, TIMER, work, BIG_BYTES and
# HUGE_BYTES, and gives check_same_reply, time_commands, time_against_curl
# and report_against_curl. POST_OPTS holds options for every tessavo-post run.
BIG_BYTES=268435456
HUGE_BYTES=1073741824
POST_OPTS=(--max-size 0)

cmake --build "$BUILD" --target tessavo-post tessavo-demo-service exchange-timer >/dev/null
POST="$BUILD/tools/tessavo-post"
TIMER="$BUILD/bench/exchange-timer"
if ! command -v curl >/dev/null; then
  echo "$BENCH_NAME: curl is not installed (make deps installs it); comparison skipped"
  exit 1
fi

. "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/scripts/demo-service.sh"
work="$DEMO_DIR"

printf '%s\r\n' '<?xml version="1.0" encoding="ISO-8859-9"?>' '<Tessavo>' '  <Oturum>' \
  '    <Eposta>kullanici@tessavo.example</Eposta>' '    <Kullanici>kullaniciadi</Kullanici>' \
  '    <Parola>tuvek</Parola>' '    <KulID></KulID>' '  </Oturum>' \
  '  <Islem>KullaniciListe</Islem>' '</Tessavo>' > "$work/request.xml"

# Both clients must get the same bytes from $URL, $1 of them; the curl command
# line follows $1.
check_same_reply() {
  local size="$1" a b
  shift
  a=$("$POST" "${POST_OPTS[@]}" "$URL" "$work/request.xml" | cksum)
  b=$("$@" -F "XML=<$work/request.xml" "$URL" | cksum)
  [ "$a" = "$b" ] || { echo "$BENCH_NAME: tessavo-post and curl got different replies"; exit 1; }
  [ "${a#* }" = "$size" ] || { echo "$BENCH_NAME: reply is not $size bytes ($a)"; exit 1; }
}

# Times $1 runs of two commands taking turns, the first given up to ":::";
# sets post_best, post_med (seconds) and post_kib (peak resident memory)
# for the first, curl_best, curl_med and curl_kib for the second.
time_commands() {
  local runs="$1"
  shift
  read -r post_best post_med post_kib curl_best curl_med curl_kib < <("$TIMER" "$runs" "$@" | tr '\n' ' '; echo)
}

# Times $1 exchanges of tessavo-post and of the curl command line that follows
# against $URL, as time_commands.
time_against_curl() {
  local runs="$1"
  shift
  time_commands "$runs" "$POST" "${POST_OPTS[@]}" "$URL" "$work/request.xml" ::: \
    "$@" -o /dev/null -F "XML=<$work/request.xml" "$URL"
}

# Prints the last timing of $2 bytes as MB/s of both, the ratio of the best
# runs against the target $3, and the peak memory of both; $1 names the run,
# $4 the peer. With BASE_KIB set, also how far tessavo-post's peak is above
# it, against MEMORY_BOUND_MIB.
report_against_curl() {
  awk -v what="$1" -v b="$2" -v target="$3" -v peer="$4" -v runs="$RUNS" \
      -v pb="$post_best" -v pm="$post_med" -v pk="$post_kib" -v cb="$curl_best" -v cm="$curl_med" -v ck="$curl_kib" \
      -v base="${BASE_KIB:-}" -v bound="${MEMORY_BOUND_MIB:-16}" 'BEGIN {
    printf "%s, best of %d (median):\n", what, runs
    printf "  tessavo-post  %8.1f MB/s  (%7.1f)  peak RSS %6.1f MiB\n", b / pb / 1e6, b / pm / 1e6, pk / 1024
    printf "  %-12s  %8.1f MB/s  (%7.1f)  peak RSS %6.1f MiB\n", peer, b / cb / 1e6, b / cm / 1e6, ck / 1024
    r = cb / pb
    printf "  ratio tessavo-post / %s: %.2f (median %.2f; target >= %.2f) %s\n", peer, r, cm / pm, target, (r >= target ? "ok" : "BELOW TARGET")
    if (base != "") {
      above = (pk - base) / 1024
      printf "  tessavo-post memory: %.1f MiB above its start (bound %d MiB) %s\n", above, bound, (above <= bound ? "ok" : "OVER THE BOUND")
      if (above > bound) exit 1
    }
  }'
}
