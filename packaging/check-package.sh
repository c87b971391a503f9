#!/usr/bin/env bash
# The .deb on this machine: installs it with apt-get, runs tessavo-post --help
# from PATH, purges it and checks that none of the paths dpkg listed for it
# remain, apart from directories that other packages own as well.
# Usage: check-package.sh BUILD_DIR (make package-check builds the .deb first).
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
PKG=tessavo-xml-test
fail() { echo "package-check: $*" >&2; exit 1; }

shopt -s nullglob
debs=("$BUILD"/${PKG}_*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one $BUILD/${PKG}_*.deb, found ${#debs[@]}; run make package"
DEB="${debs[0]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

status="$(dpkg-query -W -f='${db:Status-Status}' "$PKG" 2>/dev/null || true)"
[ -z "$status" ] || [ "$status" = not-installed ] \
  || fail "$PKG is already on this machine ($status); purge it first: apt-get purge $PKG"
[ -z "$(type -P tessavo-post || true)" ] \
  || fail "tessavo-post is already on PATH at $(type -P tessavo-post); remove it first (an earlier make install?)"

depends="$(dpkg-deb -f "$DEB" Depends)"
echo "package-check: $(basename "$DEB"), Depends: $depends"
for need in libc6 libstdc++6 zlib1g libssl3 libqt6core6 libqt6widgets6 qt6-qpa-plugins; do
  [[ ", $depends," == *", $need "* || ", $depends," == *", $need,"* ]] || fail "Depends lacks $need"
done

WORK="$(mktemp -d)"
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then $SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$PKG" >/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$DEB" >"$WORK/apt.log" 2>&1 \
  || { cat "$WORK/apt.log" >&2; fail "apt-get install $DEB failed"; }
installed=1
dpkg -L "$PKG" >"$WORK/paths"

hash -r
where="$(type -P tessavo-post || true)"
[ "$where" = /usr/bin/tessavo-post ] || fail "tessavo-post on PATH is '${where}', not /usr/bin/tessavo-post"
tessavo-post --help >"$WORK/help" || fail "tessavo-post --help exited with $?"
[ "$(head -c 19 "$WORK/help")" = "usage: tessavo-post" ] || fail "tessavo-post --help printed: $(head -c 200 "$WORK/help")"
echo "package-check: installed; tessavo-post --help from PATH ($where) exits 0 with its usage"

$SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$PKG" >"$WORK/apt.log" 2>&1 \
  || { cat "$WORK/apt.log" >&2; fail "apt-get purge $PKG failed"; }
installed=0
status="$(dpkg-query -W -f='${db:Status-Status}' "$PKG" 2>/dev/null || true)"
[ -z "$status" ] || [ "$status" = not-installed ] || fail "$PKG is still known to dpkg after purge ($status)"

listed=0 gone=0 shared=0 left=()
while IFS= read -r path; do
  [ "$path" = "/." ] && continue
  listed=$((listed + 1))
  if [ ! -e "$path" ] && [ ! -L "$path" ]; then
    gone=$((gone + 1))
  elif [ -d "$path" ] && [ ! -L "$path" ] && owners="$(dpkg -S "$path" 2>/dev/null)"; then
    shared=$((shared + 1))
  else
    left+=("$path")
  fi
done <"$WORK/paths"
[ ${#left[@]} -eq 0 ] || fail "left after purge: ${left[*]}"
echo "package-check: purged; of $listed paths dpkg listed, $gone are gone and $shared are directories other packages own"
