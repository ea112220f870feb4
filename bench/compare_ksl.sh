#!/usr/bin/env bash
# Times KSL against Lua 5.4 and Python 3 on the same programs (bench/ksl/: a recursive fib(27), a
# 3,000,000-iteration arithmetic loop, a 3,000,000-iteration WHILE loop with MOD, and a text built
# from 20,000 appends) in three ways, and prints the ratios:
#
# - the machine alone: each interpreter starts, then reads the program file, compiles or parses it
#   and runs it to its end, and reports the processor time of that part by its own clock (KSL:
#   `ksl_bench --time FILE`, a run to the end; Lua: os.clock around dofile; Python:
#   time.process_time around compiling and executing the file as the main module). Targets: within
#   1.2 times Lua 5.4, and faster than Python 3.
# - as a person runs a script: the whole program, `tarnvale -n -q -r FILE` on the offscreen
#   platform (the script runs from the idle loop, as Script > Run does), against `lua5.4 FILE` and
#   `python3 FILE`; each side's wall time less the same side's start with an empty program. Target:
#   within 1.5 times Lua 5.4.
# - Script > Run in a running program: the script opened in a program whose main window is already
#   shown and painted, and Script > Run chosen (bench/scriptrun_bench: the program started in its
#   process; each run timed from the command to the script's end, the compile of the text
#   included); tarnvale's figure is its median for the program less its median for an empty
#   script, the peers' are those of the row above. The row above charges a script that runs longer
#   than one idle slice (16 ms) with the main window's first paint (fonts, glyphs, tool bar: some
#   10 to 15 ms), which comes in the middle of such a script while the empty script quits before
#   any paint; a person who runs a script from the menu of a painted window never waits for it.
#   Target: within 1.5 times Lua 5.4.
#
#   bench/compare_ksl.sh [BUILD_DIR] [RUNS]   (default build/rel, 7 runs; built when missing)
#
# Every round runs each side once, in an order that turns from round to round, so that a busy
# moment of the machine falls on all sides alike; each figure is the median of its rounds.
#
# The peers are named, not looked up on PATH (where a version manager's wrapper or another Lua
# may stand first): /usr/bin/python3 and lua5.4 (KSL_PYTHON and KSL_LUA name others). The script
# prints the path and version of each before the figures and stops when one is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/rel}
runs=${2:-7}
bench="$build/bench/ksl_bench"
program="$build/core/tarnvale"
scriptrun="$build/bench/scriptrun_bench"
if [ ! -x "$bench" ] || [ ! -x "$program" ] || [ ! -x "$scriptrun" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNVALE_BENCH=ON >/dev/null
  cmake --build "$build" --target ksl_bench tarnvale scriptrun_bench -j 2 >/dev/null
fi

python=${KSL_PYTHON:-/usr/bin/python3}
lua=${KSL_LUA:-lua5.4}
for interpreter in "$python" "$lua"; do
  if ! command -v "$interpreter" >/dev/null; then
    echo "compare_ksl: $interpreter is not installed" >&2
    exit 2
  fi
done

home=$(mktemp -d "${TMPDIR:-/tmp}/compare-ksl.XXXXXX")
trap 'rm -rf "$home"' EXIT
# The program's own settings: no tip of the day waiting for a user.
mkdir -p "$home/yarlo"
printf '[Tip]\nStartUp=1\n' >"$home/yarlo/ZUBO.INI"

XDG_CONFIG_HOME=$home QT_QPA_PLATFORM=offscreen "$python" - "$bench" "$program" "$runs" "$python" "$(command -v "$lua")" "$scriptrun" <<'PY'
import os, statistics, subprocess, sys, time

bench, program, runs, python, lua, scriptrun = (sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4],
                                                sys.argv[5], sys.argv[6])
# Script > Run rounds in one start of scriptrun_bench (each a median of its own).
menu_rounds = 3

def version(command):
    out = subprocess.run(command, capture_output=True, text=True)
    return (out.stdout + out.stderr).strip().splitlines()[0]

print(f"Python 3: {python} ({version([python, '--version'])})")
print(f"Lua 5.4:  {lua} ({version([lua, '-v'])})")

def own_clock(side, path):
    if side == "KSL":
        return [bench, "--time", path]
    if side == "Lua 5.4":
        return [lua, "-e", f"local t = os.clock(); dofile({path!r}); io.write((os.clock() - t) * 1000, '\\n')"]
    return [python, "-c",
            "import time\n"
            "t = time.process_time()\n"
            f"exec(compile(open({path!r}).read(), {path!r}, 'exec'), {{'__name__': '__main__'}})\n"
            "print((time.process_time() - t) * 1000)\n"]

def whole(side, path):
    if side == "KSL":
        return [program, "-n", "-q", "-r", path]
    return [lua if side == "Lua 5.4" else python, path]

def run_own_clock(command):
    return float(subprocess.run(command, check=True, capture_output=True, text=True).stdout.split()[-1])

def run_wall(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, capture_output=True)
    return (time.perf_counter() - start) * 1000

def run_menu(path):
    """scriptrun_bench's medians (ms) of Script > Run for the program and for the empty script."""
    out = subprocess.run([scriptrun, "--rounds", str(menu_rounds), empty["KSL"], path],
                         capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"compare_ksl: scriptrun_bench {path} failed:\n{out.stderr}")
    medians = {}
    for line in out.stdout.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[0] == "scriptrun":
            medians[os.path.basename(fields[1])] = float(fields[2])
    return medians[os.path.basename(path)], medians[os.path.basename(empty["KSL"])]

sides = ("KSL", "Lua 5.4", "Python 3")
suffix = {"KSL": "ksl", "Lua 5.4": "lua", "Python 3": "py"}
empty = {"KSL": "bench/ksl/empty.ksl", "Lua 5.4": "/dev/null", "Python 3": "/dev/null"}

def interleaved(name):
    """Median of each measure over the rounds: own clock, wall time less an empty start, and
    Script > Run less an empty script's."""
    own = {s: [] for s in sides}
    wall = {s: [] for s in sides}
    start = {s: [] for s in sides}
    menu, menu_empty = [], []
    jobs = [(kind, s) for s in sides for kind in ("own", "wall", "start")] + [("menu", "KSL")]
    for r in range(runs):
        turn = r % len(jobs)
        for kind, s in jobs[turn:] + jobs[:turn]:
            path = f"bench/ksl/{name}.{suffix[s]}"
            if kind == "own":
                own[s].append(run_own_clock(own_clock(s, path)))
            elif kind == "wall":
                wall[s].append(run_wall(whole(s, path)))
            elif kind == "menu":
                ms, empty_ms = run_menu(path)
                menu.append(ms)
                menu_empty.append(empty_ms)
            else:
                start[s].append(run_wall(whole(s, empty[s])))
    med = statistics.median
    return ({s: med(own[s]) for s in sides},
            {s: max(med(wall[s]) - med(start[s]), 0.01) for s in sides},
            max(med(menu) - med(menu_empty), 0.01))

rows = [(name, *interleaved(name)) for name in ("fib", "loop", "mod", "strings")]
print()
print("the machine alone (processor time by each interpreter's own clock)")
print(f"{'program':10} {'KSL':>9} {'Lua 5.4':>9} {'Python 3':>9} {'KSL/Lua':>8} {'KSL/Py':>8}")
for name, own, _, _ in rows:
    k, l, p = own["KSL"], own["Lua 5.4"], own["Python 3"]
    print(f"{name:10} {k:7.1f}ms {l:7.1f}ms {p:7.1f}ms {k / l:8.2f} {k / p:8.2f}")
print("targets: KSL/Lua <= 1.2, KSL/Py < 1.0")
print()
print("as a person runs it (wall time less the same side's start with an empty program;")
print("KSL: tarnvale -n -q -r FILE)")
print(f"{'program':10} {'tarnvale':>9} {'Lua 5.4':>9} {'Python 3':>9} {'KSL/Lua':>8} {'KSL/Py':>8}")
for name, _, wall, _ in rows:
    k, l, p = wall["KSL"], wall["Lua 5.4"], wall["Python 3"]
    print(f"{name:10} {k:7.1f}ms {l:7.1f}ms {p:7.1f}ms {k / l:8.2f} {k / p:8.2f}")
print("target: KSL/Lua <= 1.5")
print()
print("Script > Run in a running program (the window shown and painted before;")
print("tarnvale: scriptrun_bench, the program less an empty script; the peers as above)")
print(f"{'program':10} {'tarnvale':>9} {'Lua 5.4':>9} {'Python 3':>9} {'KSL/Lua':>8} {'KSL/Py':>8}")
for name, _, wall, k in rows:
    l, p = wall["Lua 5.4"], wall["Python 3"]
    print(f"{name:10} {k:7.1f}ms {l:7.1f}ms {p:7.1f}ms {k / l:8.2f} {k / p:8.2f}")
print("target: KSL/Lua <= 1.5")
PY
