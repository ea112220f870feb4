#!/usr/bin/env bash
# Times what a person waits for when the program starts, beside the least a peer does:
#
#  - start-up to an idle main window, four ways: `tarnvale -n` with a script that quits; a plain
#    start as a person starts it (autoload scripts and language definitions loaded, the
#    definitions from the compiled cache an earlier start wrote); the first start, with an empty
#    settings folder (made afresh for every round, so the definitions cache is built then); and
#    the first start after a new build of the program (the settings kept, the program file's time
#    made new before every round, so the definitions cache, which is keyed by the program's stamp,
#    is built again). All on the offscreen platform, each beside bench/startup/minimal_window.cpp,
#    a Qt main window with a menu bar, a plain-text editor and a status bar that quits when its
#    event loop is first idle, run with the same settings folder. Whole processes, wall and CPU
#    (user + system of the process and its threads). Goal: ours <= 1.1 x the peer (the first
#    starts: <= 1.2 x). Neither side paints before it quits; both load the font database once. The
#    peer's menu bar also scans Qt's image plugins for the icon of its overflow button; ours makes
#    those icons only when the buttons show (platform/ui/styleicons.h), so with a window that fits
#    it scans none.
#  - the first open of a local file in a fresh process (1,000,000 and 10,000,000 lines of 80
#    bytes unless other counts are given): bench/startup/firstopen.cpp opens the file once in a
#    new process, closes it and exits, less the same process with an empty file run just before it
#    (so the close of the file, the freeing of its index and the process's exit are counted, as
#    `wc -l` pays its own); `wc -l` on the same file as a process, less `wc -l` on an empty file
#    run just before it. Three files of the same bytes, as the system's cache may hold them: one
#    just written by this script, a `cp` copy of it, and one written past the cache and then read
#    (`dd oflag=direct`, then `cat`); each as the open takes it (the widest line-end scan the
#    processor has, the file copied out piece by piece), with the 128-bit scan every processor has
#    (FIRSTOPEN_SCAN), and read through a mapping of the file instead (FIRSTOPEN_READ; both read
#    by the benchmark program only). Goal: <= 1.2 x.
#
#   bench/compare_startup.sh [BUILD_DIR [LINES...]]   (default build/rel; configured and built
#                                                      when missing)
#
# The two sides of each row run in turn, round after round (COMPARE_ROUNDS, default 15), their
# order swapped every round, and the medians are compared: each side's median is the mean of its
# median when it ran first in a round and its median when it ran second. (On some machines the
# process started first in a round runs a fourth slower than the one after it, whichever it is;
# one median over both places would then fall on the slow or the fast runs at random, a side
# that ran first one time more landing on the slow ones.) Each row also prints the median of the
# rounds' own wall ratios with their lowest and highest. The load of the machine (`uptime`) is
# printed before and after. Pin the run to quiet processors, e.g. `taskset -c 6,7 bench/...`.
# With STARTUP_INSTRUCTIONS=1 and valgrind installed, the instructions of one start-up of each side
# are counted too (callgrind; goal <= 1.2 x). FIRST_OPEN=0 leaves out the first-open rows,
# STARTUP=0 the start-up rows.
#
# The files are the script's own (in TMPDIR, one per line count and way of writing), made when
# missing and never overwritten.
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
    """ours and theirs hold a sample of each round, in the same order."""
    ow, oc, pw, pc = median(ours, 0), median(ours, 1), median(theirs, 0), median(theirs, 1)
    rounds = [o[0] / t[0] for o, t in zip(ours, theirs)]
    spread = f"{statistics.median(rounds):.2f} [{min(rounds):.2f}-{max(rounds):.2f}]"
    print(f"{label:30}{ow:9.1f}{oc:9.1f}   {peer_label:16}{pw:9.1f}{pc:9.1f}   {ow / pw:6.2f}{oc / pc:6.2f}   "
          f"{spread:18}<= {goal}")

print(f"load before: {load()}")
print(f"affinity: {sorted(os.sched_getaffinity(0))}, {rounds} interleaved rounds, medians, ms")
print(f"{'':30}{'wall':>9}{'cpu':>9}   {'':16}{'wall':>9}{'cpu':>9}   {'ratio wall':>10} cpu   "
      f"{'rounds [range]':18}goal")

# Start-up: a settings folder of the run's own, made by a first start that is not counted.
def fresh_env(work):
    env = dict(os.environ, HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_RUNTIME_DIR=os.path.join(work, "runtime"), QT_QPA_PLATFORM="offscreen")
    env.pop("zuboini", None)
    for folder in ("home", "config"):
        os.makedirs(os.path.join(work, folder))
    os.makedirs(os.path.join(work, "runtime"), mode=0o700)
    return env

work = tempfile.mkdtemp(prefix="tarnvale-startup-")
try:
    env = fresh_env(os.path.join(work, "kept"))
    script = os.path.join(work, "quit.ksl")
    with open(script, "w") as out:
        out.write("x = 1;\n")
    # (label, command, what comes before each run of either side: a fresh settings folder, or a
    # new stamp of the program file; goal)
    def empty_settings(i):
        return fresh_env(os.path.join(work, f"first-{i}"))
    def new_build(i):
        os.utime(tarnvale)
        return env
    starts = [("start-up to idle window, -n", [tarnvale, "-n", "-q", "-r", script], None, "1.1"),
              ("plain start to idle window", [tarnvale, "-q", "-r", script], None, "1.1"),
              ("first start, empty settings", [tarnvale, "-q", "-r", script], empty_settings, "1.2"),
              ("first start after a new build", [tarnvale, "-q", "-r", script], new_build, "1.2")]
    if os.environ.get("STARTUP") == "0":
        starts = []
    for _, command, _, _ in starts:
        process(command, env)
    process([peer], env)
    for label, ours_command, before, goal in starts:
        ours, theirs = [], []
        for i in range(rounds):
            round_env = before(i) if before else env
            pair = [(ours, ours_command), (theirs, [peer])]
            for place, (samples, command) in enumerate(pair if i % 2 == 0 else pair[::-1]):
                samples.append(process(command, round_env)[:2] + (place,))
        row(label, ours, "Qt main window", theirs, goal)
        if os.environ.get("STARTUP_INSTRUCTIONS") == "1" and shutil.which("valgrind"):
            def instructions(command, run_env):
                out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + command,
                                     env=run_env, capture_output=True, text=True).stderr
                return int(next(l for l in out.splitlines() if "Collected" in l).split()[-1])
            run_env = before(rounds) if before else env
            oi, pi = instructions(ours_command, run_env), instructions([peer], run_env)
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

def make_files(lines):
    """The file as written by this script, a cp copy of it, and a copy written past the system's
    cache and then read; made when missing."""
    path = os.path.join(tempfile.gettempdir(), f"tarnvale-startup-open-{lines}.txt")
    copied = os.path.join(tempfile.gettempdir(), f"tarnvale-startup-open-{lines}-cp.txt")
    read = os.path.join(tempfile.gettempdir(), f"tarnvale-startup-open-{lines}-read.txt")
    for each in (path, copied, read):
        if os.path.exists(each) and os.path.getsize(each) != lines * 80:
            sys.exit(f"compare_startup: {each} exists with another size; not overwritten")
    if not os.path.exists(path):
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
    if not os.path.exists(copied):
        subprocess.run(["cp", path, copied + ".part"], check=True)
        os.rename(copied + ".part", copied)
    if not os.path.exists(read):
        subprocess.run(["dd", f"if={path}", f"of={read}.part", "bs=4M", "oflag=direct", "status=none"], check=True)
        os.rename(read + ".part", read)
        subprocess.run(["cat", read], stdout=subprocess.DEVNULL, check=True)
    return [("just written", path), ("cp copy", copied), ("read before", read)]

def firstopen_process(path, scan, reading):
    run_env = dict(os.environ, FIRSTOPEN_SCAN=scan, FIRSTOPEN_READ=reading)
    return process([firstopen, path], run_env)

try:
    # The way the open takes by itself (the widest scan, the file copied out piece by piece), the
    # 128-bit scan every processor has, and the file read through a mapping instead, which the
    # open does not take (the row shows why).
    scans = [("", "", "widest"), ("128", "", "128-bit"), ("", "mapped", "mapped")]
    for lines in counts:
        for kind, path in make_files(lines):
            for scan, reading, scan_label in scans:
                ours, theirs, inside = [], [], []
                for i in range(rounds):
                    def ours_sample(place):
                        base = firstopen_process(empty.name, scan, reading)
                        wall, cpu, out = firstopen_process(path, scan, reading)
                        open_wall, open_cpu, counted = out.split()
                        if int(counted) != lines:
                            sys.exit(f"compare_startup: the open counted {counted} lines, not {lines}")
                        ours.append((max(wall - base[0], 0.01), max(cpu - base[1], 0.01), place))
                        inside.append((float(open_wall), float(open_cpu), place))
                    def wc_sample(place):
                        base = process(["wc", "-l", empty.name])
                        full = process(["wc", "-l", path])
                        theirs.append((max(full[0] - base[0], 0.01), max(full[1] - base[1], 0.01), place))
                    for place, sample in enumerate((ours_sample, wc_sample) if i % 2 == 0 else (wc_sample, ours_sample)):
                        sample(place)
                row(f"open {lines / 1e6:g}M {kind}, {scan_label}", ours, "wc -l", theirs, "1.2")
                print(f"{'':30}(the open alone, inside the process: {median(inside, 0):.1f} ms wall, "
                      f"{median(inside, 1):.1f} ms cpu)")
finally:
    os.unlink(empty.name)
print(f"load after:  {load()}")
PY
