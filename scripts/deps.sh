#!/usr/bin/env bash
# Installs the Debian packages of the stack that are missing, and only those.
set -euo pipefail
PKGS=(g++ cmake make pkg-config zlib1g-dev qt6-base-dev libgtest-dev libgmock-dev
      libbenchmark-dev clang libclang-rt-14-dev xvfb xauth curl
      dpkg-dev file desktop-file-utils appstream man-db librsvg2-bin)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"
