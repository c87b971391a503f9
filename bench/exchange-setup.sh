# Sourced by the exchange benchmarks: builds the clients, checks curl, starts
# the demo service's scratch folder and writes the template request there.
# Expects BUILD and BENCH_NAME; sets POST, TIMER, work and BIG_BYTES.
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
