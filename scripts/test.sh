#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test. The exit code is the verdict.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# No floor includes one above it (see the README's layout).
python3 scripts/layercheck.py

build=${BUILD_DIR:-build/asan}
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi

# Line tables are all the sanitizers' reports need; the benchmarks are compiled as a check that
# they still build, not linked (a Release build measures them). Sources are compiled in unity
# batches, and a test program's sources need not wait for the libraries it links.
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DTARNVALE_SANITIZE=ON \
  -DTARNVALE_WERROR="$werror" \
  -DTARNVALE_BENCH=OFF \
  -DTARNVALE_BENCH_COMPILE_ONLY=ON \
  -DTARNVALE_UNITY=ON \
  -DCMAKE_OPTIMIZE_DEPENDENCIES=ON >/dev/null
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
