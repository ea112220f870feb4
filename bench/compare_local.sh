#!/usr/bin/env bash
# Times the local file editor against the system tools on the same generated file (lines of 80
# bytes; 1,000,000 and 10,000,000 lines unless other counts are given), printing both sides' wall
# and CPU time side by side with the ratios:
#   - indexing against `wc -l`;
#   - a rare literal searched over the whole file against `grep -c`, `rg -c` and `rg --no-mmap -c`
#     (ripgrep's default memory map is slow on some machines, which would flatter the editor);
#   - the same case-blind against `rg -i -c` and `rg --no-mmap -i -c`;
#   - a regular expression that holds a rare literal against `grep -E -c`;
#   - a regular expression that matches most lines: every matching line found by searching on
#     from the line after each match, against `grep -E -c` and `rg --no-mmap -c` (the counts of
#     matching lines must agree).
# The tools run with LC_ALL=C (bytes, as the editor matches them).
#
#   bench/compare_local.sh [BUILD_DIR [LINES...]]   (default build/rel; configured and built when missing)
#
# Both sides are measured without process start-up: the editor by its Google Benchmarks (time per
# iteration over a second of repeated runs), each tool as a process less the same tool on an empty
# file run just before it. (On some virtual machines the first touch of fresh memory is slow, so a
# process's first indexing of a large file can take several times as long as the later ones: the
# row "first open in a process" shows that one: bench/startup/firstopen.cpp opening the file,
# closing it and exiting, less the same process on an empty file, as `wc -l` is taken; the open
# alone, timed inside that process, is printed below it.) The editor's own benchmarks time the
# close of the file and the freeing of its index with its open. The samples of the two sides are
# taken in turn, round after round, and the medians compared, and each row prints the median of
# the rounds' own wall ratios with their range; the load average is printed with them, since only
# ratios taken together mean anything on a shared machine. The row "whole program, first open" times the program itself as a person starts it
# to open the file: `tarnvale -n -q -r` with a script that opens the file (and so shows its first
# screen) and quits, less the same start with a script that only quits, run just before it (on
# the offscreen platform, with a settings folder of the run's own), against `wc -l` taken the
# same way; the row after it subtracts a start that opens a file of one line instead, which leaves
# out what any first document costs (its window, and the main window's first paint). A start
# whose script only quits never paints the main window, so the first of those rows also charges
# the main window's first paint (fonts, glyphs, tool bar) to the file. The row "program, open when
# up" times the open as a person does it once the program is up: File > Open of the file in the
# program whose main window is shown and painted, from the command to the first paint of the
# file's view, in a process of its own so that it is the first open there (bench/scriptrun_bench
# --open), wall and processor time of every thread. `rg` is used when it is installed (Debian's
# ripgrep, from scripts/setup.sh).
#
# The file is the script's own (in TMPDIR, one per line count), made when missing. A file named by
# LOCALFILE_BENCH_FILE is used when it has the size wanted, made when it does not exist, and never
# overwritten: with another size the script stops.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/rel}
shift || true
counts=("$@")
if [ ${#counts[@]} -eq 0 ]; then counts=(1000000 10000000); fi
rounds=${COMPARE_ROUNDS:-7}

bench="$build/bench/localfile_bench"
if [ ! -x "$bench" ] || [ ! -x "$build/core/tarnvale" ] || [ ! -x "$build/bench/scriptrun_bench" ] ||
   [ ! -x "$build/bench/startup_firstopen" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNVALE_BENCH=ON >/dev/null
  cmake --build "$build" --target localfile_bench tarnvale scriptrun_bench startup_firstopen -j 4 >/dev/null
fi

for lines in "${counts[@]}"; do
  if [ -n "${LOCALFILE_BENCH_FILE:-}" ]; then
    file=$LOCALFILE_BENCH_FILE
    if [ -e "$file" ] && [ "$(stat -c %s "$file")" != "$((lines * 80))" ]; then
      echo "compare_local: $file exists with another size than $lines lines of 80 bytes; not overwritten" >&2
      exit 2
    fi
  else
    file=${TMPDIR:-/tmp}/tarnvale-localfile-compare-$lines.txt
  fi
  LOCALFILE_BENCH_FILE="$file" LOCALFILE_BENCH_LINES="$lines" \
    python3 - "$bench" "$file" "$lines" "$rounds" "$build/core/tarnvale" "$build/bench/scriptrun_bench" \
    "$build/bench/startup_firstopen" <<'EOF'
import json, os, shutil, statistics, subprocess, sys, tempfile, threading, time

bench, path, lines, rounds, tarnvale = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
scriptrun, firstopen = sys.argv[6], sys.argv[7]
literal = "ZEBRAFISH-LITERAL"
regex = "ZEBRAF[A-Z]+-[L]ITERAL"
most_lines = "[A-Z]+-[A-Z]+"          # the editor's BM_CountRegexLines
empty = tempfile.NamedTemporaryFile(prefix="tarnvale-compare-empty-", delete=False)
empty.close()
tool_env = dict(os.environ, LC_ALL="C")
counts = {}

def editor(name, min_time="1"):
    """One sample of a benchmark: (wall ms, CPU ms) per iteration."""
    out = subprocess.run([bench, f"--benchmark_filter=^{name}(/|$)", f"--benchmark_min_time={min_time}",
                          "--benchmark_format=json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         check=True).stdout
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    run = next(r for r in json.loads(out)["benchmarks"] if r.get("run_type", "iteration") == "iteration")
    if run.get("error_occurred"):
        sys.exit(f"{name}: {run.get('error_message')}")
    if "matching_lines" in run:
        counts[name] = int(run["matching_lines"])
    return run["real_time"] * unit[run["time_unit"]], run["cpu_time"] * unit[run["time_unit"]]

def first_open():
    """One open in a fresh process (bench/startup/firstopen.cpp: opens the file, closes it and
    exits) less the same process on an empty file run just before it: wall and CPU ms; then the
    open alone inside the process, wall and CPU ms."""
    base = process([firstopen, empty.name], dict(os.environ))
    wall, cpu, out = process([firstopen, path], dict(os.environ))
    open_wall, open_cpu, counted = out.split()
    if int(counted) != lines:
        sys.exit(f"compare_local: the first open counted {counted} lines, not {lines}")
    return max(wall - base[0], 0.01), max(cpu - base[1], 0.01), float(open_wall), float(open_cpu)

def process(command, env=tool_env):
    """Wall and CPU ms of one run of a command and its output (to a pipe: grep stops at the first
    match when its output is /dev/null)."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    output = child.stdout.read()
    child.stdout.close()
    _, _, usage = os.wait4(child.pid, 0)
    child.returncode = 0   # reaped above
    wall = (time.perf_counter() - start) * 1000
    return wall, (usage.ru_utime + usage.ru_stime) * 1000, output

# The whole program: a settings folder of the run's own, and two scripts, one that opens the file
# and one that only quits.
work = tempfile.mkdtemp(prefix="tarnvale-compare-program-")
program_env = dict(os.environ, HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_RUNTIME_DIR=os.path.join(work, "runtime"), QT_QPA_PLATFORM="offscreen")
program_env.pop("zuboini", None)
for folder in ("home", "config"):
    os.makedirs(os.path.join(work, folder))
os.makedirs(os.path.join(work, "runtime"), mode=0o700)
if '"' in path:
    sys.exit(f"compare_local: {path}: a file name with a quote cannot be put in a script")
open_script, quit_script = os.path.join(work, "open.ksl"), os.path.join(work, "quit.ksl")
with open(open_script, "w") as out:
    out.write(f'f = YARLO.open("{os.path.abspath(path)}");\nx = f.linecount;\n')
with open(quit_script, "w") as out:
    out.write("x = 1;\n")
# The same open of a file of one line: the document window, its font and the first paint of the
# main window (which a start that only quits never reaches) come on both sides of this difference,
# so that it shows what the file itself costs.
small_file, small_script = os.path.join(work, "one.txt"), os.path.join(work, "small.ksl")
with open(small_file, "w") as out:
    out.write("one line\n")
with open(small_script, "w") as out:
    out.write(f'f = YARLO.open("{small_file}");\nx = f.linecount;\n')

def program(script):
    """Wall and CPU ms of one run of the program with a script (a failed open waits for its message
    box to be answered: the run is stopped after two minutes and the benchmark with it)."""
    start = time.perf_counter()
    child = subprocess.Popen([tarnvale, "-n", "-q", "-r", script], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=program_env)
    watchdog = threading.Timer(120, child.kill)
    watchdog.start()
    _, status, usage = os.wait4(child.pid, 0)
    watchdog.cancel()
    child.returncode = 0   # reaped above
    wall = (time.perf_counter() - start) * 1000
    if status != 0:
        sys.exit(f"compare_local: {tarnvale} did not finish the script {script} (status {status})")
    return wall, (usage.ru_utime + usage.ru_stime) * 1000

def whole_program():
    """One sample of the program opening the file less the same start without it, and less the
    same start opening a file of one line."""
    base = program(quit_script)
    small = program(small_script)
    full = program(open_script)
    return (max(full[0] - base[0], 0.01), max(full[1] - base[1], 0.01),
            max(full[0] - small[0], 0.01), max(full[1] - small[1], 0.01))

def open_when_up():
    """Wall and CPU ms of File > Open of the file in the program already up, its main window shown
    and painted, to the first paint of the file's view (one process for each open, so that it is
    the first open in the process, as the row above)."""
    out = subprocess.run([scriptrun, "--open", path], capture_output=True, text=True, timeout=300)
    for line in out.stdout.splitlines():
        fields = line.split()
        if out.returncode == 0 and len(fields) == 4 and fields[0] == "open":
            return float(fields[2]), float(fields[3])
    sys.exit(f"compare_local: {scriptrun} --open {path} failed:\n{out.stderr}")

def tool(label, command):
    """One sample of a tool less its start-up: the same tool on an empty file, run just before."""
    base = process([a if a != path else empty.name for a in command])
    full = process(command)
    counts[label] = full[2].decode(errors="replace").strip()
    return max(full[0] - base[0], 0.01), max(full[1] - base[1], 0.01)

rg = shutil.which("rg")
# (label, editor benchmark, tool label, tool command, target ratio or None)
pairs = [("index (open)", "BM_IndexFile", "wc -l", ["wc", "-l", path], 1.5),
         ("literal search", "BM_SearchLiteralForward", "grep -c", ["grep", "-c", literal, path], None)]
if rg:
    pairs += [("literal search", "BM_SearchLiteralForward", "rg -c", [rg, "-c", literal, path], None),
              ("literal search", "BM_SearchLiteralForward", "rg --no-mmap -c",
               [rg, "--no-mmap", "-c", literal, path], 1.0),
              ("case-blind search", "BM_SearchLiteralCaseBlindForward", "rg -i -c",
               [rg, "-i", "-c", literal.lower(), path], None),
              ("case-blind search", "BM_SearchLiteralCaseBlindForward", "rg --no-mmap -i -c",
               [rg, "--no-mmap", "-i", "-c", literal.lower(), path], 1.5)]
pairs += [("regex, rare literal", "BM_SearchRegexForward", "grep -E -c", ["grep", "-E", "-c", regex, path], 2.0),
          ("regex, most lines", "BM_CountRegexLines", "grep -E -c (most)", ["grep", "-E", "-c", most_lines, path],
           1.5)]
if rg:
    pairs += [("regex, most lines", "BM_CountRegexLines", "rg --no-mmap -c (most)",
               [rg, "--no-mmap", "-c", most_lines, path], None)]

def load():
    return os.getloadavg()[0]

editor("BM_IndexFile")                    # makes the file when missing and warms the page cache
whole_program()                           # the program's first start makes its settings
subprocess.run(["cat", path], stdout=subprocess.DEVNULL)
samples = {}
loads = [load()]
names = list(dict.fromkeys(name for _, name, _, _, _ in pairs))
for _ in range(rounds):                   # the two sides in turn, so that load changes hit both
    for name in names:
        samples.setdefault(name, []).append(editor(name))
        for _, n, tool_label, command, _ in pairs:
            if n == name:
                samples.setdefault(tool_label, []).append(tool(tool_label, command))
    samples.setdefault("first", []).append(first_open())   # one open in a fresh process
    samples.setdefault("program", []).append(whole_program())
    samples.setdefault("up", []).append(open_when_up())
    samples.setdefault("wc -l (program)", []).append(tool("wc -l", ["wc", "-l", path]))
    loads.append(load())
os.unlink(empty.name)
shutil.rmtree(work, ignore_errors=True)

def median(key, i):
    return statistics.median(s[i] for s in samples[key])

def spread(ours, i, theirs, j=None):
    """The median of the rounds' own wall ratios (field i of ours to field j of theirs) and their
    range."""
    ratios = [o[i] / t[0 if j is None else j] for o, t in zip(samples[ours], samples[theirs])]
    return f"{statistics.median(ratios):5.2f} [{min(ratios):.2f}-{max(ratios):.2f}]"

def line(label, ew, ec, tool_label, tw, tc, rounds, goal=""):
    print(f"{label:24}{ew:9.1f}{ec:9.1f}   {tool_label:24}{tw:9.1f}{tc:9.1f}   {ew / tw:9.2f}{ec / tc:6.2f}   {rounds:18} {goal}")

print(f"file: {path} ({lines} lines), medians of {rounds} interleaved rounds, ms; "
      f"load average {min(loads):.1f}-{max(loads):.1f} (1 min, during the run)")
print(f"{'':24}{'wall':>9}{'cpu':>9}   {'':24}{'wall':>9}{'cpu':>9}   ratio wall  cpu   {'rounds [range]':18} target")
for label, name, tool_label, command, target in pairs:
    line(label, median(name, 0), median(name, 1), tool_label, median(tool_label, 0), median(tool_label, 1),
         spread(name, 0, tool_label), f"<= {target}" if target else "")
print(f"{'':24}(the editor's rows: its benchmarks in one process, the open timed with its close; the searches")
print(f"{'':24} over a file the editor holds open, as a person searches an open file)")
line("first open in a process", median("first", 0), median("first", 1), "wc -l", median("wc -l", 0), median("wc -l", 1),
     spread("first", 0, "wc -l"), "<= 1.2")
print(f"{'':24}(startup_firstopen: open, close and exit, less the same process on an empty file; the open alone")
print(f"{'':24} inside it {median('first', 2):.1f} ms wall, {median('first', 3):.1f} ms cpu)")
tw, tc = median("wc -l (program)", 0), median("wc -l (program)", 1)
line("program, first open", median("program", 0), median("program", 1), "wc -l", tw, tc,
     spread("program", 0, "wc -l (program)"), "<= 1.2")
print(f"{'':24}(tarnvale -n -q -r with a script that opens the file and quits, less the same start with one that only quits)")
line("program, the file only", median("program", 2), median("program", 3), "wc -l", tw, tc,
     spread("program", 2, "wc -l (program)"))
print(f"{'':24}(the same, less a start whose script opens a file of one line: the windows' first paint on both sides)")
line("program, open when up", median("up", 0), median("up", 1), "wc -l", tw, tc, spread("up", 0, "wc -l (program)"), "<= 1.2")
print(f"{'':24}(File > Open in the program already up, its main window painted, to the first paint of the file's view:")
print(f"{'':24} bench/scriptrun_bench --open, a process for each open)")
# The same lines found by both sides.
found = counts.get("BM_CountRegexLines")
for label in ("grep -E -c (most)", "rg --no-mmap -c (most)"):
    if label in counts and found is not None and str(found) != counts[label]:
        print(f"matching lines differ: the editor found {found}, {label} {counts[label]}")
EOF
done
