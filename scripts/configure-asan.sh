#!/usr/bin/env bash
# Configures the sanitizer build that the tests run in: scripts/configure-asan.sh BUILD_DIR
# (warnings are errors when CI=true). scripts/test.sh and scripts/stress-tests.sh share it, so that
# neither builds the other's build again.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/configure-asan.sh BUILD_DIR}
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
