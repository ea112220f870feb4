#!/usr/bin/env bash
# Runs the desktop tests and the end-to-end program on a few cores while busy loops keep those
# same cores busy, as a loaded machine does: a test that waits for a fixed time or races the
# program shows up here. Each run's time and verdict is printed; the exit code is 0 only when
# every run passed. The busy loops end with the script, also on Ctrl+C.
#
#   bash scripts/stress-tests.sh [--cores LIST] [--loops N] [--repeat N] [--e2e-repeat N]
#                                [--only desktop|e2e]
#
#   --cores LIST      the cores everything runs on, as taskset takes them (default 0,1)
#   --loops N         busy loops pinned to those cores (default 6)
#   --repeat N        runs of the desktop tests, one after another (default 5)
#   --e2e-repeat N    runs of the end-to-end program (default 1)
#   --only WHAT       only the desktop tests, or only the end-to-end program
#
# BUILD_DIR names a build to use as it is; without it the sanitizer build build/asan is configured
# as scripts/test.sh does and the programs these tests need are built.
set -euo pipefail
cd "$(dirname "$0")/.."

cores=0,1
loops=6
repeat=5
e2e_repeat=1
only=
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --loops) loops=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --e2e-repeat) e2e_repeat=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "stress-tests: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
case "$only" in ""|desktop|e2e) ;; *) echo "stress-tests: --only takes desktop or e2e" >&2; exit 2 ;; esac
for n in "$loops" "$repeat" "$e2e_repeat"; do
  case "$n" in ''|*[!0-9]*) echo "stress-tests: $n is not a count" >&2; exit 2 ;; esac
done
if ! taskset -c "$cores" true 2>/dev/null; then
  echo "stress-tests: no such cores: $cores" >&2
  exit 2
fi

if [ -n "${BUILD_DIR:-}" ]; then
  build=$BUILD_DIR
  if [ ! -f "$build/CTestTestfile.cmake" ]; then
    echo "stress-tests: $build is no build folder" >&2
    exit 2
  fi
else
  build=build/asan
  bash scripts/setup.sh
  # The same build as scripts/test.sh's, so that neither run builds the other's build again.
  bash scripts/configure-asan.sh "$build"
  cmake --build "$build" -j "$(nproc)" --target tarnvale yarlo-hostd tarnvale-demo e2e_tests
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# A run on other cores beside this one keeps its own logs.
logs=$build/stress/cores-${cores//,/-}
mkdir -p "$logs"

# The busy loops, each pinned to the cores; only these are ended. Each also ends by itself soon
# after this script is gone, however it ended.
busy=()
stop_loops() {
  if [ ${#busy[@]} -gt 0 ]; then
    kill "${busy[@]}" 2>/dev/null || true
    wait "${busy[@]}" 2>/dev/null || true
  fi
  busy=()
}
trap stop_loops EXIT
trap 'stop_loops; exit 130' INT
trap 'stop_loops; exit 143' TERM
for _ in $(seq 1 "$loops"); do
  taskset -c "$cores" sh -c 'while kill -0 '"$$"' 2>/dev/null; do
    i=0; while [ $i -lt 100000 ]; do i=$((i + 1)); done
  done' &
  busy+=($!)
done

# As scripts/test.sh: twice as many tests at once as there are cores (here, the pinned ones).
jobs=$(( $(taskset -c "$cores" nproc) * 2 ))
echo "stress-tests: $build on cores $cores with $loops busy loops"

failed=0
# run NAME LOG CTEST-ARGS...: one run of ctest on the cores; prints its time and verdict.
run() {
  local name=$1 log=$2
  shift 2
  local started=$SECONDS verdict=passed
  if ! taskset -c "$cores" ctest --test-dir "$build" --output-on-failure --timeout 900 "$@" >"$log" 2>&1; then
    verdict=FAILED
    failed=$((failed + 1))
  fi
  echo "stress-tests: $name $verdict in $((SECONDS - started)) s ($(grep -m1 -E 'tests passed' "$log" || echo 'no summary'); $log)"
  if [ "$verdict" = FAILED ]; then
    sed -n '/The following tests FAILED/,$p' "$log"
  fi
}

if [ "$only" != e2e ]; then
  for i in $(seq 1 "$repeat"); do
    run "desktop run $i of $repeat" "$logs/desktop-$i.log" -L desktop
  done
fi
if [ "$only" != desktop ]; then
  for i in $(seq 1 "$e2e_repeat"); do
    run "end-to-end run $i of $e2e_repeat" "$logs/e2e-$i.log" -R '^e2e_tests\.' -j "$jobs"
  done
fi

stop_loops
if [ "$failed" -gt 0 ]; then
  echo "stress-tests: $failed run(s) failed"
  exit 1
fi
echo "stress-tests: every run passed"
