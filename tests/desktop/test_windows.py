#!/usr/bin/env python3
"""Document windows as a person arranges them: each new one opens inside the work area, Window >
Cascade leaves them large enough to work in, the question at Exit stands over the document; and
undo and redo of typing reach the host as the person left them. How to run one by hand: see
desktop.py."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from pictures import settled  # noqa: E402
from test_mainroad import OPEN_HOST, click_document, exit_program, message_box, open_host, \
    wait_document_shown, work_area  # noqa: E402


def background(s):
    """The colour of the work area's own background, once the empty work area is drawn: one colour
    all over it (not the window left undrawn while the start-up runs, nor the start-up box over
    it), with the menu bar and tool bar drawn above it."""
    ax, ay, aw, ah = work_area(s)
    found = []

    def drawn():
        pic = settled(s, s.main)
        found[:] = list({pic.pixel(x, y) for y in range(ay, ay + ah, 7) for x in range(ax, ax + aw, 7)})
        bars = {pic.pixel(x, y) for y in range(0, ay, 2) for x in range(0, pic.width, 4)}
        return len(found) == 1 and len(bars) > 4
    s.wait_until(drawn, lambda: "the empty work area was not drawn: %d colours in it" % len(found))
    return found[0]


def covered(s, background):
    """The bounding box (main window coordinates) of what covers the work area's background."""
    ax, ay, aw, ah = work_area(s)
    pic = settled(s, s.main)
    xs, ys = [], []
    for y in range(ay, ay + ah, 3):
        row = [x for x in range(ax, ax + aw, 3) if pic.pixel(x, y) != background]
        if row:
            ys.append(y)
            xs += [row[0], row[-1]]
    if not xs:
        s.fail("no document window in the work area")
    return min(xs), min(ys), max(xs), max(ys)


def test_windows_open_inside_and_cascade_keeps_them_usable(s):
    """Three host files opened one after another: each window inside the work area, none cut by
    its edge. Window > Cascade: the windows stay at least half the work area's size, and the one in
    front takes typing that a save brings to the host."""
    s.start()
    ax, ay, aw, ah = work_area(s)
    original = s.served("mpe", "DEMO/SRC/SORTREC")
    area = background(s)
    for name in ("PAYROLL", "PAYTAGS", "SORTREC"):
        open_host(s, "DEMO", name)
        left, top, right, bottom = covered(s, area)
        s.shot("opened-%s" % name.lower())
        # Three pixels of the work area's background stay at its right and bottom edges.
        assert right < ax + aw - 3 and bottom < ay + ah - 3, \
            "the window of %s reaches the work area's edge: %s in %s" % (name, (left, top, right, bottom), (ax, ay, aw, ah))
    s.key("alt+w", "c")
    box = []

    def large():
        box[:] = covered(s, area)
        return box[2] - box[0] >= aw // 2 and box[3] - box[1] >= ah // 2
    s.wait_until(large, lambda: "after Window > Cascade the windows cover only %s of the work area %s" % (box, (aw, ah)))
    left, top, right, bottom = box
    s.shot("cascaded")
    # The window in front stands furthest down and right: a click at the middle of what the
    # windows cover lands in its text.
    s.click_in(s.main, (left + right) // 2, (top + bottom) // 2)
    s.key("ctrl+Home")
    s.changes(lambda: s.type("CC"), what="the window in front took no typing")
    s.key("ctrl+s")
    s.wait_until(lambda: s.served("mpe", "DEMO/SRC/SORTREC") != original, "the save did not reach the host")
    assert s.served("mpe", "DEMO/SRC/SORTREC") == b"CC" + original, s.served("mpe", "DEMO/SRC/SORTREC")[:80]

    # The question at Exit stands over the document in front, not at the main window's corner.
    s.changes(lambda: s.type("D"))
    exit_program(s)
    box = message_box(s)
    s.wait_focus(box)
    s.shot("question", box)
    bx, by, bw, bh = s.geometry(box)
    mx, my, _, _ = s.geometry(s.main)
    cx, cy = bx + bw // 2 - mx, by + bh // 2 - my
    assert left <= cx <= right and top <= cy <= bottom, \
        "the question stands at %s, the documents cover %s" % ((cx, cy), (left, top, right, bottom))
    s.key("y")               # save, then end
    code = s.exited()
    assert code == 0, "tarnvale ended with %s:\n%s" % (code, s.app_log()[-3000:])
    assert s.served("mpe", "DEMO/SRC/SORTREC") == b"CCD" + original, s.served("mpe", "DEMO/SRC/SORTREC")[:80]


def test_undo_redo_typing_reaches_the_host(s):
    """Typing at two places of a host file; Ctrl+Z twice takes both back, Ctrl+Y brings the first
    back; a save then sends just that; Ctrl+Y brings the second, and a save sends both."""
    s.start()
    original = s.served("mpe", "DEMO/SRC/SORTREC")
    lines = original.split(b"\n")
    open_host(s, "DEMO", "SORTREC")
    click_document(s)
    s.key("ctrl+Home")
    s.changes(lambda: s.type("AB"))
    s.key("ctrl+j")
    goto = s.wait_window(r"^Go To Line$")
    s.wait_focus(goto)
    s.type("3")
    s.key("Return")
    s.wait_no_window(r"^Go To Line$")
    s.wait_focus(s.main)
    s.changes(lambda: s.type("EF"))
    s.shot("typed")
    s.changes(lambda: s.key("ctrl+z"), what="the first Ctrl+Z undid nothing")
    s.changes(lambda: s.key("ctrl+z"), what="the second Ctrl+Z undid nothing")
    s.shot("undone")
    s.changes(lambda: s.key("ctrl+y"), what="Ctrl+Y redid nothing")
    s.key("ctrl+s")
    first = b"\n".join([b"AB" + lines[0]] + lines[1:])
    s.wait_until(lambda: s.served("mpe", "DEMO/SRC/SORTREC") != original, "the save did not reach the host")
    assert s.served("mpe", "DEMO/SRC/SORTREC") == first, s.served("mpe", "DEMO/SRC/SORTREC")[:200]
    s.changes(lambda: s.key("ctrl+y"), what="the second Ctrl+Y redid nothing")
    s.shot("redone")
    s.key("ctrl+s")
    both = b"\n".join([b"AB" + lines[0], lines[1], b"EF" + lines[2]] + lines[3:])
    s.wait_until(lambda: s.served("mpe", "DEMO/SRC/SORTREC") != first, "the second save did not reach the host")
    assert s.served("mpe", "DEMO/SRC/SORTREC") == both, s.served("mpe", "DEMO/SRC/SORTREC")[:200]



def test_label_mnemonics_move_to_their_boxes(s):
    """Open Host File: a label shows its mnemonic letter underlined, not an "&"; Alt+W and Alt+F
    move to the boxes beside "Wildcard:" and "File name:"."""
    s.start()
    s.key("ctrl+shift+o")
    dialog = s.wait_window(r"^Open Host File$")
    s.wait_focus(dialog)
    s.click_control(dialog, OPEN_HOST, "IDC_RO_CONNECTION")
    s.type("DEMO")
    s.key("Return")
    s.key("alt+w")
    s.changes(lambda: s.type("S@"), win=dialog, what="typing after Alt+W changed nothing")
    s.key("alt+f")
    s.changes(lambda: s.type("SORTREC"), win=dialog, what="typing after Alt+F changed nothing")
    s.shot("typed-by-mnemonics", dialog)
    # The letters went where the labels point: the wildcard box holds "S@", the file name box
    # "SORTREC" (the place of each is read from the dialog's template).
    pic = settled(s, dialog)
    for control, what in (("IDC_RO_WILDCARD", "S@"), ("IDC_RO_FILENAME", "SORTREC")):
        x, y, w, h = s.control_rect(dialog, OPEN_HOST, control)
        dx, dy, _, _ = s.geometry(dialog)
        columns = pic.ink_columns(x - dx + 2, x - dx + w - 24, y - dy + 2, y - dy + h - 2)
        assert columns, "the box %s stayed empty" % control
        assert len(pic.glyphs(x - dx + 2, x - dx + w - 24, y - dy + 2, y - dy + h - 2)) >= len(what) - 1, control
    s.key("Escape")
    s.wait_no_window(r"^Open Host File$")


if __name__ == "__main__":
    sys.exit(desktop.main(globals()))
