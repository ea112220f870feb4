#!/usr/bin/env python3
"""Undo back to the file as a person does it: a host file typed into, every change undone with
Ctrl+Z, then File > Exit. How to run one by hand: see desktop.py."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from test_mainroad import click_document, exit_program, message_box, open_host  # noqa: E402


def type_two_changes(s):
    """Two undo steps: "QQ", a new line and "R" typed at the click, then "SS" a line lower."""
    click_document(s)
    s.changes(lambda: s.type("QQ"))
    s.changes(lambda: s.key("Return"))
    s.changes(lambda: s.type("R"))
    s.key("Down")
    s.changes(lambda: s.type("SS"))
    s.shot("typed")


def test_exit_after_undoing_every_change(s):
    """Everything typed is undone: Exit asks nothing, ends, and the host's file is as it was."""
    s.start()
    original = s.served("mpe", "DEMO/SRC/SORTREC")
    open_host(s, "DEMO", "SORTREC")
    type_two_changes(s)
    # Ctrl+Z once for each of the two steps, each seen taken back: every change undone (Exit then
    # asks nothing).
    s.changes(lambda: s.key("ctrl+z"), what="the first Ctrl+Z undid nothing")
    s.changes(lambda: s.key("ctrl+z"), what="the second Ctrl+Z undid nothing")
    s.shot("undone")
    exit_program(s)
    s.wait_until(lambda: s.app.poll() is not None, lambda: "Exit asked: %s" % s.windows())
    assert s.app.returncode == 0
    assert s.served("mpe", "DEMO/SRC/SORTREC") == original


def test_exit_after_undoing_part_asks(s):
    """Only the last change undone: Exit asks about the changes; No leaves the file as it was."""
    s.start()
    original = s.served("mpe", "DEMO/SRC/SORTREC")
    open_host(s, "DEMO", "SORTREC")
    type_two_changes(s)
    s.changes(lambda: s.key("ctrl+z"), what="Ctrl+Z undid nothing")
    s.shot("undone-once")
    exit_program(s)
    box = message_box(s)
    s.wait_focus(box)
    s.shot("question", box)
    s.key("n")
    assert s.exited() == 0
    assert s.served("mpe", "DEMO/SRC/SORTREC") == original


if __name__ == "__main__":
    sys.exit(desktop.main(globals()))
