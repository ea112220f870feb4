#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test. The exit code is the verdict.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# No floor includes one above it (see the README's layout).
python3 scripts/layercheck.py

build=${BUILD_DIR:-build/asan}
bash scripts/configure-asan.sh "$build"
cmake --build "$build" -j "$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Most tests spend their time starting a process or waiting for a reply: run more at once than
# there are cores.
jobs=$(( $(nproc) * 2 ))
if [ "$jobs" -gt 16 ]; then jobs=16; fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
