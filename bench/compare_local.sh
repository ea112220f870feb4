#!/usr/bin/env bash
# Times the local file editor against the system tools on the same generated file
# (1,000,000 lines of 80 bytes): indexing against `wc -l`, a literal search over the whole file
# against `grep -c LITERAL`, and prints the ratios. Targets: indexing within 1.5 times `wc -l`, the
# literal search within 2 times `grep -c`.
#
#   bench/compare_local.sh [BUILD_DIR]     (default build-rel; configured and built when missing)
#
# The tools are timed as whole processes (best of several warm runs); the editor is timed by its
# Google Benchmarks (best repetition), so the tools carry their process start-up in their figures.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-rel}
bench="$build/bench/localfile_bench"
if [ ! -x "$bench" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNVALE_BENCH=ON >/dev/null
  cmake --build "$build" --target localfile_bench -j 4 >/dev/null
fi

file=${LOCALFILE_BENCH_FILE:-${TMPDIR:-/tmp}/tarnvale-localfile-compare.txt}
export LOCALFILE_BENCH_FILE="$file"
literal="ZEBRAFISH-LITERAL"

# Generates the file when it is missing (and warms the page cache), then times the editor.
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bench" --benchmark_filter='BM_IndexFile|BM_SearchLiteralForward$' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=false --benchmark_format=json >"$json" 2>/dev/null

python3 - "$json" "$file" "$literal" <<'EOF'
import json, subprocess, sys, time

report, path, literal = sys.argv[1], sys.argv[2], sys.argv[3]
runs = json.load(open(report))["benchmarks"]

def best_ms(name):
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    times = [r["real_time"] * unit[r["time_unit"]] for r in runs
             if r["name"].startswith(name) and r.get("run_type") == "iteration"]
    return min(times)

def tool_ms(command):
    best = None
    for _ in range(7):
        start = time.perf_counter()
        # Output to a pipe: grep stops at the first match when its output is /dev/null.
        subprocess.run(command, stdout=subprocess.PIPE, check=False)
        elapsed = (time.perf_counter() - start) * 1000
        best = elapsed if best is None else min(best, elapsed)
    return best

wc = tool_ms(["wc", "-l", path])
grep = tool_ms(["grep", "-c", literal, path])
index = best_ms("BM_IndexFile")
search = best_ms("BM_SearchLiteralForward")
print(f"file: {path}")
print(f"wc -l              {wc:8.1f} ms")
print(f"index (open)       {index:8.1f} ms   ratio {index / wc:5.2f}  (target <= 1.5)")
print(f"grep -c {literal}  {grep:8.1f} ms")
print(f"literal search     {search:8.1f} ms   ratio {search / grep:5.2f}  (target <= 2.0)")
EOF
