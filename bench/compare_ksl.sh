#!/usr/bin/env bash
# Times KSL against Lua 5.4 and Python 3 on the same programs (bench/ksl/: a recursive fib, an
# arithmetic loop, a counted loop with a remainder (KSL's MOD, Lua's and Python's `%`), and a text
# built from pieces) in three ways, and prints each row beside its peers from the same run, with the
# ratio of every round and their range. Each side is written as a user of its language writes it:
# the counted loops are each language's own (REPEAT FOR, `for i = 1, n`, `for i in range`), and the
# text is appended to in KSL, which appends in place, and joined from a list of pieces in Lua
# (table.concat) and Python (str.join), whose strings are copied at every append.
#
# - the machine alone: each interpreter starts, then reads the program file, compiles or parses it
#   and runs it to its end, and reports the processor time of that part by its own clock (KSL:
#   `ksl_bench --time FILE`, a run to the end; Lua: os.clock around dofile; Python:
#   time.process_time around compiling and executing the file as the main module). The programs
#   of bench/ksl/ as they are (fib(27), 3,000,000 turns, 20,000 pieces). Targets: within 1.2 times
#   Lua 5.4, and faster than Python 3.
# - as a person runs a script: the whole program, `tarnvale -n -q -r FILE` on the offscreen
#   platform (the script runs from the idle loop, as Script > Run does), against `lua5.4 FILE`;
#   each side's wall time less the same side's start with an empty program in the same round.
#   The work is made long enough (fib(37), 200,000,000 and 100,000,000 turns, 2,000,000 pieces: a
#   second or more a side on a quick processor for the first three) that a difference of two starts
#   cannot decide the row. Beside it the same runs as whole processes, the start included (the
#   whole `tarnvale -n -q -r FILE` against the whole `lua5.4 FILE`), which is what a person waits
#   for. Target: within 1.5 times Lua 5.4.
# - Script > Run in a running program, the same long programs: the script opened in a program
#   whose main window is already shown and painted, and Script > Run chosen (bench/scriptrun_bench:
#   the program started in its process; each run timed from the command to the script's end, the
#   compile of the text included), less an empty script in the same process; against Lua's figure
#   of the same round in the row above. Target: within 1.5 times Lua 5.4.
#
#   bench/compare_ksl.sh [BUILD_DIR] [RUNS]   (default build/rel, 7 runs; built when missing)
#
# Every round runs each side once, in an order that turns from round to round, so that a busy
# moment of the machine falls on all sides alike, and all on one of the processors the script may
# use (the next one each round), so that a processor that runs slower than another for a while
# (as virtual processors do) slows every side of its rounds alike; each figure is the median of
# its rounds, and the ratio column is the median of the rounds' own ratios with their lowest and
# highest in brackets.
# KSL_LONG_RUNS sets the rounds of the two rows with long work (default 5).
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

XDG_CONFIG_HOME=$home QT_QPA_PLATFORM=offscreen "$python" - "$bench" "$program" "$runs" "$python" "$(command -v "$lua")" "$scriptrun" "$home" "${KSL_LONG_RUNS:-5}" <<'PY'
import os, statistics, subprocess, sys, time

bench, program, runs, python, lua, scriptrun, home, long_runs = (sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4],
                                                                 sys.argv[5], sys.argv[6], sys.argv[7], int(sys.argv[8]))

def version(command):
    out = subprocess.run(command, capture_output=True, text=True)
    return (out.stdout + out.stderr).strip().splitlines()[0]

print(f"Python 3: {python} ({version([python, '--version'])})")
print(f"Lua 5.4:  {lua} ({version([lua, '-v'])})")
print(f"load before: {os.getloadavg()[0]:.1f}; affinity {sorted(os.sched_getaffinity(0))}, one of them a round")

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
    return [lua, path]

processors = sorted(os.sched_getaffinity(0))
round_processor = [processors[0]]

def on_round_processor():
    os.sched_setaffinity(0, {round_processor[0]})

def begin_round(r):
    round_processor[0] = processors[r % len(processors)]

def run_own_clock(command):
    return float(subprocess.run(command, check=True, capture_output=True, text=True,
                                preexec_fn=on_round_processor).stdout.split()[-1])

def run_wall(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, capture_output=True, preexec_fn=on_round_processor)
    return (time.perf_counter() - start) * 1000

def run_menu(path):
    """scriptrun_bench's times (ms) of one Script > Run of the program and of the empty script."""
    out = subprocess.run([scriptrun, "--rounds", "1", empty_ksl, path], capture_output=True, text=True,
                         preexec_fn=on_round_processor)
    if out.returncode != 0:
        sys.exit(f"compare_ksl: scriptrun_bench {path} failed:\n{out.stderr}")
    times = {}
    for line in out.stdout.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[0] == "scriptrun":
            times[os.path.basename(fields[1])] = float(fields[2])
    return times[os.path.basename(path)], times[os.path.basename(empty_ksl)]

sides = ("KSL", "Lua 5.4", "Python 3")
suffix = {"KSL": "ksl", "Lua 5.4": "lua", "Python 3": "py"}
empty_ksl = "bench/ksl/empty.ksl"
names = ("fib", "loop", "mod", "strings")
# The long work of the rows that time whole processes: each number of the program replaced.
longer = {"fib": ("27", "37"), "loop": ("3000000", "200000000"), "mod": ("3000000", "100000000"),
          "strings": ("20000", "2000000")}

def long_file(name, side):
    path = os.path.join(home, f"{name}-long.{suffix[side]}")
    if not os.path.exists(path):
        text = open(f"bench/ksl/{name}.{suffix[side]}").read()
        old, new = longer[name]
        if old not in text:
            sys.exit(f"compare_ksl: bench/ksl/{name}.{suffix[side]} no longer holds {old}")
        with open(path, "w") as out:
            out.write(text.replace(old, new))
    return path

def machine_alone(name):
    own = {s: [] for s in sides}
    for r in range(runs):
        begin_round(r)
        order = sides[r % 3:] + sides[:r % 3]
        for s in order:
            own[s].append(run_own_clock(own_clock(s, f"bench/ksl/{name}.{suffix[s]}")))
    return own

def long_rows(name):
    """Per round: KSL's -r wall less its empty start, Lua's wall less its empty start, each
    whole (the start included), and Script > Run of the program less an empty script."""
    rounds = []
    jobs = ["ksl", "lua", "menu"]
    for r in range(long_runs):
        begin_round(r)
        got = {}
        for job in jobs[r % 3:] + jobs[:r % 3]:
            if job == "menu":
                ms, empty_ms = run_menu(long_file(name, "KSL"))
                got["menu"] = ms - empty_ms
            else:
                side = "KSL" if job == "ksl" else "Lua 5.4"
                start = run_wall(whole(side, empty_ksl if side == "KSL" else "/dev/null"))
                got[job + " whole"] = run_wall(whole(side, long_file(name, side)))
                got[job] = got[job + " whole"] - start
        rounds.append(got)
    return rounds

def spread(ratios):
    return f"{statistics.median(ratios):5.2f} [{min(ratios):.2f}-{max(ratios):.2f}]"

med = statistics.median
alone = {name: machine_alone(name) for name in names}
print()
print(f"the machine alone (processor time by each interpreter's own clock; medians of {runs} rounds)")
print(f"{'program':10} {'KSL':>9} {'Lua 5.4':>9} {'Python 3':>9}   {'KSL/Lua [range]':>19}   {'KSL/Py [range]':>19}")
for name in names:
    own = alone[name]
    kl = [k / l for k, l in zip(own["KSL"], own["Lua 5.4"])]
    kp = [k / p for k, p in zip(own["KSL"], own["Python 3"])]
    print(f"{name:10} {med(own['KSL']):7.1f}ms {med(own['Lua 5.4']):7.1f}ms {med(own['Python 3']):7.1f}ms   "
          f"{spread(kl):>19}   {spread(kp):>19}")
print("targets: KSL/Lua <= 1.2, KSL/Py < 1.0")

long = {name: long_rows(name) for name in names}
print()
print(f"as a person runs it, long work (wall time less the same side's empty start in the same round,")
print(f"then the whole processes, start included: tarnvale -n -q -r FILE against lua5.4 FILE;")
print(f"medians of {long_runs} rounds)")
print(f"{'program':16} {'tarnvale':>10} {'Lua 5.4':>10}   {'KSL/Lua [range]':>19}   "
      f"{'whole tarnvale':>14} {'whole Lua':>10}   {'KSL/Lua [range]':>19}")
for name in names:
    rows = long[name]
    print(f"{name + ' ' + longer[name][1]:16} {med(r['ksl'] for r in rows):8.1f}ms {med(r['lua'] for r in rows):8.1f}ms   "
          f"{spread([r['ksl'] / r['lua'] for r in rows]):>19}   "
          f"{med(r['ksl whole'] for r in rows):12.1f}ms {med(r['lua whole'] for r in rows):8.1f}ms   "
          f"{spread([r['ksl whole'] / r['lua whole'] for r in rows]):>19}")
print("target: KSL/Lua <= 1.5")
print()
print("Script > Run in a running program, long work (the window shown and painted before;")
print("tarnvale: scriptrun_bench, the program less an empty script; Lua: the row above, same round)")
print(f"{'program':16} {'tarnvale':>10} {'Lua 5.4':>10}   {'KSL/Lua [range]':>19}")
for name in names:
    rows = long[name]
    print(f"{name + ' ' + longer[name][1]:16} {med(r['menu'] for r in rows):8.1f}ms {med(r['lua'] for r in rows):8.1f}ms   "
          f"{spread([r['menu'] / r['lua'] for r in rows]):>19}")
print("target: KSL/Lua <= 1.5")
print(f"load after: {os.getloadavg()[0]:.1f}")
PY
