#!/usr/bin/env python3
"""The system asks the program to end (a desktop that logs out sends SIGTERM or SIGHUP) while a
person's work is unsaved: the program ends within a few seconds whatever is on screen, without a
question, and every unsaved text is in the Recovered folder of the user's data. How to run one by
hand: see desktop.py."""
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from test_mainroad import exit_program, message_box, open_host  # noqa: E402


def recovered(s):
    """{name: bytes} of the files in the Recovered folder under the program's settings."""
    found = {}
    for folder, _, files in os.walk(s.env["XDG_CONFIG_HOME"]):
        if os.path.basename(folder) == "Recovered":
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    found[name] = f.read()
    return found


def open_local(s, path):
    """Ctrl+O and the file's name typed; the window comes with the file's lines."""
    s.key("ctrl+o")
    chooser = s.wait_window(r"Open")
    s.wait_focus(chooser)
    s.type(path)
    s.key("Return")
    s.wait_no_window(r"^Open")
    s.wait_focus(s.main)


def test_sigterm_with_the_exit_question_up(s):
    """A host file and a local file typed into, File > Exit, and the question whether to save the
    first is up when SIGTERM comes: the program ends, both texts are in the Recovered folder, and
    neither file changed."""
    s.start()
    original = s.served("mpe", "DEMO/SRC/SORTREC")
    open_host(s, "DEMO", "SORTREC")
    s.key("ctrl+Home")
    s.changes(lambda: s.type("QQ"))
    path = s.local("notes.txt")
    with open(path, "wb") as f:
        f.write(b"first\nsecond\n")
    open_local(s, path)
    s.changes(lambda: s.key("ctrl+End"))
    s.changes(lambda: s.key("Return"))
    s.changes(lambda: s.type("third"))
    exit_program(s)
    box = message_box(s)
    s.shot("question", box)
    s.app.send_signal(signal.SIGTERM)
    code = s.exited()
    assert code == 128 + signal.SIGTERM, "tarnvale ended with %s:\n%s" % (code, s.app_log()[-3000:])
    texts = recovered(s)
    assert sorted(texts) == ["SORTREC", "notes.txt"], (sorted(texts), s.app_log()[-3000:])
    assert texts["SORTREC"] == b"QQ" + original, texts["SORTREC"][:80]
    assert texts["notes.txt"] == b"first\nsecond\nthird\n", texts["notes.txt"]
    assert s.served("mpe", "DEMO/SRC/SORTREC") == original
    assert open(path, "rb").read() == b"first\nsecond\n"


@desktop.host_options("--verbose", "--silence", "22:1")
def test_sighup_while_a_save_waits_for_a_silent_host(s):
    """Ctrl+S on a typed-into host file whose save the host never answers, then SIGHUP: the
    program ends without waiting for the host, and the typed text is in the Recovered folder."""
    s.start()
    original = s.served("mpe", "DEMO/SRC/SORTREC")
    open_host(s, "DEMO", "SORTREC")
    s.key("ctrl+Home")
    s.changes(lambda: s.type("WW"))
    s.key("ctrl+s")
    s.wait_until(lambda: "request code 22 left unanswered" in s._log("hostd-127.0.0.1.log"),
                 "the save did not reach the host")
    s.shot("waiting")
    s.app.send_signal(signal.SIGHUP)
    code = s.exited()
    assert code == 128 + signal.SIGHUP, "tarnvale ended with %s:\n%s" % (code, s.app_log()[-3000:])
    texts = recovered(s)
    assert sorted(texts) == ["SORTREC"], (sorted(texts), s.app_log()[-3000:])
    assert texts["SORTREC"] == b"WW" + original, texts["SORTREC"][:80]
    assert s.served("mpe", "DEMO/SRC/SORTREC") == original


if __name__ == "__main__":
    sys.exit(desktop.main(globals()))
