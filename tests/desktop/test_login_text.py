#!/usr/bin/env python3
"""The login box at the desk: a long message is read whole in it. How to run one by hand: see
desktop.py."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from pictures import settled  # noqa: E402
from test_mainroad import OPEN_HOST  # noqa: E402

CONNECTIONS = "Connection List"
LOGIN = "Login"


def text_lines(s, win):
    """The rows of text the login box shows, read off the screen: the bands of rows with dark ink
    in the left part of its text line (right of the icon, left of the buttons, where every wrapped
    line begins), [(top, bottom)] in window coordinates, top down."""
    pic = settled(s, win)
    _, _, width, _ = s.geometry(win)
    per_unit = width / 220.0              # the login template is 220 dialog units wide
    left, right = int(34 * per_unit) + 1, int(100 * per_unit)
    bands = []
    for y in range(pic.height):
        if any(pic.dark(x, y) for x in range(left, right)):
            if bands and bands[-1][1] >= y - 2:
                bands[-1][1] = y
            else:
                bands.append([y, y])
    return [tuple(b) for b in bands]


def test_remote_start_advice_shows_whole(s):
    """Options > Connections: DEMO with "Use firewall protocol" unticked is an MPE remote start;
    its host has no remote process service, so the login box tells the user what to do: every
    line of that advice stands in the box (the box grows to it) above its buttons."""
    s.start()
    s.key("alt+o")
    s.key("c")
    dialog = s.wait_window(r"^%s$" % CONNECTIONS)
    s.wait_focus(dialog)
    s.click_control(dialog, CONNECTIONS, "1032")    # the name box
    s.key("alt+Down")
    s.type("DEMO")
    s.key("Return")
    s.changes(lambda: s.click_control(dialog, CONNECTIONS, "Use firewall protocol"), win=dialog,
              what="the firewall box did not change")
    # The user password, typed anew over the stored one.
    s.click_control(dialog, CONNECTIONS, "1033")
    s.key("ctrl+a")
    s.type("demo")
    s.shot("demo-remote-start", dialog)
    s.click_control(dialog, CONNECTIONS, "Add")    # "Update" for a template that exists
    s.wait_until(lambda: [t for _, t in s.windows()].count("Tarnvale") == 1,
                 lambda: "a box came up over the connection list: %s" % s.windows())
    s.key("Escape")
    s.wait_no_window(r"^%s$" % CONNECTIONS)

    s.wait_focus(s.main)
    s.key("ctrl+shift+o")
    opener = s.wait_window(r"^Open Host File$")
    s.wait_focus(opener)
    s.click_control(opener, OPEN_HOST, "IDC_RO_CONNECTION")
    s.type("DEMO")
    s.key("Return")
    s.click_control(opener, OPEN_HOST, "IDC_RO_FILENAME")
    s.type("PAYROLL")
    s.key("Return")
    login = s.wait_window(r"^Login: DEMO$")
    s.wait_until(lambda: len(text_lines(s, login)) >= 5,
                 lambda: "the login box shows %d lines of its advice: %s" % (len(text_lines(s, login)),
                                                                          text_lines(s, login)))
    shot = s.shot("login-advice", login)
    print("desktop: the login box is in %s" % shot)
    lines = text_lines(s, login)
    # The buttons stand below the last line of text.
    _, _, _, height = s.geometry(login)
    assert lines[-1][1] < height - 20, "the last line of the advice runs into the buttons: %s, box %d high" % (
        lines, height)
    s.key("Escape")
    s.wait_no_window(r"^Login: DEMO$")


if __name__ == "__main__":
    desktop.main(globals())
