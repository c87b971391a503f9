#!/usr/bin/env bash
# Installs the Debian packages of the stack that are missing, and only those.
#   scripts/deps.sh          install what is missing
#   scripts/deps.sh --list   print the package list (the Makefile keys its stamp on it)
# The sanitizer runtime is the one of the installed clang's major version
# (libclang-rt-14-dev for clang 14), so it is chosen once clang is there.
set -euo pipefail
BASE=(g++ cmake make pkg-config zlib1g-dev libssl-dev qt6-base-dev libgtest-dev libgmock-dev
      libbenchmark-dev libexpat1-dev clang xvfb xauth curl strace
      dpkg-dev file desktop-file-utils appstream man-db librsvg2-bin
      xdotool  # xdotool drives the real window under Xvfb in desktop checks
      libxcb1-dev  # the start-up bench watches the X server for the window's map
      libsqlite3-dev libpugixml-dev libpcre2-dev libxml2-dev qtkeychain-qt6-dev
      qt6-l10n-tools  # lupdate and lrelease: the window's translations
      # references and real peers the tests run against
      python3-lxml libxml2-utils pcre2-utils diffutils python3-xmlschema
      tinyproxy gnome-keyring dbus-daemon chromium php-cli)

sanitizer_runtime() {
  local major
  major="$(clang -dumpversion 2>/dev/null | cut -d. -f1)" || true
  [ -n "$major" ] && echo "libclang-rt-$major-dev"
}

packages() {
  printf '%s\n' "${BASE[@]}"
  sanitizer_runtime || true
}

if [ "${1:-}" = "--list" ]; then
  packages
  exit 0
fi

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "deps: installing ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}"
}

install_missing "${BASE[@]}"
# clang is there now; its runtime follows.
rt="$(sanitizer_runtime)" || { echo "deps: clang has no version" >&2; exit 1; }
install_missing "$rt"
