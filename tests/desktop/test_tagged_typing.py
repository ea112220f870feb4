#!/usr/bin/env python3
"""Typing in a COBOL file whose change tags the document keeps (the demo's PAYTAGS, prefix DM): a
click on the first tag column of a line, right of a short text, puts the caret there; what is then
typed, and what Ctrl+V would paste there (a word copied with Ctrl+C before), in insert mode and in
overwrite mode alike, is refused with the tag-area message and lands nowhere (not at the end of the
text, left of the caret) and the line keeps its tag. A character typed over the text of another
line goes where the caret stands and that line gets the document's tag. Ctrl+S, then the served
bytes. How to run one by hand: see desktop.py."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from pictures import settled  # noqa: E402
from test_mainroad import message_box, open_host, work_area  # noqa: E402

PATH = "DEMO/SRC/PAYTAGS"


def layout(s, pic):
    """Where the record's 66 text columns and the tag area's 8 stand: (x of the first tag column,
    column width, the tag area's colour, y of the blank row below the text), read off a blank row
    under the text."""
    ax, ay, aw, ah = work_area(s)
    for y in range(ay + ah - 1, ay, -1):
        runs = [r for r in pic.runs(y, ax, ax + aw) if r[2] >= 20]
        for paper, tags, beyond in zip(runs, runs[1:], runs[2:]):
            cw = tags[2] / 8.0
            if paper[2] >= 300 and tags[1] == paper[1] + paper[2] and beyond[1] == tags[1] + tags[2] \
                    and -2 <= paper[2] - 66 * cw <= 2 * cw and beyond[0] != paper[0]:
                return tags[1], cw, tags[0], y
    s.fail("no tag area of eight columns after the record's 66 columns")


def text_rows(s, pic, left, right, tag_colour, bottom):
    """The ink bands [(top, bottom)] of the lines of text between left and right, top down: from
    where the tag area's paper begins (above it stands the window's title bar)."""
    _, ay, _, _ = work_area(s)
    top = next(y for y in range(ay, bottom) if pic.pixel(right + 2, y) == tag_colour)
    bands = []
    for y in range(top, bottom):
        if any(pic.dark(x, y) for x in range(left, right)):
            if bands and y - bands[-1][1] <= 2:
                bands[-1][1] = y
            else:
                bands.append([y, y])
    return bands


def dismiss_tag_message(s, name):
    """The tag-area message shows (the fourth refusal in a row and each one after it); Return."""
    box = message_box(s)
    s.wait_focus(box)
    s.shot(name, box)
    s.key("Return")
    s.wait_no_window(r"^Tarnvale$", other_than=s.main)
    s.wait_focus(s.main)


def test_typing_at_the_tag_column_is_refused_and_lands_nowhere(s):
    s.start()
    original = s.served("mpe", PATH)
    records = original.split(b"\n")
    assert len(records[6]) == 74 and records[6].endswith(b"BK141210"), records[6]
    open_host(s, "DEMO", PATH.split("/")[-1])
    pic = settled(s, s.main)
    tag_left, cw, tag_colour, blank = layout(s, pic)
    text_left = int(round(tag_left - 66 * cw))
    bands = text_rows(s, pic, text_left, tag_left, tag_colour, blank)
    if len(bands) != 12:
        s.fail("%d lines of text seen, not PAYTAGS's 12: %s" % (len(bands), bands))
    # Lines 2 and 12 both begin with capitals (the caret stands on line 1): their tops a whole
    # number of lines apart.
    pitch = (bands[11][0] - bands[1][0]) / 10.0
    second_middle = (bands[1][0] + bands[1][1]) / 2.0

    def row(line):        # y of the middle of a line (0-based)
        return int(round(second_middle + (line - 1) * pitch))

    def column(c, share):  # x inside text column c, share of the way across
        return int(round(tag_left - (66 - c) * cw + share * cw))

    # "PROGRAM-ID" of line 2 selected with Shift+Right from a click before it, and copied.
    s.click_in(s.main, column(1, 0.2), row(1))
    s.changes(lambda: s.keys(*["shift+Right"] * 10), what="Shift+Right selected nothing")
    s.key("ctrl+c")
    s.shot("copied")

    # Line 7 (" 01  WS-BONUS ... VALUE ZERO.", 51 columns of text, tag BK141210): a click on the
    # first tag column, display column 73, in insert mode.
    s.click_in(s.main, column(66, 0.6), row(6))
    s.shot("caret-at-tag-column")
    # Four characters: each refused, the fourth with the message.
    s.type("QQQQ")
    dismiss_tag_message(s, "insert-mode-refused")
    # Overwrite mode: refused as well (the fifth refusal in a row shows the message again).
    s.key("Insert")
    s.type("W")
    dismiss_tag_message(s, "overwrite-mode-refused")
    # Ctrl+V there: refused in overwrite mode, and in insert mode (Insert) as well.
    s.key("ctrl+v")
    dismiss_tag_message(s, "overwrite-mode-paste-refused")
    s.key("Insert")
    s.key("ctrl+v")
    dismiss_tag_message(s, "insert-mode-paste-refused")
    s.key("Insert")   # overwrite mode again
    s.shot("after-refusals")

    # Line 6: " 01  WS-RATE ... VALUE 12.50." In overwrite mode a click on the "2" and a "3" typed
    # over it.
    text6 = records[5][:66]
    at = text6.index(b"12.50") + 1
    s.click_in(s.main, column(at, 0.6), row(5))
    s.changes(lambda: s.type("3"), what="typing over the text of line 6 changed nothing")
    s.shot("typed-over-line-6")
    s.key("ctrl+s")
    s.wait_until(lambda: s.served("mpe", PATH) != original, "the save did not reach the host")
    saved = s.served("mpe", PATH)
    s.shot("saved")
    got = saved.split(b"\n")
    assert len(got) == len(records), (len(got), len(records))
    for i, (was, now) in enumerate(zip(records, got)):
        if i == 5:
            continue
        assert now == was, "line %d: %r, was %r" % (i + 1, now, was)
    want6 = text6[:at] + b"3" + text6[at + 1:]
    line6 = got[5]
    assert len(line6) == 74, line6
    assert line6[:66] == want6, (line6[:66], want6)
    # The changed line carries the document's tag now (prefix DM).
    assert line6[66:68] == b"DM", line6[66:]


if __name__ == "__main__":
    sys.exit(desktop.main(globals()))
