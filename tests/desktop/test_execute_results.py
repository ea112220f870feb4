#!/usr/bin/env python3
"""`tarnvale -x TEMPLATE COMMAND` as another program starts it, with a person answering the host's
replies: the two result files of the run replace those of an earlier run together or not at all,
and the exit code says when they could not be written. How to run one by hand: see desktop.py."""
import os
import re
import resource
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402

# One line of output longer than the file-size limit of the run below, shorter than its settings.
COMMAND = ["printf", "%040000d", "0"]
LIMIT = 32 * 1024


def run_execute(s, limit):
    """Runs `tarnvale -n -x ANN COMMAND` in the local folder (under a file-size limit when given,
    as `ulimit -f` sets it), answers each box with Return as it comes, and gives the exit code."""
    def bounded():
        if limit:
            hard = resource.getrlimit(resource.RLIMIT_FSIZE)[1]
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, hard))
    tarnvale = desktop._find(s.build, "tarnvale")
    log = open(os.path.join(s.work, "tarnvale.log"), "ab")
    # The program's output reaches the log through a pipe: a file it wrote itself would be held to
    # the run's file-size limit, and what it says past the limit would be lost.
    s.app = subprocess.Popen([tarnvale, "-n", "-x", "ANN"] + COMMAND, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, env=s.env, cwd=s.localdir, preexec_fn=bounded)
    copier = threading.Thread(target=lambda: [log.write(chunk) or log.flush()
                                              for chunk in iter(lambda: s.app.stdout.read1(65536), b"")])
    copier.start()
    main = None
    deadline = time.monotonic() + 8 * desktop.WAIT
    while s.app.poll() is None:
        if time.monotonic() > deadline:
            s.fail("tarnvale -x did not end; windows: %s" % s.windows())
        windows = s.windows()
        if main is None:
            mains = [w for w, t in windows if re.search(r"^Tarnvale", t) and not s.transient(w)]
            main = mains[-1] if mains else None
        boxes = [w for w, t in windows if t == "Tarnvale" and w != main and s.transient(w)]
        if boxes and s.focused() == boxes[-1]:
            s.key("Return")
            s.wait_until(lambda: s.app.poll() is not None or boxes[-1] not in [w for w, _ in s.windows()],
                         "the box did not go")
        else:
            time.sleep(0.1)
    copier.join()
    log.close()
    return s.app.returncode


def test_result_files_past_the_file_size_limit(s):
    """Under a file-size limit the output file cannot be written whole: the run says so, ends
    with exit code 6, and leaves both files of the earlier run as they were, with
    nothing beside them. With room, the same run replaces both and ends with 0."""
    earlier = {"kxeqcmd.err": b"Error = 26.\r\n", "kxeqcmd.out": b"the earlier output\r\n"}
    for name, text in earlier.items():
        with open(s.local(name), "wb") as f:
            f.write(text)

    code = run_execute(s, LIMIT)
    assert code == 6, "tarnvale -x ended with %s:\n%s" % (code, s.app_log()[-3000:])
    assert "Unable to write/close the file kxeqcmd.out" in s.app_log(), s.app_log()[-3000:]
    for name, text in earlier.items():
        with open(s.local(name), "rb") as f:
            assert f.read() == text, name
    assert sorted(os.listdir(s.localdir)) == sorted(earlier), os.listdir(s.localdir)

    code = run_execute(s, 0)
    assert code == 0, "tarnvale -x ended with %s:\n%s" % (code, s.app_log()[-3000:])
    with open(s.local("kxeqcmd.err"), "rb") as f:
        assert f.read() == b"", "the error file"
    with open(s.local("kxeqcmd.out"), "rb") as f:
        out = f.read()
    assert out.count(b"0") == 40000 and set(out) <= set(b"0\r\n"), out[:80]


if __name__ == "__main__":
    sys.exit(desktop.main(globals()))
