#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test. The exit code is the verdict.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${BUILD_DIR:-build/asan}
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DTARNVALE_SANITIZE=ON \
  -DTARNVALE_WERROR="$werror" \
  -DTARNVALE_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300

# The date tests once more under three time zones: North American summer time, a zone without
# summer time and one south of the equator (POSIX rules: no zone database needed).
for zone in 'EST5EDT,M3.2.0,M11.1.0' 'JST-9' 'AEST-10AEDT,M10.1.0,M4.1.0/3'; do
  echo "Date tests with TZ=$zone"
  TZ=$zone ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300 \
    -R '^(DateTime|COBXTag|CTime[A-Za-z]*)\.'
done
