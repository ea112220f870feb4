#!/usr/bin/env bash
# Times what a person waits for when the program starts, beside the least a peer does:
#
#  - start-up to an idle main window, twice: `tarnvale -n` with a script that quits, and a plain
#    start as a person starts it (autoload scripts and language definitions loaded, the definitions
#    from the compiled cache the first, uncounted start wrote), both on the offscreen platform with
#    a fresh settings folder made once for the run, each beside bench/startup/
#    minimal_window.cpp, a Qt main window with a menu bar, a plain-text editor and a status bar
#    that quits when its event loop is first idle. Whole processes, wall and CPU (user + system of
#    the process and its threads). Goal: ours <= 1.1 x the peer. Neither side paints before it
#    quits; both load the font database once. The peer's menu bar also scans Qt's image plugins
#    for the icon of its overflow button; ours makes those icons only when the buttons show
#    (platform/ui/styleicons.h), so with a window that fits it scans none.
#  - the first open of a local file in a fresh process (1,000,000 and 10,000,000 lines of 80
#    bytes unless other counts are given): bench/startup/firstopen.cpp opens the file once in a
#    new process and reports the open alone; `wc -l` on the same file as a process, less `wc -l`
#    on an empty file run just before it (the start-up of either side is left out). Goal: <= 1.2 x.
#
#   bench/compare_startup.sh [BUILD_DIR [LINES...]]   (default build/rel; configured and built
#                                                      when missing)
#
# The two sides of each row run in turn, round after round (COMPARE_ROUNDS, default 15), their
# order swapped every round, and the medians are compared: each side's median is the mean of its
# median when it ran first in a round and its median when it ran second. (On some machines the
# process started first in a round runs a fourth slower than the one after it, whichever it is;
# one median over both places would then fall on the slow or the fast runs at random, a side
# that ran first one time more landing on the slow ones.) The load of the machine (`uptime`) is
# printed before and after. Pin the run to quiet processors, e.g. `taskset -c 6,7 bench/...`.
# With STARTUP_INSTRUCTIONS=1 and valgrind installed, the instructions of one start-up of each side
# are counted too (callgrind; goal <= 1.2 x). FIRST_OPEN=0 leaves out the first-open rows.
#
# The files are the script's own (in TMPDIR, one per line count), made when missing and never
# overwritten; the page cache is warmed before the rounds.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/rel}
shift || true
counts=("$@")
if [ ${#counts[@]} -eq 0 ]; then counts=(1000000 10000000); fi
rounds=${COMPARE_ROUNDS:-15}

if [ ! -x "$build/core/tarnvale" ] || [ ! -x "$build/bench/startup_peer" ] || [ ! -x "$build/bench/startup_firstopen" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNVALE_BENCH=ON >/dev/null
  cmake --build "$build" --target tarnvale startup_peer startup_firstopen -- -j 2 >/dev/null
fi

python3 - "$build" "$rounds" "${counts[@]}" <<'PY'
import os, random, shutil, statistics, subprocess, sys, tempfile, time

build, rounds, counts = sys.argv[1], int(sys.argv[2]), [int(c) for c in sys.argv[3:]]
tarnvale = os.path.join(build, "core", "tarnvale")
peer = os.path.join(build, "bench", "startup_peer")
firstopen = os.path.join(build, "bench", "startup_firstopen")

def load():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()

def process(command, env=None):
    """Wall and CPU ms of one run of a command (its output read through a pipe)."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = child.stdout.read()
    child.stdout.close()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = 0   # reaped above
    wall = (time.perf_counter() - start) * 1000
    if status != 0:
        sys.exit(f"compare_startup: {command[0]} failed (status {status})")
    return wall, (usage.ru_utime + usage.ru_stime) * 1000, out

def median(samples, i):
    """The mean of the medians of field i taken when the side ran first and when it ran second
    in its round (samples are (wall, cpu, place))."""
    places = [[s[i] for s in samples if s[2] == place] for place in (0, 1)]
    return statistics.mean(statistics.median(p) for p in places if p)

def row(label, ours, peer_label, theirs, goal):
    ow, oc, pw, pc = median(ours, 0), median(ours, 1), median(theirs, 0), median(theirs, 1)
    print(f"{label:30}{ow:9.1f}{oc:9.1f}   {peer_label:16}{pw:9.1f}{pc:9.1f}   {ow / pw:6.2f}{oc / pc:6.2f}   <= {goal}")

print(f"load before: {load()}")
print(f"affinity: {sorted(os.sched_getaffinity(0))}, {rounds} interleaved rounds, medians, ms")
print(f"{'':30}{'wall':>9}{'cpu':>9}   {'':16}{'wall':>9}{'cpu':>9}   {'ratio wall':>10} cpu   goal")

# Start-up: a settings folder of the run's own, made by a first start that is not counted.
work = tempfile.mkdtemp(prefix="tarnvale-startup-")
try:
    env = dict(os.environ, HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_RUNTIME_DIR=os.path.join(work, "runtime"), QT_QPA_PLATFORM="offscreen")
    env.pop("zuboini", None)
    for folder in ("home", "config"):
        os.makedirs(os.path.join(work, folder))
    os.makedirs(os.path.join(work, "runtime"), mode=0o700)
    script = os.path.join(work, "quit.ksl")
    with open(script, "w") as out:
        out.write("x = 1;\n")
    starts = [("start-up to idle window, -n", [tarnvale, "-n", "-q", "-r", script]),
              ("plain start to idle window", [tarnvale, "-q", "-r", script])]
    for _, command in starts:
        process(command, env)
    process([peer], env)
    for label, ours_command in starts:
        ours, theirs = [], []
        for i in range(rounds):
            pair = [(ours, ours_command), (theirs, [peer])]
            for place, (samples, command) in enumerate(pair if i % 2 == 0 else pair[::-1]):
                samples.append(process(command, env)[:2] + (place,))
        row(label, ours, "Qt main window", theirs, "1.1")
        if os.environ.get("STARTUP_INSTRUCTIONS") == "1" and shutil.which("valgrind"):
            def instructions(command):
                out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + command,
                                     env=env, capture_output=True, text=True).stderr
                return int(next(l for l in out.splitlines() if "Collected" in l).split()[-1])
            oi, pi = instructions(ours_command), instructions([peer])
            print(f"{'  instructions (callgrind)':30}{oi / 1e6:17.1f}M   {'':16}{pi / 1e6:17.1f}M   {oi / pi:6.2f}   <= 1.2")
finally:
    shutil.rmtree(work, ignore_errors=True)

# The first open of a local file in a fresh process.
if os.environ.get("FIRST_OPEN") == "0":
    counts = []
words = ["MOVE", "PERFORM", "IF", "ELSE", "END-IF", "COMPUTE", "TO", "FROM", "UNTIL", "VARYING",
         "WS-COUNT", "WS-TOTAL", "ACCOUNT-BALANCE", "DISPLAY", "ADD", "GIVING", "=", "+"]
empty = tempfile.NamedTemporaryFile(prefix="tarnvale-startup-empty-", delete=False)
empty.close()
try:
    for lines in counts:
        path = os.path.join(tempfile.gettempdir(), f"tarnvale-startup-open-{lines}.txt")
        if not os.path.exists(path) or os.path.getsize(path) != lines * 80:
            if os.path.exists(path):
                sys.exit(f"compare_startup: {path} exists with another size; not overwritten")
            rng = random.Random(42)
            block = []
            for _ in range(4096):
                text = " " * (4 + rng.randrange(8))
                while len(text) < 79:
                    text += rng.choice(words) + " "
                block.append(text[:79] + "\n")
            block = "".join(block)
            with open(path + ".part", "w") as out:
                whole, rest = divmod(lines, 4096)
                for _ in range(whole):
                    out.write(block)
                out.write(block[:rest * 80])
            os.rename(path + ".part", path)
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)   # warms the page cache
        ours, theirs = [], []
        for i in range(rounds):
            def ours_sample(place):
                wall, cpu, out = process([firstopen, path])
                open_wall, open_cpu, counted = out.split()
                if int(counted) != lines:
                    sys.exit(f"compare_startup: the open counted {counted} lines, not {lines}")
                ours.append((float(open_wall), float(open_cpu), place))
            def wc_sample(place):
                base = process(["wc", "-l", empty.name])
                full = process(["wc", "-l", path])
                theirs.append((max(full[0] - base[0], 0.01), max(full[1] - base[1], 0.01), place))
            for place, sample in enumerate((ours_sample, wc_sample) if i % 2 == 0 else (wc_sample, ours_sample)):
                sample(place)
        row(f"first open, {lines} lines", ours, "wc -l", theirs, "1.2")
finally:
    os.unlink(empty.name)
print(f"load after:  {load()}")
PY
