# Sourced by the exchange benchmarks: builds the clients, checks curl, starts
# the demo service's scratch folder and writes the template request there.
# Expects BUILD and BENCH_NAME; sets POST, TIMER, work and BIG_BYTES, and
# gives check_same_reply and time_against_curl.
BIG_BYTES=268435456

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
  a=$("$POST" "$URL" "$work/request.xml" | cksum)
  b=$("$@" -F "XML=<$work/request.xml" "$URL" | cksum)
  [ "$a" = "$b" ] || { echo "$BENCH_NAME: tessavo-post and curl got different replies"; exit 1; }
  [ "${a#* }" = "$size" ] || { echo "$BENCH_NAME: reply is not $size bytes ($a)"; exit 1; }
}

# Times $1 exchanges of tessavo-post and of the curl command line that follows
# against $URL; sets post_best, post_med, curl_best and curl_med (seconds).
time_against_curl() {
  local runs="$1"
  shift
  read -r post_best post_med curl_best curl_med < <("$TIMER" "$runs" \
    "$POST" "$URL" "$work/request.xml" ::: \
    "$@" -o /dev/null -F "XML=<$work/request.xml" "$URL" | tr '\n' ' '; echo)
}
