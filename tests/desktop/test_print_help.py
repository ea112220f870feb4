#!/usr/bin/env python3
"""Printing and help as a person reaches them: File > Print... with no printer prints into the PDF
file the person names, File > Print Preview shows the page; F1, Help > Contents, Help > Scripting
and a dialog's Help button hand an installed page to the desktop's launcher; Tip of the Day shows
the tips of the installed tips file. How to run one by hand: see desktop.py."""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from pictures import settled  # noqa: E402
from test_mainroad import OPEN_HOST, open_host  # noqa: E402


def pdf_text(path):
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        return ""
    result = subprocess.run(["pdftotext", "-layout", path, "-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else ""


def gone(s, title_re, timeout):
    """Whether no window titled so is left within the timeout."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not any(re.search(title_re, t) for _, t in s.windows()):
            return True
        time.sleep(0.2)
    return False


def test_print_to_chosen_pdf_and_preview(s):
    """No printer here: File > Print... offers a PDF file; the person names one in the local folder
    and presses Enter; the file holds the document's text. File > Print Preview shows the page."""
    s.start()
    open_host(s, "DEMO", "SORTREC")
    source = s.served("mpe", "DEMO/SRC/SORTREC").decode("ascii").split("\n")
    s.key("alt+f", "p")
    dialog = s.wait_window(r"^Print$")
    s.wait_focus(dialog)
    chosen = s.local("sortrec listing.pdf")
    s.key("alt+f")           # the output file's box
    s.key("ctrl+a")
    s.type(chosen)
    s.shot("print-dialog", dialog)
    s.key("Return")
    # The box completes file names as they are typed: when its list of names was still open,
    # Enter only closed the list, and a person presses Enter again while the dialog stays (on a
    # busy machine the dialog may take a while to go).
    for _ in range(3):
        if gone(s, r"^Print$", 10):
            break
        s.key("Return")
    s.wait_no_window(r"^Print$")
    s.wait_until(lambda: "SHELLSORT(KEYS, N);" in pdf_text(chosen), lambda: "the PDF file %s holds no listing: %r"
                 % (chosen, pdf_text(chosen)[:300]))
    text = pdf_text(chosen)
    for line in (source[0], source[1], "PROCEDURE SHELLSORT(A, COUNT);"):
        assert line.strip() in text, "%r is not in the PDF:\n%s" % (line, text)
    assert "DEMO: /DEMO/SRC/SORTREC" in text, text[:300]   # the page heading
    # Nothing went to the file the dialog proposed.
    assert not os.path.exists(os.path.join(s.env["HOME"], "SORTREC.pdf"))

    s.key("alt+f", "w")
    preview = s.wait_window(r"SORTREC - Print Preview$")
    s.wait_focus(preview)
    pic = settled(s, preview)
    s.shot("print-preview", preview)
    # The sheet is white and carries dark lines of text.
    white = sum(1 for y in range(0, pic.height, 4) for x in range(0, pic.width, 4) if pic.pixel(x, y) == b"\xff\xff\xff")
    inked = sum(1 for y in range(0, pic.height, 2) if any(pic.dark(x, y, 90) for x in range(0, pic.width, 2)))
    assert white * 16 > pic.width * pic.height // 5, "no white sheet in the preview"
    assert inked > 40, "hardly any text on the previewed page (%d rows)" % inked
    s.key("alt+c")
    s.wait_no_window(r"Print Preview$")


def recording_launcher(s):
    """Puts an xdg-open first on the program's PATH that writes each request to a file; returns
    the file's path."""
    folder = os.path.join(s.work, "launcher")
    os.makedirs(folder)
    record = os.path.join(s.work, "launched.txt")
    script = os.path.join(folder, "xdg-open")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\n" % record)
    os.chmod(script, 0o755)
    s.env["PATH"] = folder + os.pathsep + s.env.get("PATH", "")
    return record


def launched(record):
    try:
        with open(record) as f:
            return [line.rstrip("\n") for line in f]
    except OSError:
        return []


def test_help_pages_open_in_the_browser(s):
    """F1, Help > Contents, Help > Scripting and the Open Host File dialog's Help button each ask
    the desktop's launcher to open a help page that is installed beside the program."""
    record = recording_launcher(s)
    s.start()
    steps = [
        ("F1", lambda: s.key("F1"), r"/zubo/index\.htm$"),
        ("Help > Contents", lambda: s.key("alt+h", "c"), r"/zubo/index\.htm$"),
        ("Help > Scripting", lambda: s.key("alt+h", "s"), r"/ksldoc/index\.htm$"),
    ]
    for what, action, page in steps:
        before = len(launched(record))
        action()
        s.wait_until(lambda: len(launched(record)) > before, "%s asked the launcher for nothing" % what)
        opened = launched(record)[-1]
        assert re.search(page, opened), "%s opened %r" % (what, opened)
        assert os.path.isfile(opened), "%s opened %r, which does not exist" % (what, opened)
    s.key("ctrl+shift+o")
    dialog = s.wait_window(r"^Open Host File$")
    s.wait_focus(dialog)
    before = len(launched(record))
    s.click_control(dialog, OPEN_HOST, "Help")
    s.wait_until(lambda: len(launched(record)) > before, "the dialog's Help button asked the launcher for nothing")
    opened = launched(record)[-1]
    page = opened.split("#")[0]
    assert page.endswith(".htm") and os.path.isfile(page), "Help opened %r" % opened
    s.shot("after-help", dialog)
    s.key("Escape")
    s.wait_no_window(r"^Open Host File$")


def tip_ends(path):
    """The byte offsets just after each tip line of a tips file (lines that begin with a blank, a
    tab or ";", and empty lines, are no tips)."""
    ends, offset = [], 0
    with open(path, "rb") as f:
        for line in f:
            offset += len(line)
            if line[:1] not in (b" ", b"\t", b"\n", b"\r", b";", b""):
                ends.append(offset)
    return ends


def tip_position(s):
    """The tips file position the program keeps in its settings, or None."""
    ini = os.path.join(s.env["XDG_CONFIG_HOME"], "yarlo", "ZUBO.INI")
    try:
        text = open(ini, encoding="latin-1").read()
    except OSError:
        return None
    section = re.search(r"^\[Tip\]\n((?:[^\[].*\n?)*)", text, re.M)
    match = re.search(r"^FilePos=(\d+)", section.group(1), re.M) if section else None
    return int(match.group(1)) if match else None


def test_tip_of_the_day_reads_the_tips_file(s):
    """Help > Tip of the Day shows a tip; Next Tip shows the next one; closing keeps the place
    in the installed tips file, two tips further on."""
    s.start()
    tips = os.path.join(os.path.dirname(desktop._find(s.build, "tarnvale")), "zubotips.txt")
    assert os.path.isfile(tips), "no tips file beside the program: %s" % tips
    ends = tip_ends(tips)
    assert len(ends) >= 3, ends
    # The start reads the tip after the kept place whether or not it shows it, and keeps the new
    # place: wait for that before taking the place the dialog will start from.
    s.wait_until(lambda: tip_position(s) is not None, "the start kept no tips file position")
    before = tip_position(s)
    s.key("alt+h", "t")
    dialog = s.wait_window(r"^Tip of the Day$")
    s.wait_focus(dialog)
    s.shot("tip", dialog)
    s.changes(lambda: s.click_control(dialog, "Tip of the Day", "Next Tip"), win=dialog,
              what="Next Tip showed no other tip")
    s.shot("next-tip", dialog)
    s.click_control(dialog, "Tip of the Day", "Close")
    s.wait_no_window(r"^Tip of the Day$")
    # The first tip shown is the one after the kept place (the file starts over after its last).
    following = [e for e in ends if e > before] + ends
    s.wait_until(lambda: tip_position(s) == following[1], lambda: "the tips file position is %s, not %s (from %s)"
                 % (tip_position(s), following[1], before))


if __name__ == "__main__":
    sys.exit(desktop.main(globals()))
