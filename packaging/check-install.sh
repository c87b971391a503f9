#!/usr/bin/env bash
# Installs a build into a scratch DESTDIR and checks the tree: exactly the
# expected files, the tools answer --help, the window program starts
# offscreen and ends with 0 on SIGTERM, the desktop entry and the metainfo
# validate, and the man pages render without a warning.
# Usage: check-install.sh BUILD_DIR DESKTOP_ID WITH_APP(ON|OFF)
set -euo pipefail
BUILD="$1" ID="$2" WITH_APP="${3:-ON}"
case "$WITH_APP" in ON|on|1|TRUE|true|YES|yes) WITH_APP=1 ;; *) WITH_APP=0 ;; esac

SCRATCH="$(mktemp -d)"
APP_PID=""
cleanup() {
  if [ -n "$APP_PID" ]; then kill -KILL "$APP_PID" 2>/dev/null || true; fi
  rm -rf "$SCRATCH"
}
trap cleanup EXIT
fail() { echo "install_tree: $*" >&2; exit 1; }

DESTDIR="$SCRATCH/root" cmake --install "$BUILD" --prefix /usr >"$SCRATCH/install.log" \
  || { cat "$SCRATCH/install.log" >&2; fail "cmake --install failed"; }
ROOT="$SCRATCH/root/usr"

# The tree, file by file: nothing missing and nothing else.
expected=(bin/tessavo-post bin/tessavo-demo-service
          share/man/man1/tessavo-post.1.gz share/man/man1/tessavo-demo-service.1.gz
          share/man/man1/tessavo-xml-test.1.gz)
if [ "$WITH_APP" = 1 ]; then
  expected+=(bin/tessavo-xml-test "share/applications/$ID.desktop" "share/metainfo/$ID.metainfo.xml"
             "share/icons/hicolor/scalable/apps/$ID.svg")
  for s in 16 22 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${s}x${s}/apps/$ID.png"); done
fi
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$ROOT" && find . -type f -o -type l | sed 's|^\./||' | sort) \
  || fail "the installed files differ from the expected ones (< expected, > installed)"

for f in "$ROOT"/bin/*; do [ -x "$f" ] || fail "$f is not executable"; done

for tool in tessavo-post tessavo-demo-service; do
  out="$("$ROOT/bin/$tool" --help 2>"$SCRATCH/err")" || fail "$tool --help exited with $?"
  case "$out" in "usage: $tool"*) ;; *) fail "$tool --help does not start with its usage: ${out:0:80}" ;; esac
  [ ! -s "$SCRATCH/err" ] || fail "$tool --help wrote to standard error: $(head -c 200 "$SCRATCH/err")"
done

for page in "$ROOT"/share/man/man1/*.1.gz; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$SCRATCH/page.txt" 2>"$SCRATCH/err" \
    || fail "man -l $page failed: $(cat "$SCRATCH/err")"
  [ ! -s "$SCRATCH/err" ] || fail "man -l $page warns: $(cat "$SCRATCH/err")"
  name="$(basename "$page" .1.gz)"
  grep -q "^NAME" "$SCRATCH/page.txt" && grep -q "$name" "$SCRATCH/page.txt" || fail "$page renders no NAME for $name"
done

[ "$WITH_APP" = 1 ] || exit 0

out="$(desktop-file-validate "$ROOT/share/applications/$ID.desktop" 2>&1)" || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
out="$(appstreamcli validate --no-net --no-color "$ROOT/share/metainfo/$ID.metainfo.xml" 2>&1)" \
  || fail "appstreamcli validate: $out"

# The window program: alive after a second offscreen, then SIGTERM must close
# it and end it with 0 within 10 s.
QT_QPA_PLATFORM=offscreen TESSAVO_ENDPOINT=http://127.0.0.1:9/XML/xml.php \
  "$ROOT/bin/tessavo-xml-test" >"$SCRATCH/app.log" 2>&1 &
APP_PID=$!
sleep 1
kill -0 "$APP_PID" 2>/dev/null || { wait "$APP_PID" && rc=0 || rc=$?; APP_PID=""; \
  fail "tessavo-xml-test ended on its own with $rc: $(head -c 400 "$SCRATCH/app.log")"; }
kill -TERM "$APP_PID"
for _ in $(seq 100); do
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$APP_PID" 2>/dev/null && fail "tessavo-xml-test still runs 10 s after SIGTERM"
rc=0
wait "$APP_PID" || rc=$?
APP_PID=""
[ "$rc" = 0 ] || fail "tessavo-xml-test ended with $rc after SIGTERM: $(head -c 400 "$SCRATCH/app.log")"
echo "install_tree: ${#expected[@]} files installed and checked"
