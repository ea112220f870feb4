#!/usr/bin/env bash
# Installs every Debian package the build, the tests, fuzzing and benchmarks need.
# Quick when everything is present; refreshes the package lists only when something is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config
  qt6-base-dev libqt6opengl6-dev
  libxerces-c-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev
  clang libclang-rt-14-dev lld
  fonts-dejavu-core
  python3-pyftpdlib
  ripgrep
  lua5.4 python3
  poppler-utils
  xvfb xdotool openbox imagemagick x11-utils
  desktop-file-utils dpkg-dev
  groff-base
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
