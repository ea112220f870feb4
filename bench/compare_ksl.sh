#!/usr/bin/env bash
# Times the script virtual machine against Lua 5.4 and Python 3 on the same two programs
# (bench/ksl/: a recursive fib(27) and a 3,000,000-iteration arithmetic loop) and prints the
# ratios. Targets: within 2 times Lua 5.4, and faster than Python 3.
#
#   bench/compare_ksl.sh [BUILD_DIR]     (default build-rel; configured and built when missing)
#
# All figures are processor time, so that a busy machine disturbs them less: the interpreters as
# whole processes (user and system time) less their start-up (an empty program), best of several
# runs; the machine by its Google Benchmarks (best repetition), compile excluded.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-rel}
bench="$build/bench/ksl_bench"
if [ ! -x "$bench" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNVALE_BENCH=ON >/dev/null
  cmake --build "$build" --target ksl_bench -j 4 >/dev/null
fi

json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bench" --benchmark_repetitions=3 --benchmark_format=json >"$json" 2>/dev/null

python3 - "$json" <<'PY'
import json, resource, shutil, subprocess, sys

runs = json.load(open(sys.argv[1]))["benchmarks"]

def best_ms(name):
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    return min(r["cpu_time"] * unit[r["time_unit"]] for r in runs
               if r["name"].startswith(name) and r.get("run_type") == "iteration")

def process_ms(command, times=5):
    best = None
    for _ in range(times):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(command, check=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        elapsed = ((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)) * 1000
        best = elapsed if best is None else min(best, elapsed)
    return best

def interpreter_ms(program, empty):
    return max(process_ms(program) - process_ms(empty), 0.001)

lua = shutil.which("lua5.4") or shutil.which("lua")
python = shutil.which("python3")
print(f"{'program':10} {'KSL':>9} {'Lua 5.4':>9} {'Python 3':>9} {'KSL/Lua':>8} {'KSL/Py':>8}")
for name, bench in (("fib", "BM_KslFib27"), ("loop", "BM_KslLoop3M")):
    ksl = best_ms(bench)
    lua_ms = interpreter_ms([lua, f"bench/ksl/{name}.lua"], [lua, "-e", ""]) if lua else float("nan")
    py_ms = interpreter_ms([python, f"bench/ksl/{name}.py"], [python, "-c", ""]) if python else float("nan")
    print(f"{name:10} {ksl:7.1f}ms {lua_ms:7.1f}ms {py_ms:7.1f}ms {ksl / lua_ms:8.2f} {ksl / py_ms:8.2f}")
print("targets: KSL/Lua <= 2.0, KSL/Py < 1.0")
PY
