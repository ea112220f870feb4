#!/usr/bin/env bash
# Times replace all in a local document (replace_bench: 1,000,000 lines of 80 bytes, one "A" in
# each, replaced by "B", then saved) against `sed -i s/A/B/` on the same file; prints wall and CPU
# time and the ratios. Target: within 3 times sed.
#
#   bench/compare_replace.sh [BUILD_DIR]     (default build/rel; configured and built when missing)
#
# The samples of the two sides are taken in turn, round after round (COMPARE_ROUNDS, default 5),
# and the medians compared, so that changes of the machine's load hit both. The editor's sample is
# the mean of replace_bench's repetitions (each on a fresh copy; the open and the close are not
# timed; its CPU time is the process's); sed's is one run on a fresh copy, less a run of sed on an
# empty file just before it (the start-up). The editor's save also waits for the file to reach the
# disk (fsync), which sed does not: its wall time includes that wait.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/rel}
rounds=${COMPARE_ROUNDS:-5}
bench="$build/bench/replace_bench"
if [ ! -x "$bench" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNVALE_BENCH=ON >/dev/null
  cmake --build "$build" --target replace_bench -j 4 >/dev/null
fi

file=${REPLACE_BENCH_FILE:-${TMPDIR:-/tmp}/tarnvale-replace.txt}
export REPLACE_BENCH_FILE="$file"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

python3 - "$bench" "$file" "$rounds" <<'EOF'
import json, os, shutil, statistics, subprocess, sys, tempfile, time

bench, path, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
# sed's copies go to a file of the script's own beside the source, never to a name someone else
# may have used.
handle, work = tempfile.mkstemp(prefix=os.path.basename(path) + ".sed-", dir=os.path.dirname(os.path.abspath(path)))
os.close(handle)
empty = tempfile.NamedTemporaryFile(prefix="tarnvale-compare-empty-", delete=False)
empty.close()

def editor():
    """One sample of the editor: (wall ms, CPU ms) per repetition."""
    out = subprocess.run([bench, "--benchmark_format=json"], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, check=True).stdout
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    run = next(r for r in json.loads(out)["benchmarks"] if r.get("run_type", "iteration") == "iteration")
    if run.get("error_occurred"):
        sys.exit(f"replace_bench: {run.get('error_message')}")
    return run["real_time"] * unit[run["time_unit"]], run["cpu_time"] * unit[run["time_unit"]]

def process(command):
    """Wall and CPU ms of one run of a command."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = 0   # reaped above
    if status != 0:
        sys.exit(f"{' '.join(command)} failed")
    wall = (time.perf_counter() - start) * 1000
    return wall, (usage.ru_utime + usage.ru_stime) * 1000

def sed():
    """One sample of sed -i on a fresh copy, less its start-up."""
    shutil.copyfile(path, work)
    base = process(["sed", "-i", "s/A/B/", empty.name])
    full = process(["sed", "-i", "s/A/B/", work])
    return max(full[0] - base[0], 0.01), max(full[1] - base[1], 0.01)

editor()                                  # makes the file when missing and warms the page cache
samples = {"editor": [], "sed": []}
try:
    for _ in range(rounds):               # the two sides in turn
        samples["editor"].append(editor())
        samples["sed"].append(sed())
finally:
    for name in (work, empty.name):
        if os.path.exists(name):
            os.unlink(name)

def median(key, i):
    return statistics.median(s[i] for s in samples[key])

ew, ec, sw, sc = median("editor", 0), median("editor", 1), median("sed", 0), median("sed", 1)
print(f"file: {path}, medians of {rounds} interleaved rounds, ms")
print(f"{'':26}{'wall':>9}{'cpu':>9}   {'':16}{'wall':>9}{'cpu':>9}   ratio wall  cpu   target")
print(f"{'replace all + save':26}{ew:9.1f}{ec:9.1f}   {'sed -i s/A/B/':16}{sw:9.1f}{sc:9.1f}   "
      f"{ew / sw:9.2f}{ec / sc:6.2f}   <= 3")
EOF
