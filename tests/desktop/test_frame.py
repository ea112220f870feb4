#!/usr/bin/env python3
"""The main window's own parts as a person meets them: the tool bar's tips name their commands,
File > Close brings forward the window that was in front before, the Window menu reaches every
document however many are open, and the about box's title. How to run one by hand: see
desktop.py."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from pictures import Picture, settled  # noqa: E402
from test_mainroad import message_box, open_host, region_pixels, work_area  # noqa: E402


def changed_box(before, after):
    """The bounding box (x0, y0, x1, y1) of the pixels that differ between two pictures."""
    xs, ys = [], []
    for y in range(0, after.height, 2):
        if before.row(y, 0, after.width) == after.row(y, 0, after.width):
            continue
        row = [x for x in range(0, after.width) if before.pixel(x, y) != after.pixel(x, y)]
        if row:
            ys.append(y)
            xs += [row[0], row[-1]]
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def title_icons(s):
    """How many document windows' title bars show in the work area: the program's icons at their
    left ends (the red line of its sheet), counted as bands of rows."""
    ax, ay, aw, ah = work_area(s)
    pic = Picture(s.grab(s.main))
    # The first title bar stands at the work area's very top: its icon may reach a little above
    # the estimate of where the work area begins (the tool bar above holds no such colour).
    rows = [y for y in range(ay - 10, ay + ah) if any(
        pic.pixel(x, y) in (b"\xcd\x82\x75", b"\xce\x82\x75") for x in range(ax, ax + aw // 2))]
    return sum(1 for i, y in enumerate(rows) if i == 0 or y - rows[i - 1] > 3)


def test_toolbar_tips_name_their_commands(s):
    """The mouse resting on the tool bar's first button (File > New > Local): the tip that comes
    up names the command in words ("New Local", eight letters), not its number (five digits)."""
    s.start()
    _, _, w, _ = s.geometry(s.main)
    s.wait_until(lambda: len(s.colours(s.main, 0, 0, w, 60)) > 4, "the menu bar and tool bar were not drawn")
    mx, my, _, _ = s.geometry(s.main)
    ax, ay, _, _ = work_area(s)
    s.click(mx + 400, my + ay + 200)     # the mouse away from the bar, on the empty work area
    before = settled(s)
    # The first button stands at the tool bar's left end, below the menu bar.
    s._x(["xdotool", "mousemove", "--sync", str(mx + ax + 21), str(my + ay - 26)])
    box = []

    def tip_up():
        found = changed_box(before, Picture(s.grab()))
        # The button's own hover frame is about as high as the bar; the tip lies below it.
        box[:] = found if found and found[3] > my + ay else []
        return bool(box)
    s.wait_until(tip_up, "no tip came up under the tool bar's first button")
    pic = settled(s)
    path = s.shot("tooltip")
    x0, y0, x1, y1 = changed_box(before, pic)
    top = max(y0, my + ay - 2)
    shapes = pic.glyphs(x0 + 2, x1 - 1, top + 2, y1 - 1)
    assert len(shapes) >= 8, "the tip shows %d shapes (a number?): see %s" % (len(shapes), path)


def test_escape_from_a_menu_gives_the_keys_back(s):
    """Alt+E opens the Edit menu, Esc closes it: the letters typed next go into the document (a
    save brings them to the host), and the menu bar opens no menu for them. Then once more with
    Ctrl+Z, Ctrl+J and a line number between the Esc and the typing."""
    s.start()
    original = s.served("mpe", "DEMO/SRC/SORTREC")
    open_host(s, "DEMO", "SORTREC")
    s.key("ctrl+Home")
    s.changes(lambda: s.key("alt+e"), what="Alt+E opened no menu")
    s.shot("edit-menu")
    s.changes(lambda: s.key("Escape"), what="Esc left the menu open")
    s.changes(lambda: s.type("QV"), what="the typing after Esc reached nothing")
    s.shot("typed-after-escape")
    s.key("ctrl+s")
    s.wait_until(lambda: s.served("mpe", "DEMO/SRC/SORTREC") != original, "the save did not reach the host")
    assert s.served("mpe", "DEMO/SRC/SORTREC") == b"QV" + original, s.served("mpe", "DEMO/SRC/SORTREC")[:80]

    s.changes(lambda: s.key("alt+e"), what="Alt+E opened no menu")
    s.changes(lambda: s.key("Escape"), what="Esc left the menu open")
    s.changes(lambda: s.key("ctrl+z"), what="Ctrl+Z undid nothing")
    s.key("ctrl+j")
    goto = s.wait_window(r"^Go To Line$")
    s.wait_focus(goto)
    s.type("2")
    s.key("Return")
    s.wait_no_window(r"^Go To Line$")
    s.wait_focus(s.main)
    s.changes(lambda: s.type("QE"), what="the typing after Go To Line reached nothing")
    s.key("ctrl+s")
    lines = original.split(b"\n")
    expected = b"\n".join([lines[0], b"QE" + lines[1]] + lines[2:])
    s.wait_until(lambda: s.served("mpe", "DEMO/SRC/SORTREC") == expected,
                 lambda: "the host holds %r" % s.served("mpe", "DEMO/SRC/SORTREC")[:160])


def test_close_brings_forward_the_window_in_front_before(s):
    """Three host files opened one after another; File > Close on the last one: the second one,
    in front before it, takes the typing that a save brings to the host; the first stays as it was."""
    s.start()
    first = s.served("mpe", "DEMO/SRC/SORTREC")
    second = s.served("mpe", "DEMO/SRC/PAYROLL")
    for name in ("SORTREC", "PAYROLL", "PAYTAGS"):
        open_host(s, "DEMO", name)
    s.key("alt+f")
    s.key("c")
    s.shot("closed-last")
    s.key("ctrl+Home")
    s.changes(lambda: s.type("KK"), what="no window took the typing after the close")
    s.key("ctrl+s")
    s.wait_until(lambda: s.served("mpe", "DEMO/SRC/PAYROLL") != second or s.served("mpe", "DEMO/SRC/SORTREC") != first,
                 "the save reached no host file")
    assert s.served("mpe", "DEMO/SRC/SORTREC") == first, "the first-opened window came forward"
    assert s.served("mpe", "DEMO/SRC/PAYROLL").startswith(b"KK"), s.served("mpe", "DEMO/SRC/PAYROLL")[:80]


def test_window_menu_reaches_every_document(s):
    """Eleven local files open: the Window menu lists nine and offers "More Windows...", whose list
    holds all eleven; the one picked there (one the menu does not list) takes the typing."""
    paths = []
    for n in range(1, 12):
        path = s.local("doc%02d.txt" % n)
        with open(path, "wb") as f:
            f.write(b"line of document %d\n" % n)
        paths.append(path)
    s.start(*paths)
    found = []
    s.wait_until(lambda: found.append(title_icons(s)) or found[-1] == len(paths),
                 lambda: "%s document windows stand in the work area, not %d" % (found[-1:], len(paths)))
    s.changes(lambda: s.key("alt+w"), what="the Window menu did not open")
    s.shot("window-menu")
    s.key("m")
    chooser = s.wait_window(r"^Select Window$")
    s.wait_focus(chooser)
    s.shot("select-window", chooser)
    # The list holds the windows in the order they opened (the files of the command line open
    # from the last one named, so the first named is in front, the last in the list); one up
    # from it is the second named, which the menu does not list.
    s.key("Up")
    s.key("Return")
    s.wait_no_window(r"^Select Window$")
    s.wait_focus(s.main)
    s.key("ctrl+Home")
    s.changes(lambda: s.type("T"), what="the picked window took no typing")
    s.key("ctrl+s")
    s.wait_until(lambda: any(open(p, "rb").read()[:1] == b"T" for p in paths), "the save did not happen")
    saved = [os.path.basename(p) for p in paths if open(p, "rb").read()[:1] == b"T"]
    assert saved == ["doc02.txt"], saved


def test_message_box_stands_centred_over_the_window(s):
    """F1 with no document open: the message that the help page cannot be shown (a long line
    that widens the box) stands centred over the main window."""
    s.start()
    s.key("F1")
    box = message_box(s)
    s.wait_focus(box)
    path = s.shot("help-message")
    bx, by, bw, bh = s.geometry(box)
    mx, my, mw, mh = s.geometry(s.main)
    # The window manager's title bar above the box's client area moves its centre up a little.
    assert abs((bx + bw // 2) - (mx + mw // 2)) <= 12 and abs((by + bh // 2) - (my + mh // 2)) <= 24, \
        "the box %s is not centred over the main window %s: see %s" % ((bx, by, bw, bh), (mx, my, mw, mh), path)
    s.key("Return")
    s.wait_until(lambda: all(w == s.main for w, _ in s.windows()), "the message stayed")


def test_small_main_window_scrolls_its_documents(s):
    """A host file open, then the main window made small: the document reaches past the work
    area, and clicks on the work area's scroll bar (at its right edge, low down) bring the hidden
    part into view: the document's title bar moves up out of sight."""
    s.start()
    open_host(s, "DEMO", "SORTREC")
    s._x(["xdotool", "windowsize", "--sync", str(s.main), "520", "360"])
    s.wait_until(lambda: s.geometry(s.main)[2:] == (520, 360), lambda: "the main window stayed %s" % (s.geometry(s.main),))
    _, _, w, h = s.geometry(s.main)
    ax, ay, aw, ah = work_area(s)
    title = lambda: region_pixels(s, ax + 20, ay, aw - 60, 22)     # noqa: E731
    settled(s, s.main)
    shown = title()
    s.shot("small")
    # The vertical scroll bar's track, above its lower arrow and the horizontal scroll bar.
    s.click_in(s.main, w - 12, ay + ah - 30)
    s._x(["xdotool", "click", "--repeat", "2", "--delay", "100", "1"])   # twice more at the same place
    s.wait_until(lambda: title() != shown, "the document did not scroll: the work area has no scroll bar")
    s.shot("scrolled")


def test_host_command_on_a_server_without_commands_says_why(s):
    """Script > Host command on the MPE connection, whose server allows no commands: a message
    comes up over the document instead of nothing; Enter closes it and no panel opens."""
    s.start()
    open_host(s, "DEMO", "SORTREC")
    s.key("alt+s")
    s.key("t")
    s.key("Return")          # the connection's entry in the submenu
    box = message_box(s)
    s.wait_focus(box)
    s.shot("no-host-commands", box)
    assert [t for w, t in s.windows() if w == box] == ["Tarnvale"], s.windows()
    s.key("Return")
    s.wait_until(lambda: all(w == s.main for w, _ in s.windows()), lambda: "windows stayed: %s" % s.windows())


def test_about_box_title(s):
    """Help > About: the box is titled after the program, without a platform it does not run on."""
    s.start()
    s.key("alt+h")
    s.key("a")
    box = s.wait_window(r"^About ")
    s.shot("about", box)
    titles = [t for w, t in s.windows() if w == box]
    assert titles == ["About Yarlo"], titles
    s.key("Return")
    s.wait_no_window(r"^About ")


if __name__ == "__main__":
    sys.exit(desktop.main(globals()))
