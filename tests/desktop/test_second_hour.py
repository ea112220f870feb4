#!/usr/bin/env python3
"""An hour's use at the desk: a wildcard in the directory browser and the Range radio group of
the Find dialog from the keyboard. How to run one by hand: see desktop.py."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from pictures import Picture, settled  # noqa: E402
from test_mainroad import OPEN_HOST, click_document, wait_document_shown  # noqa: E402

SEARCH = "Search"       # the Find dialog's template


def listed_rows(s, browser):
    """The rows of names the browser's list shows, read off the screen: from the parent entry
    ".." (always first, in the folders' blue) down, the bands of rows with ink at the left of the
    list, [(top, bottom)] in window coordinates, until the list's empty part."""
    pic = settled(s, browser)
    left, right = 4, min(70, pic.width // 5)

    def blue(x, y):
        r, g, b = pic.pixel(x, y)
        return b > 120 and r < 90 and g < 90

    def ink(y):
        return any(blue(x, y) or pic.dark(x, y) for x in range(left, right))
    first = next((y for y in range(pic.height) if any(blue(x, y) for x in range(left, right))), None)
    if first is None:
        return []
    bands = []
    for y in range(first, pic.height):
        if ink(y):
            if bands and bands[-1][1] >= y - 3:
                bands[-1][1] = y
            else:
                bands.append([y, y])
        elif y - (bands[-1][1] if bands else first) > 30:
            break
    return [tuple(b) for b in bands]


def click_row(s, browser, band, twice=False):
    bx, by, _, _ = s.geometry(browser)
    s._x(["xdotool", "mousemove", "--sync", str(bx + 30), str(by + (band[0] + band[1]) // 2)])
    s._x(["xdotool", "click"] + (["--repeat", "2", "--delay", "80"] if twice else []) + ["1"])


def test_wildcard_goes_to_the_host(s):
    """The browser of ANN's home with the wildcard "*.c": the host applies it to every name, so
    only ".." is left (no file of the home folder matches, and the host hides the folders bin and
    src); Refresh (Alt+R) empties the wildcard and the folders are back, and a double click on src
    walks into it, where its C file is listed and opens."""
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
    s.wait_until(lambda: len(listed_rows(s, browser)) == 3, lambda: "the home folder does not list .., bin and src: %s"
                 % listed_rows(s, browser))
    s.key("Tab")            # from the file name box to the wildcard box
    s.type("*.c")
    s.changes(lambda: s.key("Return"), win=browser, what="the wildcard refreshed nothing")
    s.wait_until(lambda: len(listed_rows(s, browser)) == 1, lambda: "with *.c the host's listing is not .. alone: %s"
                 % listed_rows(s, browser))
    s.shot("wildcard", browser)
    s.changes(lambda: s.key("alt+r"), win=browser, what="Refresh changed nothing")
    s.wait_until(lambda: len(listed_rows(s, browser)) == 3, lambda: "Refresh did not bring back .., bin and src: %s"
                 % listed_rows(s, browser))
    rows = listed_rows(s, browser)
    # A double click on src (the last row) walks into it.
    s.changes(lambda: click_row(s, browser, rows[2], twice=True), win=browser,
              what="a double click on src changed nothing")
    s.wait_until(lambda: len(listed_rows(s, browser)) == 2, lambda: "src does not list .. and report.c: %s"
                 % listed_rows(s, browser))
    s.shot("inside-src", browser)
    click_row(s, browser, listed_rows(s, browser)[1])
    s.key("Return")
    s.wait_no_window(r"^Directory for ANN")
    wait_document_shown(s)
    s.shot("report-open")


def radio_dot(s, dialog, text):
    """How much dark ink the round box of a radio button of the Find dialog holds (its dot)."""
    x, y, w, h = s.control_rect(dialog, SEARCH, text)
    dx, dy, _, _ = s.geometry(dialog)
    pic = Picture(s.grab(dialog))
    left, top = x - dx, y - dy
    return sum(1 for col in range(left + 2, left + h - 1) for row in range(top + 2, top + h - 2)
               if pic.dark(col, row, 90))


def checked_radio(s, dialog):
    dots = {name: radio_dot(s, dialog, name) for name in ("Selection only", "Entire file")}
    if abs(dots["Selection only"] - dots["Entire file"]) < 3:
        s.fail("neither Range button shows checked: %s" % dots)
    return max(dots, key=dots.get)


def check_box_ink(s, dialog, text):
    x, y, w, h = s.control_rect(dialog, SEARCH, text)
    dx, dy, _, _ = s.geometry(dialog)
    pic = Picture(s.grab(dialog))
    return sum(1 for col in range(x - dx + 1, x - dx + h) for row in range(y - dy + 1, y - dy + h - 1)
               if pic.dark(col, row, 90))


def test_find_range_is_one_tab_stop(s):
    """Find with two lines selected: Tab from the search box passes the four check boxes and lands
    on the checked Range button only; Down checks the other one; Tab then goes on to "Search in
    columns" (Space ticks it), and Shift+Tab comes back to the button now checked."""
    path = s.local("range.txt")
    with open(path, "w") as f:
        f.write("".join("line %d of the range file\n" % i for i in range(1, 31)))
    s.start(path)
    wait_document_shown(s)
    click_document(s)
    s.key("ctrl+Home")
    s.keys("shift+Down", "shift+Down")
    s.key("ctrl+f")
    dialog = s.wait_window(r"^(Find|Search)")
    s.wait_focus(dialog)
    settled(s, dialog)
    s.shot("find-opened", dialog)
    first = checked_radio(s, dialog)
    other = "Entire file" if first == "Selection only" else "Selection only"
    columns_before = check_box_ink(s, dialog, "Search in columns:")
    # Ignore case, Match pattern, Regular Expression, Smart search, then the Range group.
    s.keys("Tab", "Tab", "Tab", "Tab", "Tab")
    settled(s, dialog)
    s.shot("tab-to-range", dialog)
    assert checked_radio(s, dialog) == first, "Tab into the group changed the checked button"
    s.changes(lambda: s.key("Down"), win=dialog, what="Down in the Range group changed nothing")
    settled(s, dialog)
    s.shot("down-in-range", dialog)
    assert checked_radio(s, dialog) == other, "Down did not check %r" % other
    s.key("Tab")
    s.changes(lambda: s.key("space"), win=dialog, what="Space after Tab changed nothing")
    settled(s, dialog)
    s.shot("tab-out-of-range", dialog)
    assert checked_radio(s, dialog) == other, "Tab and Space changed the Range group"
    assert check_box_ink(s, dialog, "Search in columns:") > columns_before + 3, \
        "Tab from the group did not reach Search in columns"
    s.key("shift+Tab")
    s.changes(lambda: s.key("Up"), win=dialog, what="Up after Shift+Tab changed nothing")
    settled(s, dialog)
    s.shot("back-in-range", dialog)
    assert checked_radio(s, dialog) == first, "Shift+Tab did not come back into the Range group"
    s.key("Escape")
    s.wait_no_window(r"^(Find|Search)")


if __name__ == "__main__":
    sys.exit(desktop.main(globals()))
