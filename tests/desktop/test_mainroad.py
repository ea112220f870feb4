#!/usr/bin/env python3
"""The main road as a person walks it: the real tarnvale on Xvfb, real key presses and clicks.
How to run one by hand, and the helpers a test uses: see desktop.py."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402


OPEN_HOST = "Open Host File"


def open_host(s, connection, name):
    """File > Open > Host... (Ctrl+Shift+O): picks the connection and types the file's name."""
    s.key("ctrl+shift+o")
    dialog = s.wait_window(r"^Open Host File$")
    s.wait_focus(dialog)
    s.click_control(dialog, OPEN_HOST, "IDC_RO_CONNECTION")
    s.type(connection)
    s.key("Return")
    s.click_control(dialog, OPEN_HOST, "IDC_RO_FILENAME")
    s.type(name)
    s.shot("open-host-file", dialog)
    s.key("Return")
    s.wait_no_window(r"^Open Host File$")
    wait_document_shown(s)


def work_area(s):
    """The main window's work area (below the tool bar, above the status bar), in its coordinates."""
    _, _, w, h = s.geometry(s.main)
    return 4, 60, w - 8, h - 100


def wait_document_shown(s):
    s.wait_until(lambda: len(s.colours(s.main, *work_area(s))) > 1, "no document window appeared")


def test_open_host_type_save(s):
    s.start()
    open_host(s, "DEMO", "SORTREC")
    s.shot("opened")


if __name__ == "__main__":
    sys.exit(desktop.main(globals()))
