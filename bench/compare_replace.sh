#!/usr/bin/env bash
# Times replace all in a local document (replace_bench: 1,000,000 lines of 80 bytes, one "A" in
# each, replaced by "B", then saved) against `sed -i s/A/B/` on the same file, and prints the
# ratio. Target: within 3 times sed.
#
#   bench/compare_replace.sh [BUILD_DIR]     (default build-rel; configured and built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-rel}
bench="$build/bench/replace_bench"
if [ ! -x "$bench" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNVALE_BENCH=ON >/dev/null
  cmake --build "$build" --target replace_bench -j 4 >/dev/null
fi

file=${REPLACE_BENCH_FILE:-${TMPDIR:-/tmp}/tarnvale-replace.txt}
export REPLACE_BENCH_FILE="$file"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# Makes the file when it is missing, then times the editor (best repetition).
editor_ms=$("$bench" --benchmark_repetitions=3 --benchmark_format=json 2>/dev/null |
  python3 -c 'import json,sys; d=json.load(sys.stdin); print(min(b["real_time"] for b in d["benchmarks"] if b.get("run_type")=="iteration"))')

# sed on a fresh copy each time (best of three).
work="$file.sed"
best=""
for _ in 1 2 3; do
  cp "$file" "$work"
  start=$(date +%s%N)
  sed -i s/A/B/ "$work"
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
rm -f "$work"
python3 - "$editor_ms" "$best" <<'PY'
import sys
editor, sed = float(sys.argv[1]), float(sys.argv[2])
print(f"replace all + save: {editor:.0f} ms; sed -i s/A/B/: {sed:.0f} ms; ratio {editor / max(sed, 1):.2f} (target <= 3)")
PY
