#!/usr/bin/env bash
# Runs one fuzz target with libFuzzer: scripts/fuzz.sh TARGET SECONDS
# (TARGET is the name of fuzz/TARGET.cpp without the extension, e.g. packet_fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET SECONDS}
seconds=${2:-60}
bash scripts/setup.sh
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNVALE_FUZZ=ON -DTARNVALE_SANITIZE=ON >/dev/null
cmake --build "$build" --target "$target"
# The environment the test run gives the programs (scripts/test.sh): the offscreen platform and the
# leak suppressions of allocations the system libraries keep for the life of the process (the font
# library's among them), which are no finding of the target's.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "fuzz/corpus/$target"
"$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 "$work" "fuzz/corpus/$target"
