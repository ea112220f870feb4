#!/usr/bin/env python3
"""The first moments after the start, as a person meets them: the main window is up and has the
keyboard while the start-up box still tells what is being loaded, and the keys pressed then are
not lost; the box takes the keyboard only when it waits for the person. How to run one by hand:
see desktop.py."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from test_mainroad import exit_program  # noqa: E402

STARTUP = r"^Yarlo Startup$"


def user_folders(s, case, slow=True, broken_script=False, broken_language=False):
    """Folders of the user's scripts and languages for the next start, named in its settings: with
    slow, AutoLoad scripts that take a while to compile (so that the start-up box comes up over the
    main window and stays a while); with broken_script a script that does not compile is read
    first, with broken_language a language file that does not read is read after them."""
    scripts = os.path.join(s.work, case, "scripts")
    autoload = os.path.join(scripts, "AutoLoad")
    languages = os.path.join(s.work, case, "languages")
    os.makedirs(autoload)
    os.makedirs(languages)
    # AutoLoad scripts are read in the reverse order of their names.
    if broken_script:
        with open(os.path.join(autoload, "ZBROKEN.KSL"), "w") as f:
            f.write("x = ;\n")
    for i in range(8 if slow else 0):
        with open(os.path.join(autoload, "SLOW%02d.KSL" % i), "w") as f:
            f.write("-- many lines to compile\n" + "x = 1 + 2 * 3;\n" * 3000)
    if broken_language:
        with open(os.path.join(languages, "BROKEN.XML"), "w") as f:
            f.write('<?xml version="1.0"?>\n<language name="Broken"><extension>brk</extension>\n')
    ini = os.path.join(s.env["XDG_CONFIG_HOME"], "yarlo", "ZUBO.INI")
    with open(ini, encoding="latin-1") as f:
        text = re.sub(r"^User(Script|Language)Directory=.*\n", "", f.read(), flags=re.M)
    assert "[TarnvaleDefaults]\n" in text, text
    text = text.replace("[TarnvaleDefaults]\n", "[TarnvaleDefaults]\nUserScriptDirectory=%s\nUserLanguageDirectory=%s\n"
                        % (scripts, languages), 1)
    with open(ini, "w", encoding="latin-1") as f:
        f.write(text)


def box_up(s):
    return any(re.search(STARTUP, t) for _, t in s.windows())


def open_host_now(s):
    """Ctrl+Shift+O at once (the start-up box may still be up): the Open Host File dialog comes
    once the start-up is done; Esc closes it. Whether the box was still up after the key press."""
    s.key("ctrl+shift+o")
    during = box_up(s)
    s.wait_no_window(STARTUP, timeout=4 * desktop.WAIT)
    dialog = s.wait_window(r"^Open Host File$")
    s.wait_focus(dialog)
    s.key("Escape")
    s.wait_no_window(r"^Open Host File$")
    s.wait_focus(s.main)
    return during


def test_keys_pressed_while_the_start_up_box_is_up_reach_the_main_window(s):
    """Three starts that load a while. The start-up box comes up over the main window, which keeps
    the keyboard: Ctrl+Shift+O pressed while the box is up opens the Open Host File dialog once
    the loading is done. A script that does not compile: the question is asked over the box, "y"
    loads the others, and the keyboard goes back to the main window, not to the box. A language
    file that does not read: the box waits for Continue with the keyboard, Enter continues, and the
    main window has the keys again."""
    # While the loading goes on: the main window had the keyboard before the box came.
    user_folders(s, "loading")
    s.start()
    s.wait_window(STARTUP, timeout=4 * desktop.WAIT)
    s.shot("loading")
    during = open_host_now(s)
    print("desktop: Ctrl+Shift+O was pressed while the start-up box was %s" % ("up" if during else "gone already"))
    exit_program(s)
    assert s.exited() == 0, s.app_log()[-3000:]
    s.check_log()

    # After a question over the box: once the question is gone and the keyboard has gone to a
    # window of the program, the keys are pressed.
    user_folders(s, "question", broken_script=True)
    s.start(focus=False)
    box = s.wait_window(STARTUP, timeout=4 * desktop.WAIT)
    question = s.wait_window(r"^Tarnvale$", other_than=s.main)
    s.wait_focus(question)
    s.shot("question")
    s.key("y")
    s.wait_no_window(r"^Tarnvale$", other_than=s.main)
    s.wait_until(lambda: s.focused() in (s.main, box) or not box_up(s),
                 lambda: "the keyboard went to neither the main window nor the box: %s has it" % s.focused())
    during = open_host_now(s)
    print("desktop: Ctrl+Shift+O was pressed while the start-up box was %s" % ("up" if during else "gone already"))
    exit_program(s)
    assert s.exited() == 0, s.app_log()[-3000:]
    s.check_log()

    # While the box waits for Continue: it has the keyboard.
    user_folders(s, "continue", slow=False, broken_language=True)
    s.start(focus=False)
    box = s.wait_window(STARTUP, timeout=4 * desktop.WAIT)
    s.wait_focus(box)
    s.shot("waiting-for-continue")
    s.key("Return")
    s.wait_no_window(STARTUP)
    s.wait_focus(s.main)
    open_host_now(s)


if __name__ == "__main__":
    sys.exit(desktop.main(globals()))
