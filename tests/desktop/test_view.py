#!/usr/bin/env python3
"""What a document window shows, read off the screen: a COBOL file's change tags after column 66,
the ruler over the text with and without the record-number margin, and the status text of a
selection shown whole. How to run one by hand: see desktop.py."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from pictures import Picture, horizontal_shift, settled  # noqa: E402
from test_mainroad import click_document, open_host, wait_document_shown, work_area  # noqa: E402


def write_lines(path, count):
    """A local file of numbered lines of words that do not repeat along a line."""
    words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"]
    with open(path, "w") as f:
        for i in range(count):
            f.write("%04d %s\n" % (i + 1, " ".join(words[(i + k) % 10] + str(k) for k in range(8))))


def document_edges(s, pic):
    """The right and bottom edges (main window coordinates) of the document window standing at
    the work area's top left: where the work area's own background begins."""
    ax, ay, aw, ah = work_area(s)
    background = pic.pixel(ax + aw - 3, ay + ah - 3)
    right = next(x for x in range(ax + aw - 1, ax, -1) if pic.pixel(x, ay + 100) != background)
    bottom = next(y for y in range(ay + ah - 1, ay, -1) if pic.pixel(ax + 100, y) != background)
    return right, bottom


def test_cobol_change_tags_shown(s):
    """PAYTAGS (COBOL, tags kept, shown): the tag area stands after column 66, eight columns wide,
    on its own paper, and holds the tag of each of the six tagged lines."""
    s.start()
    open_host(s, "DEMO", "PAYTAGS")
    pic = settled(s, s.main)
    s.shot("paytags")
    ax, ay, aw, ah = work_area(s)
    # A blank row of the window below the text: the record's paper, then the tag area's, then
    # what lies beyond the record.
    found = None
    for y in range(ay + ah - 1, ay, -1):
        runs = [r for r in pic.runs(y, ax, ax + aw) if r[2] >= 20]
        for paper, tags, beyond in zip(runs, runs[1:], runs[2:]):
            cw = tags[2] / 8.0
            if paper[2] >= 300 and tags[1] == paper[1] + paper[2] and beyond[1] == tags[1] + tags[2] \
                    and -2 <= paper[2] - 66 * cw <= 2 * cw and beyond[0] != paper[0]:
                found = (y, paper, tags, cw)
                break
        if found:
            break
    if not found:
        s.fail("no tag area of eight columns after the record's 66 columns")
    y, paper, tags, cw = found
    left, width = tags[1], tags[2]
    # The tags' ink: in the rows of six lines, starting at the area's first column.
    inked_rows = [row for row in range(ay, y) if any(pic.dark(x, row) for x in range(left, left + width))]
    lines = []
    for row in inked_rows:
        if lines and row - lines[-1][1] <= 2:
            lines[-1][1] = row
        else:
            lines.append([row, row])
    assert len(lines) == 6, "tag ink on %d lines, not 6: %s" % (len(lines), lines)
    first_ink = min(x for x in range(left, left + width) for row in inked_rows if pic.dark(x, row))
    assert first_ink - left <= cw, (first_ink, left, cw)


def test_ruler_moves_with_record_numbers(s):
    """View > Ruler bar, then View > Record numbers: the ruler moves right with the text, by the
    margin's width; the ruler turned on after the numbers stands the same."""
    path = s.local("words.txt")
    write_lines(path, 60)
    s.start(path)
    wait_document_shown(s)
    ax, ay, aw, ah = work_area(s)
    s.changes(lambda: s.key("alt+v", "r"), what="View > Ruler bar changed nothing")
    ruler_alone = settled(s, s.main)
    s.changes(lambda: s.key("alt+v", "c"), what="View > Record numbers changed nothing")
    both = settled(s, s.main)
    s.shot("ruler-and-numbers")
    s.changes(lambda: s.key("alt+v", "r"), what="View > Ruler bar did not take the ruler away")
    numbers_alone = settled(s, s.main)
    s.changes(lambda: s.key("alt+v", "r"), what="View > Ruler bar did not bring the ruler back")
    numbers_then_ruler = settled(s, s.main)
    s.shot("ruler-after-numbers")

    x0, x1 = ax + 50, ax + 420
    # The ruler's rows: where the picture without the ruler first differs from the one with it,
    # down to where the text of the one without it stands in the one with it.
    top = next(y for y in range(ay, ay + ah) if both.row(y, x0, x1) != numbers_alone.row(y, x0, x1))
    height = next(h for h in range(4, 80)
                  if all(both.row(y + h, x0, x1) == numbers_alone.row(y, x0, x1) for y in range(top + 20, top + 120)))
    ruler_rows = range(top + height // 2, top + height)   # the ticks and numbers, not the stop marks above them
    text_rows = range(top + height, top + height + 120)
    margin = horizontal_shift(ruler_alone, both, text_rows, x0, x1)
    moved = horizontal_shift(ruler_alone, both, ruler_rows, x0, x1)
    assert margin and margin > 10, "the record numbers did not move the text right (%s)" % margin
    assert moved == margin, "the text moved %s pixels right, the ruler %s" % (margin, moved)
    # In the other order the same picture.
    assert horizontal_shift(both, numbers_then_ruler, list(ruler_rows) + list(text_rows), x0, x1, most=0) == 0, \
        "the ruler turned on after the numbers stands elsewhere"


def test_selection_status_text_whole(s):
    """A selection over two lines far down a file: its status text "(L1149, C41) - (L1150, C44)"
    shows whole, from its opening parenthesis to its closing one."""
    path = s.local("long.txt")
    write_lines(path, 1200)
    s.start(path)
    wait_document_shown(s)
    click_document(s)
    s.key("ctrl+j")
    goto = s.wait_window(r"^Go To Line$")
    s.wait_focus(goto)
    s.type("1149")
    s.key("Return")
    s.wait_no_window(r"^Go To Line$")
    s.wait_focus(s.main)
    s.key("Home")
    s.keys(*["Right"] * 40)
    s.keys("shift+Down", *["shift+Right"] * 4)
    pic = settled(s, s.main)
    s.shot("selection")
    ax, ay, aw, ah = work_area(s)
    right, bottom = document_edges(s, pic)
    # The status bar's text at the window's bottom right, right of its icons.
    shapes = pic.glyphs(ax + 120, right - 3, bottom - 22, bottom - 2)
    assert len(shapes) >= 20, "only %d shapes in the status text: %s" % (len(shapes), shapes)
    heights = sorted(b - t for _, _, t, b in shapes)
    typical = heights[len(heights) // 2]
    first, last = shapes[0], shapes[-1]
    # A parenthesis reaches above and below the letters and digits beside it.
    assert first[3] - first[2] >= typical + 2, "the status text does not begin with its parenthesis: %s" % shapes[:4]
    assert abs((first[3] - first[2]) - (last[3] - last[2])) <= 1, (first, last)


if __name__ == "__main__":
    sys.exit(desktop.main(globals()))
