#!/usr/bin/env python3
"""Dragging the scroll thumb of a host file of 2,000,000 lines with "Use live scrolling for server
files" on, the mouse only: the thumb stays under the held mouse (mid-drag, held still, after the
drop) and the view shows the lines at the thumb's place, while the host answers late. How to run
one by hand: see desktop.py."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from pictures import Picture, settled  # noqa: E402
from test_mainroad import click_document, open_host  # noqa: E402

LINES = 2000000
BITS = 21        # 2,000,000 < 2 ** 21
RED = b"\xff\x00\x00"


def line_text(i):
    """Line i (from 0): its number for a person, then the same number in bars a picture reads
    easily, "|" for a one and "." for a zero, the highest bit first."""
    return "line %07d %s\n" % (i + 1, "".join("|" if i >> (BITS - 1 - b) & 1 else "." for b in range(BITS)))


def serve_big_file(s):
    with open(os.path.join(s.roots["hpux"], "home/ann/big.txt"), "w") as f:
        f.writelines(line_text(i) for i in range(LINES))


def set_preferences(s, move_caret):
    """Options > Preferences: Alt+L ticks "Use live scrolling for server files"; "Move caret when
    navigating" (ticked at first) two Tabs further on is left or cleared with Space; OK."""
    s.key("alt+o", "p")
    dialog = s.wait_window(r"Preferences$")
    s.wait_focus(dialog)
    s.key("alt+l")
    if not move_caret:
        s.key("Tab", "Tab", "space")
    settled(s, dialog)
    s.shot("preferences", dialog)
    # The sheet's buttons stand at its bottom right: OK, Cancel, Help.
    _, _, w, h = s.geometry(dialog)
    s.click_in(dialog, w - 246, h - 23)
    s.wait_no_window(r"Preferences$")
    s.wait_focus(s.main)


class Bar:
    """The document window's vertical scroll bar as the screen shows it: its column, its groove
    between the arrow buttons, and its thumb (the light run in the groove)."""

    def __init__(self, pic):
        self.pic = pic
        # The split box over the bar is a red box wider than high; the one left of the
        # horizontal bar is higher than wide.
        reds = [(x, y) for y in range(0, pic.height, 2) for x in range(0, pic.width, 2) if pic.pixel(x, y) == RED]
        if not reds:
            raise desktop.TestFailure("no split box on the screen")
        right = max(x for x, _ in reds)
        column = [p for p in reds if p[0] >= right - 14]
        self.x = (min(x for x, _ in column) + right) // 2
        x = self.x
        col = [pic.pixel(x, y) for y in range(pic.height)]
        box = [y for y in range(pic.height) if col[y] == RED]
        self.top = box[0]              # the view's top
        top = box[-1] + 1
        bottom = next(y for y in range(top, pic.height) if col[y] == b"\x80\x80\x80")   # the size box

        def glyph(y):
            p = col[y]
            return p[0] == p[1] == p[2] and 0x30 < p[0] < 0x70

        arrows = [y for y in range(top, bottom) if glyph(y)]
        up, down = arrows[0], arrows[-1]
        while glyph(up + 1):
            up += 1
        while glyph(down - 1):
            down -= 1
        # The groove from the up arrow button's lower edge to the down arrow button's upper edge
        # (the thumb at either end covers that edge).
        y = up + 1
        while col[y][0] >= 0xEE:
            y += 1
        self.groove_top = y
        y = down - 1
        while col[y][0] >= 0xEE:
            y -= 1
        self.groove_bottom = y
        light = [y for y in range(self.groove_top, self.groove_bottom + 1)
                 if col[y][0] >= 0xEE and col[y][0] == col[y][1] == col[y][2]]
        if not light:
            raise desktop.TestFailure("no thumb in the scroll bar at x %d" % x)
        # The thumb's body and its two edges.
        self.thumb = (light[0] - 1, light[-1] + 1)
        self.bottom = bottom

    def thumb_middle(self):
        return (self.thumb[0] + self.thumb[1]) // 2

    def line_at_thumb(self):
        """The line a thumb standing there stands for (its top over the travel of the groove)."""
        length = self.thumb[1] - self.thumb[0] + 1
        travel = self.groove_bottom - self.groove_top + 1 - length
        return (self.thumb[0] - self.groove_top) * (LINES - 1) / travel, (LINES - 1) / travel


def top_line(pic, bar):
    """The number (from 0) of the line at the top of the view, read from its bars; None while the
    line is not drawn (its text has not come yet)."""
    # The text stands between the window's left edge (where the horizontal bar's split box is)
    # and the vertical bar, from the bar's top down.
    reds = [x for x in range(0, bar.x - 20) if pic.pixel(x, bar.bottom + 6) == RED]
    left = reds[0] if reds else 8
    right = bar.x - 20
    # The first line's rows: those with ink at the line's start ("line 0"; the bars of lines
    # next to each other touch).
    y = bar.top
    while y < bar.bottom and not any(pic.dark(x, y) for x in range(left, left + 50)):
        y += 1
    first = y
    while y < bar.bottom and any(pic.dark(x, y) for x in range(left, left + 50)):
        y += 1
    if y - first < 6:
        return None
    shapes = pic.glyphs(left, right, first, y)
    if len(shapes) < BITS:
        return None
    value = 0
    for _, _, t, b in shapes[-BITS:]:
        value = value * 2 + (1 if b - t >= (y - first) // 2 else 0)
    return value


def hold_moves(s, x, y0, y1, steps, pause=0.02):
    """The held mouse moves from y0 to y1 in small steps with short pauses, as a hand moves."""
    for k in range(1, steps + 1):
        s._x(["xdotool", "mousemove", str(x), str(y0 + (y1 - y0) * k // steps)])
        time.sleep(pause)


def check_thumb_under_mouse(s, name, offset, mouse_y, first):
    """The thumb stands where the mouse holds it (its top as far from the mouse as when pressed,
    or at the groove's end when the mouse is past it) and the view shows its place, once the
    program has taken the mouse's moves and the host's late lines."""
    wanted = min(max(mouse_y - offset, first.groove_top), first.groove_bottom - (first.thumb[1] - first.thumb[0]))
    deadline = time.monotonic() + desktop.WAIT
    while True:
        pic = settled(s)
        bar = Bar(pic)
        line, per_pixel = bar.line_at_thumb()
        shown = top_line(pic, bar)
        placed = bar.thumb[0] == wanted
        showing = shown is not None and abs(shown - line) <= 2 * per_pixel + 30
        if (placed and showing) or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    s.shot(name)
    if not placed:
        s.fail("%s: the thumb's top stands at %d, not under the mouse at %d (%d)" % (name, bar.thumb[0], mouse_y, wanted))
    if shown is None:
        s.fail("%s: the view shows no line at its top" % name)
    if not showing:
        s.fail("%s: the view shows line %d at the top, the thumb stands for line %d" % (name, shown + 1, line + 1))
    return shown


def drag_thumb(s, move_caret):
    serve_big_file(s)
    s.start()
    set_preferences(s, move_caret)
    open_host(s, "ANN", "big.txt")
    click_document(s)          # the caret in the text first
    pic = settled(s)
    first = Bar(pic)
    s.shot("opened")
    assert top_line(pic, first) == 0, "the file does not start at line 1: %s" % top_line(pic, first)
    x, pressed_at = first.x, first.thumb_middle()
    offset = pressed_at - first.thumb[0]
    travel = first.groove_bottom - first.groove_top
    s._x(["xdotool", "mousemove", "--sync", str(x), str(pressed_at)])
    s._x(["xdotool", "mousedown", "1"])
    try:
        # A third of the way down, slowly; held still there for a while.
        mid = pressed_at + travel // 3
        hold_moves(s, x, pressed_at, mid, 60)
        shown = check_thumb_under_mouse(s, "dragging", offset, mid, first)
        time.sleep(1.0)
        still_shown = check_thumb_under_mouse(s, "held-still", offset, mid, first)
        if still_shown != shown:
            s.fail("held still, the view crept from line %d to %d" % (shown + 1, still_shown + 1))
        # On a little further, then back up a bit.
        further = mid + travel // 5
        hold_moves(s, x, mid, further, 40)
        back = further - travel // 10
        hold_moves(s, x, further, back, 20)
        check_thumb_under_mouse(s, "moved-back", offset, back, first)
    finally:
        s._x(["xdotool", "mouseup", "1"])
    dropped = check_thumb_under_mouse(s, "dropped", offset, back, first)
    time.sleep(1.0)
    later = check_thumb_under_mouse(s, "dropped-later", offset, back, first)
    assert later == dropped, "after the drop the view moved from line %d to %d" % (dropped + 1, later + 1)

    # Again from where it was dropped, past the end of the bar: the thumb at the groove's end, the
    # file's last lines.
    bar = Bar(settled(s))
    start = bar.thumb_middle()
    s._x(["xdotool", "mousemove", "--sync", str(x), str(start)])
    s._x(["xdotool", "mousedown", "1"])
    try:
        hold_moves(s, x, start, bar.bottom + 80, 50)
        check_thumb_under_mouse(s, "past-the-end", start - bar.thumb[0], bar.bottom + 80, first)
    finally:
        s._x(["xdotool", "mouseup", "1"])
    shown = check_thumb_under_mouse(s, "at-the-end", start - bar.thumb[0], bar.bottom + 80, first)
    assert shown >= LINES - 60, "past the end the view shows line %d at the top" % (shown + 1)


@desktop.host_options("--delay-ms", "400")
def test_thumb_follows_the_mouse_moving_the_caret(s):
    """"Move caret when navigating" on (as it starts), the caret placed in the text, the host
    answering every request 400 ms late."""
    drag_thumb(s, move_caret=True)


@desktop.host_options("--delay-ms", "400")
def test_thumb_follows_the_mouse_caret_left_behind(s):
    """The same with "Move caret when navigating" off: the caret stays where it was placed."""
    drag_thumb(s, move_caret=False)


if __name__ == "__main__":
    sys.exit(desktop.main(globals()))
