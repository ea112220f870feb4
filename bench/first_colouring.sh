#!/usr/bin/env bash
# The first colouring pass of a file in a fresh process: bench/syntax_bench's cases that colour
# 100,000 lines of varied COBOL and C (the demo's programs, then generated code with comments
# and literals, every line different) afresh, each run once in a process of its own (so that the pass
# pays for the first touches of its run storage, as the first screens of a newly opened file do),
# the two languages taking turns, RUNS processes each (default 15: a pass takes a few hundredths
# of a second, so that a few seconds in which the machine runs slow do not decide the median).
# Prints every run's MB/s, the median and the load of the machine. Goal: a median of at least
# 200 MB/s.
#
#   bench/first_colouring.sh [BUILD_DIR [RUNS]]   (default build/rel; configured and built when
#                                                  missing)
#
# Pin it to quiet processors, e.g. `taskset -c 2,3 bench/first_colouring.sh`.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/rel}
runs=${2:-15}
bench="$build/bench/syntax_bench"
if [ ! -x "$bench" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNVALE_BENCH=ON >/dev/null
  cmake --build "$build" --target syntax_bench -j 2 >/dev/null
fi

echo "load before: $(uptime)"
declare -A rates
for ((i = 0; i < runs; ++i)); do
  for language in Cobol C; do
    rate=$("$bench" --benchmark_filter="BM_Colour$language/100000/1\$" --benchmark_min_time=0.000001 \
             --benchmark_repetitions=1 2>/dev/null | sed -nE 's/.*bytes_per_second=([0-9.]+)M\/s.*/\1/p')
    if [ -z "$rate" ]; then
      echo "first_colouring: $bench printed no rate for $language" >&2
      exit 1
    fi
    rates[$language]="${rates[$language]:-} $rate"
  done
done
for language in Cobol C; do
  median=$(tr ' ' '\n' <<<"${rates[$language]}" | sed '/^$/d' | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
  printf '%-6s first pass, MB/s:%s   median %s   (goal >= 200)\n' "$language" "${rates[$language]}" "$median"
done
echo "load after:  $(uptime)"
