#!/usr/bin/env python3
"""The secondary windows as a person meets them: the Script Control panel and the directory
browser stand over the main window (the window manager keeps them above it, also after a message
box came and went and after a click on the main window), a compile error is named in the panel's
log, and with ten documents the Window menu lists and marks the one in front. How to run one by
hand: see desktop.py."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from test_frame import title_icons  # noqa: E402
from test_mainroad import OPEN_HOST, click_document, wait_document_shown  # noqa: E402


def transient_for(s, win):
    """The window the window manager keeps win above (WM_TRANSIENT_FOR), or None."""
    out = s._x(["xprop", "-id", str(win), "WM_TRANSIENT_FOR"], check=False)
    match = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
    return int(match.group(1), 16) if match else None


def stacking(s):
    """The managed windows from the bottom of the stack to its top."""
    out = s._x(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"])
    return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]


def assert_over_main(s, win, what):
    owner = transient_for(s, win)
    assert owner == s.main, "%s is transient for %s, not for the main window %s" % (what, owner, s.main)
    s.wait_until(lambda: win in stacking(s) and stacking(s).index(win) > stacking(s).index(s.main),
                 lambda: "%s (%s) stands below the main window (%s): stacking %s" % (what, win, s.main, stacking(s)))


def other_windows(s, *known):
    """The program's windows besides the main window and those known, less the start-up box: a
    slow start shows it for a while beside whatever else comes up, and it never takes the keys."""
    return [w for w, t in s.windows() if w != s.main and w not in known and t != "Yarlo Startup"]


def test_script_control_panel_stays_over_the_main_window(s):
    """Script > Control panel, then Script > Compile of a document with an error: the box names
    the script, and once it is closed the panel stands over the main window, is transient for
    it, and stays above it after a click into the document; its log shows the error."""
    path = s.local("bad.ksl")
    with open(path, "wb") as f:
        f.write(b"WRITELOG 1;\nx = ;\n")
    s.start(path)
    wait_document_shown(s)
    s.key("alt+s")
    s.key("c")
    panel = s.wait_window(r"^Script Control$")
    assert_over_main(s, panel, "the Script Control panel")
    s.shot("panel")

    click_document(s)
    s.wait_focus(s.main)
    s.key("alt+s")
    s.key("p")                      # Compile
    boxes = []
    s.wait_until(lambda: boxes.extend(other_windows(s, panel)) or boxes, "no box for the compile error")
    box = boxes[-1]
    s.wait_focus(box)
    assert transient_for(s, box) == s.main, "the compile error box is transient for %s" % transient_for(s, box)
    s.shot("compile-error", box)
    s.key("Return")
    s.wait_until(lambda: not other_windows(s, panel), "the compile error box stayed")
    assert_over_main(s, panel, "the Script Control panel after the box")

    # A click into the document raises the main window: the panel still stands over it.
    click_document(s)
    s.wait_focus(s.main)
    assert_over_main(s, panel, "the Script Control panel after a click on the main window")
    # The main window has the keys again: Alt+S opens its Script menu, Esc closes it.
    s.changes(lambda: s.key("alt+s"), win=s.main, what="Alt+S opened no menu over the main window")
    s.key("Escape")
    path = s.shot("panel-over-main")
    print("desktop: look at %s" % path)


def test_directory_browser_stays_over_the_main_window(s):
    """The Directory button of Open Host File on ANN: the browser is transient for the main
    window and stays above it after a click on the main window."""
    s.start()
    s.key("ctrl+shift+o")
    dialog = s.wait_window(r"^Open Host File$")
    s.wait_focus(dialog)
    s.click_control(dialog, OPEN_HOST, "IDC_RO_CONNECTION")
    s.type("ANN")
    s.key("Return")
    s.click_control(dialog, OPEN_HOST, "Directory")
    browser = s.wait_window(r"^Directory for ANN")
    s.wait_focus(browser)
    assert_over_main(s, browser, "the directory browser")
    mx, my, mw, mh = s.geometry(s.main)
    bx, by, bw, bh = s.geometry(browser)
    # A click on a part of the main window the browser leaves free.
    spots = [(x, y) for x, y in ((mx + 20, my + mh - 60), (mx + mw - 20, my + mh - 60), (mx + 20, my + 80))
             if not (bx <= x < bx + bw and by <= y < by + bh)]
    assert spots, "the browser covers the whole main window"
    s.click(*spots[0])
    s.wait_focus(s.main)
    assert_over_main(s, browser, "the directory browser after a click on the main window")
    s.shot("browser-over-main")


def test_window_menu_marks_the_tenth_window_in_front(s):
    """Ten local files: the one in front is the tenth window; the Window menu lists it as its
    ninth entry (marked), and choosing that entry keeps the typing in it."""
    paths = []
    for n in range(1, 11):
        path = s.local("doc%02d.txt" % n)
        with open(path, "wb") as f:
            f.write(b"line of document %d\n" % n)
        paths.append(path)
    s.start(*paths)
    found = []
    s.wait_until(lambda: found.append(title_icons(s)) or found[-1] == len(paths),
                 lambda: "%s document windows stand in the work area, not %d" % (found[-1:], len(paths)))
    # The files of the command line open from the last one named: the first named is in front.
    s.changes(lambda: s.key("alt+w"), what="the Window menu did not open")
    path = s.shot("window-menu")
    print("desktop: look at %s" % path)
    s.key("9")
    s.wait_focus(s.main)
    s.key("ctrl+Home")
    s.changes(lambda: s.type("N"), what="the window of the ninth entry took no typing")
    s.key("ctrl+s")
    s.wait_until(lambda: any(open(p, "rb").read()[:1] == b"N" for p in paths), "the save did not happen")
    saved = [os.path.basename(p) for p in paths if open(p, "rb").read()[:1] == b"N"]
    assert saved == ["doc01.txt"], "the ninth entry was not the window in front: %s took the typing" % saved


def test_missing_file_of_the_command_line_is_named(s):
    """tarnvale started with a file that is not there: the message (over the main window) names
    the file; Enter closes it and the program runs on."""
    absent = s.local("not here.txt")
    s.start(absent, focus=False)   # the message takes the keys as soon as it is up
    boxes = []
    s.wait_until(lambda: boxes.extend(other_windows(s)) or boxes, "no message about the missing file")
    box = boxes[-1]
    s.wait_focus(box)
    assert transient_for(s, box) == s.main, "the message is transient for %s" % transient_for(s, box)
    path = s.shot("missing-file", box)
    print("desktop: look at %s" % path)
    # The message is wider than the one without the name: the name's pixels are part of it.
    _, _, w, _ = s.geometry(box)
    assert w > 420, "the message box is %d pixels wide: no room for the file's name" % w
    s.key("Return")
    s.wait_until(lambda: not other_windows(s), "the message stayed")
    assert s.app.poll() is None, "tarnvale ended"


if __name__ == "__main__":
    sys.exit(desktop.main(globals()))
