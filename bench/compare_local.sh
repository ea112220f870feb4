#!/usr/bin/env bash
# Times the local file editor against the system tools on the same generated file (lines of 80
# bytes; 1,000,000 and 10,000,000 lines unless other counts are given): indexing against `wc -l`,
# a literal search over the whole file against `grep -c` and `rg -c`, a case-blind one against
# `rg -i -c`, and a regular expression that holds a literal against `grep -E -c`; prints wall and
# CPU time and the ratios.
#
#   bench/compare_local.sh [BUILD_DIR [LINES...]]   (default build-rel; configured and built when missing)
#
# Both sides are measured without process start-up: the editor by its Google Benchmarks (time per
# iteration over a second of repeated runs, CPU of the whole process), each tool as a process less
# the same tool on an empty file run just before it. (On some virtual machines the first touch of
# fresh memory is slow, so a process's first indexing of a large file can take several times as
# long as the later ones: the row "index, first in process" shows that one, from a process that
# indexes the file once.) The samples of the two sides are taken in turn, round after round, and
# the medians compared. `rg` is used when it is installed (Debian's ripgrep, from scripts/setup.sh).
#
# The file is the script's own (in TMPDIR, one per line count), made when missing. A file named by
# LOCALFILE_BENCH_FILE is used when it has the size wanted, made when it does not exist, and never
# overwritten: with another size the script stops.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-rel}
shift || true
counts=("$@")
if [ ${#counts[@]} -eq 0 ]; then counts=(1000000 10000000); fi
rounds=${COMPARE_ROUNDS:-7}

bench="$build/bench/localfile_bench"
if [ ! -x "$bench" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNVALE_BENCH=ON >/dev/null
  cmake --build "$build" --target localfile_bench -j 4 >/dev/null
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
    python3 - "$bench" "$file" "$lines" "$rounds" <<'EOF'
import json, os, shutil, statistics, subprocess, sys, tempfile, time

bench, path, lines, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
literal = "ZEBRAFISH-LITERAL"
regex = "ZEBRAF[A-Z]+-[L]ITERAL"
empty = tempfile.NamedTemporaryFile(prefix="tarnvale-compare-empty-", delete=False)
empty.close()

def editor(name, min_time="1"):
    """One sample of a benchmark: (wall ms, CPU ms) per iteration."""
    out = subprocess.run([bench, f"--benchmark_filter=^{name}(/|$)", f"--benchmark_min_time={min_time}",
                          "--benchmark_format=json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         check=True).stdout
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    run = next(r for r in json.loads(out)["benchmarks"] if r.get("run_type", "iteration") == "iteration")
    if run.get("error_occurred"):
        sys.exit(f"{name}: {run.get('error_message')}")
    return run["real_time"] * unit[run["time_unit"]], run["cpu_time"] * unit[run["time_unit"]]

def process(command):
    """Wall and CPU ms of one run of a command (output to a pipe: grep stops at the first match
    when its output is /dev/null)."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    child.stdout.read()
    child.stdout.close()
    _, _, usage = os.wait4(child.pid, 0)
    child.returncode = 0   # reaped above
    wall = (time.perf_counter() - start) * 1000
    return wall, (usage.ru_utime + usage.ru_stime) * 1000

def tool(command):
    """One sample of a tool less its start-up: the same tool on an empty file, run just before."""
    base = process([a if a != path else empty.name for a in command])
    full = process(command)
    return max(full[0] - base[0], 0.01), max(full[1] - base[1], 0.01)

rg = shutil.which("rg")
pairs = [("index (open)", "BM_IndexFile", "wc -l", ["wc", "-l", path], 1.5),
         ("literal search", "BM_SearchLiteralForward", "grep -c", ["grep", "-c", literal, path], None)]
if rg:
    pairs += [("literal search", "BM_SearchLiteralForward", "rg -c", [rg, "-c", literal, path], 1.0),
              ("case-blind search", "BM_SearchLiteralCaseBlindForward", "rg -i -c",
               [rg, "-i", "-c", literal.lower(), path], 1.5)]
pairs += [("regex search", "BM_SearchRegexForward", "grep -E -c", ["grep", "-E", "-c", regex, path], 2.0)]

editor("BM_IndexFile")                    # makes the file when missing and warms the page cache
subprocess.run(["cat", path], stdout=subprocess.DEVNULL)
samples = {}
for _ in range(rounds):                   # the two sides in turn, so that load changes hit both
    for label, name, tool_label, command, _ in pairs:
        samples.setdefault(name, []).append(editor(name))
        samples.setdefault(tool_label, []).append(tool(command))
    samples.setdefault("first", []).append(editor("BM_IndexFile", "0.001"))   # one iteration
os.unlink(empty.name)

def median(key, i):
    return statistics.median(s[i] for s in samples[key])

print(f"file: {path} ({lines} lines), medians of {rounds} interleaved rounds, ms")
print(f"{'':26}{'wall':>9}{'cpu':>9}   {'':22}{'wall':>9}{'cpu':>9}   ratio wall  cpu   target")
for label, name, tool_label, command, target in pairs:
    ew, ec, tw, tc = median(name, 0), median(name, 1), median(tool_label, 0), median(tool_label, 1)
    goal = f"<= {target}" if target else ""
    print(f"{label:26}{ew:9.1f}{ec:9.1f}   {tool_label:22}{tw:9.1f}{tc:9.1f}   {ew / tw:9.2f}{ec / tc:6.2f}   {goal}")
fw, fc, tw, tc = median("first", 0), median("first", 1), median("wc -l", 0), median("wc -l", 1)
print(f"{'index, first in process':26}{fw:9.1f}{fc:9.1f}   {'wc -l':22}{tw:9.1f}{tc:9.1f}   {fw / tw:9.2f}{fc / tc:6.2f}")
EOF
done
