#!/usr/bin/env bash
# Times the script virtual machine against Lua 5.4 and Python 3 on the same two programs
# (bench/ksl/: a recursive fib(27) and a 3,000,000-iteration arithmetic loop) and prints the
# ratios. Targets: within 2 times Lua 5.4, and faster than Python 3.
#
#   bench/compare_ksl.sh [BUILD_DIR] [RUNS]   (default build-rel, 7 runs; built when missing)
#
# How it measures, the same way for all three: each interpreter starts, then reads the program
# file, compiles or parses it and runs it to its end, and reports the processor time of that part
# by its own clock (KSL: `ksl_bench --time FILE`, a run to the end, not line by line; Lua:
# os.clock around dofile; Python: time.process_time around compiling and executing the file as
# the main module). Start-up and shutdown are left out for all three, compiling the program is in
# for all three. Processor time rather than wall time, so that a busy machine disturbs it less;
# each figure is the best of RUNS runs.
#
# The peers are named, not looked up on PATH (where a version manager's wrapper or another Lua
# may stand first): /usr/bin/python3 and lua5.4 (KSL_PYTHON and KSL_LUA name others). The script
# prints the path and version of each before the figures and stops when one is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-rel}
runs=${2:-7}
bench="$build/bench/ksl_bench"
if [ ! -x "$bench" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNVALE_BENCH=ON >/dev/null
  cmake --build "$build" --target ksl_bench -j 2 >/dev/null
fi

python=${KSL_PYTHON:-/usr/bin/python3}
lua=${KSL_LUA:-lua5.4}
for interpreter in "$python" "$lua"; do
  if ! command -v "$interpreter" >/dev/null; then
    echo "compare_ksl: $interpreter is not installed" >&2
    exit 2
  fi
done

"$python" - "$bench" "$runs" "$python" "$(command -v "$lua")" <<'PY'
import subprocess, sys

bench, runs, python, lua = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]

def version(command):
    out = subprocess.run(command, capture_output=True, text=True)
    return (out.stdout + out.stderr).strip().splitlines()[0]

print(f"Python 3: {python} ({version([python, '--version'])})")
print(f"Lua 5.4:  {lua} ({version([lua, '-v'])})")

def command(interpreter, path):
    if interpreter == "KSL":
        return [bench, "--time", path]
    if interpreter == "Lua 5.4":
        return [lua, "-e", f"local t = os.clock(); dofile({path!r}); io.write((os.clock() - t) * 1000, '\\n')"]
    return [python, "-c",
            "import time\n"
            "t = time.process_time()\n"
            f"exec(compile(open({path!r}).read(), {path!r}, 'exec'), {{'__name__': '__main__'}})\n"
            "print((time.process_time() - t) * 1000)\n"]

def best_ms(interpreter, path):
    return min(float(subprocess.run(command(interpreter, path), check=True, capture_output=True,
                                    text=True).stdout.split()[-1]) for _ in range(runs))

print(f"{'program':10} {'KSL':>9} {'Lua 5.4':>9} {'Python 3':>9} {'KSL/Lua':>8} {'KSL/Py':>8}")
for name in ("fib", "loop"):
    ksl, lua_ms, py_ms = (best_ms(interpreter, f"bench/ksl/{name}.{suffix}")
                          for interpreter, suffix in (("KSL", "ksl"), ("Lua 5.4", "lua"), ("Python 3", "py")))
    print(f"{name:10} {ksl:7.1f}ms {lua_ms:7.1f}ms {py_ms:7.1f}ms {ksl / lua_ms:8.2f} {ksl / py_ms:8.2f}")
print("targets: KSL/Lua <= 2.0, KSL/Py < 1.0")
PY
