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
    wait_text_shown(s)
    s.wait_focus(s.main)    # the window manager gives the keyboard back after the dialogs


def work_area(s):
    """The main window's work area (below the tool bar, above the status bar), in its coordinates."""
    _, _, w, h = s.geometry(s.main)
    return 4, 60, w - 8, h - 100


def click_document(s):
    """A click into the text of the document window at the work area's top left, as a person
    clicks before typing."""
    x, y, _, _ = work_area(s)
    s.click_in(s.main, x + 40, y + 60)


def wait_document_shown(s):
    s.wait_until(lambda: len(s.colours(s.main, *work_area(s))) > 1, "no document window appeared")


def text_region(s):
    """A piece of the text of a document window at the work area's top left (or of the next one,
    which stands a title bar further in): its first lines, right of where the caret stands."""
    x, y, _, _ = work_area(s)
    return x + 60, y + 30, 220, 160


def region_pixels(s, x, y, w, h):
    width, _, pixels = s.grab(s.main)
    return b"".join(pixels[((y + row) * width + x) * 3:((y + row) * width + x + w) * 3] for row in range(h))


def wait_text_shown(s, region=None, before=None):
    """Waits until the document's lines are drawn (the host sends them after the window comes):
    text in the region (the text region when none is given), and with before (the region's
    pixels earlier) other pixels than those. A person types once the text is there."""
    region = region or text_region(s)

    def shown():
        if before is not None and region_pixels(s, *region) == before:
            return False
        return len(s.colours(s.main, *region)) > 4
    s.wait_until(shown, "the document's text did not appear")


def message_box(s):
    """The id of a message box (a window titled as the program, other than the main window; not the
    start-up box nor a dialog the box comes over), once one is up."""
    return s.wait_window(r"^Tarnvale$", other_than=s.main)


def exit_program(s):
    s.key("alt+f")
    s.key("x")


def test_main_window_first_opens_centred(s):
    """With no saved placement the main window takes three quarters of the screen, centred."""
    s.start()
    x, y, w, h = s.geometry(s.main)
    # The picture as a person sees the window: once its menu bar and tool bar are drawn.
    s.wait_until(lambda: len(s.colours(s.main, 0, 0, w, 60)) > 4, "the menu bar and tool bar were not drawn")
    s.shot("main")
    assert abs(w - 1200) <= 40 and abs(h - 750) <= 60, (x, y, w, h)
    assert abs(x + w // 2 - 800) <= 40 and abs(y + h // 2 - 500) <= 60, (x, y, w, h)


def test_open_host_type_save(s):
    """Opens a host file by typing its name, types, undoes, redoes and saves: the served bytes."""
    s.start()
    original = s.served("mpe", "DEMO/SRC/SORTREC")
    open_host(s, "DEMO", "SORTREC")
    # The new window takes the keys: no click into the text first.
    s.key("ctrl+Home")
    s.changes(lambda: s.type("AB"))
    s.shot("typed")
    s.changes(lambda: s.key("ctrl+z"), what="Ctrl+Z undid nothing")   # the typing goes as one step
    s.shot("undone")
    s.changes(lambda: s.type("XY"))
    s.changes(lambda: s.key("ctrl+z"), what="Ctrl+Z undid nothing")
    s.changes(lambda: s.key("ctrl+y"), what="Ctrl+Y redid nothing")
    s.shot("redone")
    s.key("ctrl+s")
    s.wait_until(lambda: s.served("mpe", "DEMO/SRC/SORTREC") != original, "the save did not reach the host")
    s.shot("saved")
    assert s.served("mpe", "DEMO/SRC/SORTREC") == b"XY" + original, s.served("mpe", "DEMO/SRC/SORTREC")[:80]


@desktop.host_options("--delay-ms", "600")
def test_window_opened_while_main_active_takes_keys(s):
    """A document window made while the main window is active, with another document's text
    holding the keys: PAYROLL opened again from File > Recent Files (a menu leaves the main window
    active, where a dialog's closing races the main window's activation). The host answers late,
    so the window stands empty before its lines come. The keys typed once the text is there land
    in PAYROLL, not in SORTREC and not nowhere."""
    s.start()
    first = s.served("mpe", "DEMO/SRC/SORTREC")
    original = s.served("mpe", "DEMO/SRC/PAYROLL")
    open_host(s, "DEMO", "PAYROLL")
    s.key("alt+f")
    s.key("c")              # Close: PAYROLL goes to the recent files
    s.wait_until(lambda: len(s.colours(s.main, *work_area(s))) == 1, "the closed document's window stayed")
    open_host(s, "DEMO", "SORTREC")
    # Text of both windows, right of the File menu and above its Recent Files submenu.
    x, y, _, _ = work_area(s)
    region = (x + 186, y + 90, 210, 130)
    before = region_pixels(s, *region)
    s.key("alt+f")
    s.key("f")              # Recent Files: 1 SORTREC (open), 2 PAYROLL
    s.key("2")
    wait_text_shown(s, region, before)
    s.type("QQ")
    s.key("ctrl+s")
    s.wait_until(lambda: s.served("mpe", "DEMO/SRC/PAYROLL") != original,
                 "nothing saved: the keys typed into the new window were lost")
    s.shot("typed-and-saved")
    assert s.served("mpe", "DEMO/SRC/PAYROLL") == b"QQ" + original, s.served("mpe", "DEMO/SRC/PAYROLL")[:80]
    assert s.served("mpe", "DEMO/SRC/SORTREC") == first


def test_find_replace_goto(s):
    """Go to line, find, and replace by the Replace dialog: the served bytes."""
    s.start()
    original = s.served("mpe", "DEMO/SRC/SORTREC")
    open_host(s, "DEMO", "SORTREC")
    s.key("ctrl+j")
    goto = s.wait_window(r"^Go To Line$")
    s.wait_focus(goto)
    s.type("3")
    s.shot("goto", goto)
    s.key("Return")
    s.wait_no_window(r"^Go To Line$")
    s.wait_focus(s.main)     # the window manager gives the keyboard back after the dialog
    s.type("ZZ")             # at the start of line 3
    s.key("ctrl+r")
    replace = s.wait_window(r"Replace")
    s.wait_focus(replace)
    s.type("SHELLSORT")
    s.key("Tab")
    s.type("HEAPSORT")
    s.shot("replace", replace)
    s.key("Return")
    box = message_box(s)     # "2 occurrences replaced."
    s.wait_focus(box)
    s.shot("replaced-box", box)
    s.key("Return")
    s.wait_no_window(r"Replace")
    s.wait_focus(s.main)
    s.key("ctrl+s")
    lines = original.split(b"\n")
    s.wait_until(lambda: s.served("mpe", "DEMO/SRC/SORTREC") != original, "the save did not reach the host")
    got = s.served("mpe", "DEMO/SRC/SORTREC").split(b"\n")
    assert got[2] == b"ZZ" + lines[2], got[2]
    s.shot("replaced")
    assert b"HEAPSORT" in b"\n".join(got), b"\n".join(got)[:400]


def test_directory_browser_open(s):
    """The Directory button of Open Host File lists the group; a double click opens a file."""
    s.start()
    s.key("ctrl+shift+o")
    dialog = s.wait_window(r"^Open Host File$")
    s.wait_focus(dialog)
    s.click_control(dialog, OPEN_HOST, "IDC_RO_CONNECTION")
    s.type("DEMO")
    s.key("Return")
    s.click_control(dialog, OPEN_HOST, "Directory")
    browser = s.wait_window(r"^Directory for DEMO")
    s.wait_focus(browser)
    s.shot("browser", browser)
    original = s.served("mpe", "DEMO/SRC/SORTREC")
    s.type("SORTREC")
    s.key("Return")
    wait_document_shown(s)
    s.key("ctrl+Home")
    s.changes(lambda: s.type("DB"))
    s.key("ctrl+s")
    s.wait_until(lambda: s.served("mpe", "DEMO/SRC/SORTREC") != original, "the save did not reach the host")
    assert s.served("mpe", "DEMO/SRC/SORTREC") == b"DB" + original
    s.shot("opened-from-browser")


def test_local_open_save(s):
    """Ctrl+O, the file's name typed, a line typed, Ctrl+S: the local file's bytes."""
    path = s.local("notes.txt")
    with open(path, "wb") as f:
        f.write(b"first\nsecond\n")
    s.start()
    s.key("ctrl+o")
    chooser = s.wait_window(r"Open")
    s.wait_focus(chooser)
    s.type(path)
    s.key("Return")
    wait_document_shown(s)   # a local file's lines come with its window
    s.wait_focus(s.main)
    s.changes(lambda: s.key("ctrl+End"))   # the end of the last line
    s.changes(lambda: s.key("Return"))
    s.changes(lambda: s.type("third"))
    s.key("ctrl+s")
    s.wait_until(lambda: open(path, "rb").read() != b"first\nsecond\n", "the local save did not happen")
    s.shot("saved")
    assert open(path, "rb").read() == b"first\nsecond\nthird\n", open(path, "rb").read()


def test_close_document(s):
    """File > Close takes the document's window away: the work area is empty again."""
    s.start()
    open_host(s, "DEMO", "SORTREC")
    s.key("alt+f")
    s.key("c")
    s.wait_until(lambda: len(s.colours(s.main, *work_area(s))) == 1, "the closed document's window stayed")
    s.shot("closed")


def test_exit_asks_about_changes(s):
    """Exit with a modified document asks; No leaves the served file as it was and ends."""
    s.start()
    original = s.served("mpe", "DEMO/SRC/SORTREC")
    open_host(s, "DEMO", "SORTREC")
    s.changes(lambda: s.type("QQ"))
    exit_program(s)
    box = message_box(s)
    s.shot("question", box)
    # The question stands over the document (the document window fills the work area's top left).
    bx, by, bw, bh = s.geometry(box)
    mx, my, _, _ = s.geometry(s.main)
    ax, ay, aw, ah = work_area(s)
    centre = (bx + bw // 2 - mx, by + bh // 2 - my)
    assert ax <= centre[0] <= ax + 680 and ay <= centre[1] <= ay + 480, (centre, (ax, ay, aw, ah))
    s.wait_focus(box)
    s.key("n")
    assert s.exited() == 0
    assert s.served("mpe", "DEMO/SRC/SORTREC") == original


def test_host_command_panel(s):
    """Script > Host command on the HP-UX connection: a command typed and Enter runs it."""
    s.start()
    open_host(s, "ANN", "src/report.c")
    s.key("alt+s")
    s.key("t")
    s.key("Return")          # the connection's entry in the submenu
    panel = s.wait_window(r"^ANN")
    s.wait_focus(panel)
    made = os.path.join(s.work, "made-by-panel")
    s.type("touch %s; ls -l" % made)
    s.key("Return")
    s.wait_until(lambda: os.path.exists(made), "the command did not run")
    s.shot("panel", panel)


if __name__ == "__main__":
    sys.exit(desktop.main(globals()))
