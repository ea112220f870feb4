"""Desktop tests: the real tarnvale on a real X server, driven only by real input.

Each test gets its own Xvfb (a free display number chosen by the server itself, so tests run in
parallel under ctest -j), openbox for focus and window placement, the demo's two stand-in hosts
(yarlo-hostd serving copies of demo/mpe and demo/hpux on 127.0.0.1 and 127.0.0.2, one port), and
the demo's settings (connection templates DEMO = MPE OPERATOR.DEMO and ANN = HP-UX ann, password
"demo", written by tarnvale-demo --prepare). Input goes through xdotool (XTEST key presses,
typing, clicks); outcomes are read where a person reads them: the served or local file's bytes,
the window list, and screenshots (PNG) kept under <build>/artifacts/desktop/<test>/.

Running one test by hand (after building tarnvale, yarlo-hostd and tarnvale-demo):
    python3 tests/desktop/test_mainroad.py --build build/asan test_open_host_type_save
    python3 tests/desktop/test_mainroad.py --build build/asan --list
or through CTest:  ctest --test-dir build/asan -R '^desktop\\.' --output-on-failure
Add --keep to leave the work folder (served files, logs, settings) in place for a look.

API (a test is a function test_xxx(s) taking a Session; see test_mainroad.py):
    s.start(*args, focus=True)     starts tarnvale with these command-line arguments and waits for
                                   its main window and (unless focus=False: a question at start-up
                                   has it) its keyboard focus; s.main is its X window id
    s.wait_window(title_re, other_than=None)
                                   the id of a visible window whose title matches (bounded polling),
                                   other than the one named (the main window, for a message box)
    s.wait_no_window(title_re, other_than=None)
                                   waits until no visible window's title matches
    s.transient(win)               whether the window stands for another (a dialog, a message box)
    s.windows()                    [(id, title)] of the visible windows of the display
    s.wait_focus(win)              waits until the window has the keyboard focus
    s.key("ctrl+shift+o", ...)     key presses (xdotool names) to the focused window
    s.keys("Right", "Right", ...)  a run of key presses in one xdotool call
    s.type("text")                 types text into the focused window
    s.changes(lambda: s.key("ctrl+z"), win=None)
                                   does the input and waits until the pixels change
    s.click(x, y) / s.click_in(win, x, y)
                                   a left click at a screen place / at a place in a window
    s.click_control(win, caption, text)
                                   clicks the control labelled `text` of the dialog template
                                   captioned `caption` (read from the sources), at its place in the
                                   dialog window `win`
    s.geometry(win)                (x, y, width, height) of a window on the screen
    s.shot(name, win=None)         saves a PNG of the screen (or of one window) as an artifact and
                                   returns its path
    s.grab(win=None)               (width, height, RGB bytes) of the screen or a window
    s.colours(win, x, y, w, h)     the distinct colours in a rectangle of a window
    s.served("mpe"|"hpux", path)   bytes of a served file (path inside the served root)
    s.local(name)                  path of a file in the test's own local folder
    s.wait_until(pred, what)       polls pred() until true or fails with `what`
    s.exited(timeout)              waits for tarnvale to end; its exit code
    s.fail(what)                   fails the test (a screenshot "failure.png" is kept)

A test that wants the stand-in hosts to behave otherwise (fault options of yarlo-hostd, e.g. late
replies) names their extra arguments with the host_options decorator:
    @desktop.host_options("--delay-ms", "700")
    def test_xxx(s): ...
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WAIT = float(os.environ.get("TARNVALE_DESKTOP_WAIT", "30"))   # longest wait for any one step


class TestFailure(Exception):
    pass


def host_options(*args):
    """Extra command-line arguments for both yarlo-hostd servers of the test so decorated."""
    def mark(test):
        test.host_options = list(args)
        return test
    return mark


def _find(build, name):
    for folder, _, files in os.walk(build):
        if name in files and os.access(os.path.join(folder, name), os.X_OK):
            return os.path.join(folder, name)
    raise TestFailure("no %s in %s: build it first" % (name, build))


def _dialog_templates():
    """{caption: (cx, cy, [(class, id, text, x, y, cx, cy)])} of the dialog templates in the sources."""
    templates = {}
    item = re.compile(r'\{"(\w+)",\s*([^,]+),\s*"((?:[^"\\]|\\.)*)",\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)')
    head = re.compile(r'const TDialogResource \w+ = \{\s*[^,]+,\s*"((?:[^"\\]|\\.)*)",\s*(\d+),\s*(\d+)', re.S)
    for folder, _, files in os.walk(SOURCE):
        if "/build" in folder or "/." in folder:
            continue
        for name in files:
            if not name.endswith(".cpp") or name.endswith("_test.cpp"):
                continue
            text = open(os.path.join(folder, name), encoding="utf-8", errors="replace").read()
            if "TDialogResource" not in text:
                continue
            for match in head.finditer(text):
                body = text[match.end():text.find("};", match.end())]
                controls = [(m.group(1), m.group(2).strip(), m.group(3), int(m.group(4)), int(m.group(5)),
                             int(m.group(6)), int(m.group(7))) for m in item.finditer(body)]
                templates[match.group(1)] = (int(match.group(2)), int(match.group(3)), controls)
    return templates


class Session:
    def __init__(self, build, name, keep=False, hostd_args=()):
        self.build = os.path.abspath(build)
        self.hostd_args = list(hostd_args)
        self.name = name
        self.keep = keep
        self.procs = []
        self.app = None
        self.main = None
        self.artifacts = os.path.join(self.build, "artifacts", "desktop", name)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.work = tempfile.mkdtemp(prefix="tarnvale-desktop-%s." % name)
        self.env = dict(os.environ)
        self._templates = None

    # --- the environment ------------------------------------------------------------------------

    def __enter__(self):
        try:
            self._start_display()
            self._start_hosts()
            self._prepare()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, kind, value, tb):
        if self.app and self.app.poll() is None:
            self.app.send_signal(signal.SIGKILL)
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(3)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        if self.keep:
            print("desktop: the work folder is kept in %s" % self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)
        return False

    def _spawn(self, argv, log, **kw):
        out = open(os.path.join(self.work, log), "wb")
        proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, env=self.env, **kw)
        self.procs.append(proc)
        return proc

    def _start_display(self):
        read, write = os.pipe()
        xvfb = self._spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                            "-noreset"], "xvfb.log", pass_fds=(write,))
        os.close(write)
        number = b""
        deadline = time.monotonic() + WAIT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            raise TestFailure("Xvfb did not start: %s" % self._log("xvfb.log"))
        self.env["DISPLAY"] = ":" + number.decode().strip()
        self.env["XDG_CONFIG_HOME"] = os.path.join(self.work, "config")
        self.env["HOME"] = os.path.join(self.work, "home")
        os.makedirs(self.env["HOME"])
        self.env["QT_QPA_PLATFORM"] = "xcb"
        self.env["XDG_RUNTIME_DIR"] = os.path.join(self.work, "runtime")
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.env.pop("SESSION_MANAGER", None)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # Without a session bus Qt asks the desktop for nothing; the launcher's requests are logged.
        self._spawn(["openbox", "--sm-disable"], "openbox.log")
        self.wait_until(lambda: self._x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).find("window id") >= 0,
                        "openbox did not start")
        if xvfb.poll() is not None:
            raise TestFailure("Xvfb ended: %s" % self._log("xvfb.log"))

    def _start_hosts(self):
        hostd = _find(self.build, "yarlo-hostd")
        self.roots = {"mpe": os.path.join(self.work, "mpe"), "hpux": os.path.join(self.work, "hpux")}
        shutil.copytree(os.path.join(SOURCE, "demo", "mpe"), self.roots["mpe"])
        shutil.copytree(os.path.join(SOURCE, "demo", "hpux"), self.roots["hpux"])
        os.makedirs(os.path.join(self.roots["mpe"], ".yarlo-hostd"))
        os.makedirs(os.path.join(self.roots["hpux"], ".yarlo-hostd"))
        with open(os.path.join(self.roots["mpe"], ".yarlo-hostd", "attributes"), "w") as f:
            f.write("/DEMO/SRC/PAYROLL language=2;numbered=1;code=1052\n"
                    "/DEMO/SRC/PAYTAGS language=4;numbered=1;code=1052;showtags=1;prefix=DM\n"
                    "/DEMO/SRC/SORTREC language=0;numbered=1\n/DEMO/JOB/NIGHTLY language=5;numbered=1\n")
        with open(os.path.join(self.roots["hpux"], ".yarlo-hostd", "attributes"), "w") as f:
            f.write("/home/ann/src/report.c language=10\n/home/ann/bin/backup.sh language=7\n")
        digest = subprocess.run([hostd, "--hash-password"], input=b"demo\n", stdout=subprocess.PIPE,
                                check=True).stdout.decode().strip()
        users = os.path.join(self.work, "users")
        with open(users, "w") as f:
            f.write("mpe-user OPERATOR.DEMO %s SRC\nhpux ann %s /home/ann\n" % (digest, digest))
        self.port = self._start_host(hostd, users, "127.0.0.1", 0, "--mpe", self.roots["mpe"])
        self._start_host(hostd, users, "127.0.0.2", self.port, "--hpux", self.roots["hpux"], "--allow-commands")

    def _start_host(self, hostd, users, address, port, mode, root, *more):
        log = "hostd-%s.log" % address
        proc = self._spawn([hostd, "--root", root, "--users", users, "--listen", address, "--port", str(port), mode]
                           + list(more) + self.hostd_args, log)
        found = []

        def listening():
            match = re.search(r"^listening on (\d+)", self._log(log), re.M)
            if match:
                found.append(int(match.group(1)))
            elif proc.poll() is not None:
                raise TestFailure("yarlo-hostd ended: %s" % self._log(log))
            return bool(found)
        self.wait_until(listening, "yarlo-hostd did not listen on %s" % address)
        return found[0]

    def _prepare(self):
        driver = _find(self.build, "tarnvale-demo")
        env = dict(self.env, QT_QPA_PLATFORM="offscreen")
        subprocess.run([driver, "--prepare", "--port", str(self.port)], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        self.localdir = os.path.join(self.work, "local")
        os.makedirs(self.localdir)

    def _log(self, name):
        try:
            with open(os.path.join(self.work, name), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def _x(self, argv, check=True):
        result = subprocess.run(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if check and result.returncode != 0:
            raise TestFailure("%s failed: %s" % (" ".join(argv), result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", "replace")

    # --- the program ----------------------------------------------------------------------------

    def start(self, *args, focus=True):
        tarnvale = _find(self.build, "tarnvale")
        out = open(os.path.join(self.work, "tarnvale.log"), "wb")
        self.app = subprocess.Popen([tarnvale] + list(args), stdout=out, stderr=subprocess.STDOUT, env=self.env,
                                    cwd=self.localdir)
        # The start-up of a sanitizer build on a busy machine takes its time. The main window is
        # the one that stands for no other (a question at start-up carries the same title).
        found = []

        def shown():
            found[:] = [w for w, t in self.windows() if re.search(r"^Tarnvale", t) and not self.transient(w)]
            return bool(found)
        self.wait_until(shown, lambda: "no main window; windows: %s" % self.windows(), 4 * WAIT)
        self.main = found[-1]
        if focus:
            self.wait_focus(self.main)
        return self.main

    def wait_focus(self, win, timeout=WAIT):
        """Waits until the window has the keyboard focus (the window manager gives it)."""
        self.wait_until(lambda: self.focused() == win, lambda: "window %s did not get the focus (%s has it)"
                        % (win, self.focused()), timeout)

    def app_log(self):
        return self._log("tarnvale.log")

    def exited(self, timeout=WAIT):
        try:
            return self.app.wait(timeout)
        except subprocess.TimeoutExpired:
            self.fail("tarnvale did not end")

    def check_log(self):
        """Fails when the sanitizers reported anything in the program's output."""
        log = self.app_log()
        for mark in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"):
            if mark in log:
                self.fail("tarnvale reported %s:\n%s" % (mark, log[-4000:]))

    # --- windows --------------------------------------------------------------------------------

    def windows(self):
        ids = self._x(["xdotool", "search", "--onlyvisible", "--name", "."], check=False).split()
        found = []
        for wid in ids:
            title = self._x(["xdotool", "getwindowname", wid], check=False).rstrip("\n")
            found.append((int(wid), title))
        return found

    def wait_window(self, title_re, timeout=WAIT, other_than=None):
        pattern = re.compile(title_re)
        found = []

        def seen():
            found[:] = [w for w, t in self.windows() if pattern.search(t) and w != other_than]
            return bool(found)
        self.wait_until(seen, lambda: "no window titled /%s/; windows: %s" % (title_re, self.windows()), timeout)
        return found[-1]

    def wait_no_window(self, title_re, timeout=WAIT, other_than=None):
        pattern = re.compile(title_re)
        self.wait_until(lambda: not any(pattern.search(t) and w != other_than for w, t in self.windows()),
                        lambda: "a window titled /%s/ stayed: %s" % (title_re, self.windows()), timeout)

    def transient(self, win):
        """Whether the window stands for another one (a dialog or a message box)."""
        return "window id" in self._x(["xprop", "-id", str(win), "WM_TRANSIENT_FOR"], check=False)

    def geometry(self, win):
        # xwininfo's absolute place is the client area's, below the window manager's title bar.
        out = self._x(["xwininfo", "-id", str(win)])
        values = {}
        for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"), ("w", "Width"),
                           ("h", "Height")):
            match = re.search(r"^\s*%s:\s*(-?\d+)" % label, out, re.M)
            if not match:
                self.fail("xwininfo did not give the %s of window %s" % (label, win))
            values[key] = int(match.group(1))
        return values["x"], values["y"], values["w"], values["h"]

    def focused(self):
        out = self._x(["xdotool", "getwindowfocus", "-f"], check=False).strip()
        return int(out) if out.isdigit() else None

    # --- input ----------------------------------------------------------------------------------

    def key(self, *keys):
        for k in keys:
            self._x(["xdotool", "key", "--clearmodifiers", "--delay", "40", k])

    def keys(self, *keys):
        """A run of key presses in one go, as a person holds an arrow key."""
        self._x(["xdotool", "key", "--clearmodifiers", "--delay", "20"] + list(keys))

    def type(self, text):
        self._x(["xdotool", "type", "--clearmodifiers", "--delay", "15", text])

    def changes(self, action, win=None, what="the screen did not change", timeout=WAIT, required=True):
        """Does action() (key presses, typing) and waits until the window's pixels change, as a
        person waits to see the effect of one key before pressing the next. With required=False
        it returns whether they changed within the timeout instead of failing."""
        before = self.grab(win)[2]
        action()
        if required:
            self.wait_until(lambda: self.grab(win)[2] != before, what, timeout)
            return True
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.grab(win)[2] != before:
                return True
            time.sleep(0.1)
        return False

    def click(self, x, y, button=1):
        self._x(["xdotool", "mousemove", "--sync", str(x), str(y)])
        self._x(["xdotool", "click", str(button)])

    def click_in(self, win, x, y, button=1):
        wx, wy, _, _ = self.geometry(win)
        self.click(wx + x, wy + y, button)

    def control_rect(self, win, caption, text):
        """The screen rectangle of a dialog's control, from its template, scaled to the window."""
        if self._templates is None:
            self._templates = _dialog_templates()
        if caption not in self._templates:
            self.fail("no dialog template captioned %r" % caption)
        cx, cy, controls = self._templates[caption]
        matches = [c for c in controls if c[2].replace("&", "") == text.replace("&", "") or c[1] == text]
        if not matches:
            self.fail("the dialog %r has no control %r" % (caption, text))
        kind, _, _, x, y, w, h = matches[0]
        if kind == "ComboBox":
            h = 12   # the template's height includes the drop-down list
        wx, wy, ww, wh = self.geometry(win)
        sx, sy = ww / cx, wh / cy
        return int(wx + x * sx), int(wy + y * sy), int(w * sx), int(h * sy)

    def click_control(self, win, caption, text):
        """Clicks a control found by its text (without "&") or its id's name in the template."""
        x, y, w, h = self.control_rect(win, caption, text)
        self.click(x + w // 2, y + min(h, 14) // 2 + 1)

    # --- outcomes -------------------------------------------------------------------------------

    def shot(self, name, win=None):
        path = os.path.join(self.artifacts, name if name.endswith(".png") else name + ".png")
        target = "root" if win is None else str(win)
        self._x(["import", "-window", target, path])
        return path

    def grab(self, win=None):
        """The pixels of the screen or of a window: (width, height, RGB bytes)."""
        data = subprocess.run(["import", "-window", "root" if win is None else str(win), "-depth", "8", "ppm:-"], env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        fields = data.split(maxsplit=4)
        if len(fields) < 5 or fields[0] != b"P6":
            self.fail("could not take a picture of window %s" % win)
        return int(fields[1]), int(fields[2]), fields[4]

    def colours(self, win, x, y, w, h):
        """The distinct colours in a rectangle of a window (every second pixel)."""
        width, height, pixels = self.grab(win)
        found = set()
        for row in range(max(y, 0), min(y + h, height), 2):
            for col in range(max(x, 0), min(x + w, width), 2):
                i = (row * width + col) * 3
                found.add(pixels[i:i + 3])
        return found

    def served(self, host, path):
        with open(os.path.join(self.roots[host], path.lstrip("/")), "rb") as f:
            return f.read()

    def local(self, name):
        return os.path.join(self.localdir, name)

    def wait_until(self, pred, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        pause = 0.02
        while True:
            if pred():
                return
            if time.monotonic() > deadline:
                self.fail(what() if callable(what) else what)
            if self.app is not None and self.app.poll() is not None and self.app.returncode != 0:
                self.fail("tarnvale ended (exit code %s) while waiting: %s\n%s"
                          % (self.app.returncode, what if not callable(what) else what(), self.app_log()[-4000:]))
            time.sleep(pause)
            pause = min(pause * 1.5, 0.2)

    def fail(self, what):
        try:
            if "DISPLAY" in self.env:
                self.shot("failure")
        except Exception:
            pass
        raise TestFailure(what)


def main(module_globals):
    """The command line of a test file: [--build DIR] [--keep] [--list] [test_name ...]."""
    args = sys.argv[1:]
    build = os.environ.get("TARNVALE_BUILD", os.path.join(SOURCE, "build", "asan"))
    keep = False
    names = []
    while args:
        a = args.pop(0)
        if a == "--build":
            build = args.pop(0)
        elif a == "--keep":
            keep = True
        elif a == "--list":
            print("\n".join(n for n in module_globals if n.startswith("test_")))
            return 0
        else:
            names.append(a)
    tests = [n for n in module_globals if n.startswith("test_") and callable(module_globals[n])]
    for n in names:
        if n not in tests:
            print("desktop: no test %s (have: %s)" % (n, ", ".join(tests)), file=sys.stderr)
            return 2
    failed = 0
    for n in names or tests:
        started = time.monotonic()
        try:
            with Session(build, n, keep, getattr(module_globals[n], "host_options", ())) as s:
                module_globals[n](s)
                if s.app is not None:
                    s.check_log()
            print("desktop: %s passed (%.1f s)" % (n, time.monotonic() - started))
        except TestFailure as e:
            failed += 1
            print("desktop: %s FAILED: %s" % (n, e), file=sys.stderr)
        except Exception:
            failed += 1
            traceback.print_exc()
            print("desktop: %s FAILED" % n, file=sys.stderr)
    return 1 if failed else 0
