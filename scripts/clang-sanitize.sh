#!/usr/bin/env bash
# Builds everything with clang, AddressSanitizer and UndefinedBehaviorSanitizer (with clang's
# check of the function type at indirect calls) into build/clang and runs every test there, then
# builds the libFuzzer targets as scripts/fuzz.sh does and feeds each one its seeds once.
# Slower than scripts/test.sh and not part of it: run it by hand, e.g. `nice scripts/clang-sanitize.sh`
# (JOBS=N builds with N jobs; extra arguments go to ctest, e.g. -R app_tests).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=${JOBS:-$(nproc)}
build=build/clang
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DTARNVALE_SANITIZE=ON \
  -DTARNVALE_BENCH=OFF \
  -DTARNVALE_BENCH_COMPILE_ONLY=ON \
  -DTARNVALE_UNITY=ON \
  -DCMAKE_OPTIMIZE_DEPENDENCIES=ON >/dev/null
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 "$@" || status=1

# The fuzz targets as scripts/fuzz.sh builds them (same folder, so that it reuses this build).
# -runs=0 runs each seed once and stops; anything libFuzzer writes goes to an empty first folder,
# never into the seeds, and the input a target fails on to build/fuzz/TARGET-crash-...
fuzz=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNVALE_FUZZ=ON -DTARNVALE_SANITIZE=ON >/dev/null
targets=()
for src in fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
cmake --build "$fuzz" -j "$jobs" --target "${targets[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  if ! "$fuzz/fuzz/$target" -runs=0 -artifact_prefix="$fuzz/$target-" "$work/$target" "fuzz/corpus/$target" >"$fuzz/$target.log" 2>&1; then
    echo "fuzz seeds: $target FAILED (its output: $fuzz/$target.log)"
    tail -n 40 "$fuzz/$target.log"
    failed+=("$target")
  fi
done
echo "fuzz seeds: $(( ${#targets[@]} - ${#failed[@]} )) of ${#targets[@]} targets passed"
if [ ${#failed[@]} -gt 0 ]; then status=1; fi
exit $status
