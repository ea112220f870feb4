#!/usr/bin/env bash
# Builds the programs in a Release build and makes the Debian package from the install rules:
#   bash scripts/package.sh            the package in build/package/dist/
# BUILD_DIR names another build folder to package as it is (it is brought up to date first).
# Install it with `apt install ./build/package/dist/tarnvale_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

if [ -n "${BUILD_DIR:-}" ]; then
  build=$BUILD_DIR
  cmake --build "$build" -j "$(nproc)" --target tarnvale srvpush yarlo-hostd tarnvale_langdef tarnvale_print tarnvale_ftp
else
  build=build/package
  # Installing does not build everything first: only the programs and their modules are needed.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target tarnvale srvpush yarlo-hostd tarnvale_langdef tarnvale_print tarnvale_ftp
fi
out=${PACKAGE_OUT:-$build/dist}
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out"
ls "$out"/*.deb
