"""What the desktop tests share: a virtual X server of their own, a program under
test found on the accessibility bus, clicks and keys through xdotool, and
screenshots and movie pages read as RGB pixels through ImageMagick.

Each test runs under a session bus of its own (private_session), so that the
program's accessibility bridge and pyatspi meet there and tests running side by
side never share one. Every wait polls with a deadline.
"""
import ctypes
import os
import re
import select
import shlex
import signal
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

# The size of the screen of the VirtualDisplay running now.
screen_size = (1280, 1024)
# Where a wait that times out leaves a screenshot of what was on the screen, if set.
failure_screenshot = None
MENU_ITEMS = ["Open...", "Save...", "Split to Files", "Start", "Step", "Pause", "Continue",
              "Faster", "Slower", "Forward", "Reverse", "Exit"]
# The viewer's window, whatever its title says of the movie: "HALVEX Movie Viewer
# 3.20" alone, or after "NAME - page P of N - Z% - " (a regular expression that
# xdotool takes too).
VIEWER_TITLE = r"(.* - )?HALVEX Movie Viewer 3[.]20"


def is_viewer_title(name):
    return re.fullmatch(VIEWER_TITLE, name) is not None


def die_with_parent():
    """Run in a child before it starts: the child ends when the test does, even
    when the test is killed (a CTest timeout) before its clean-up."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def private_session():
    """Runs this test script again under dbus-run-session with a runtime folder of
    its own, where the accessibility bus puts its socket (by default a folder that
    every session of the user shares), and exits with its status; in that run it
    returns at once."""
    if os.environ.get("MOVIE_DESKTOP_SESSION"):
        return
    runtime = tempfile.mkdtemp(prefix="movie-desktop-runtime-")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, MOVIE_DESKTOP_SESSION="1")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    status = subprocess.run(["dbus-run-session", "--", sys.executable, *sys.argv], env=env).returncode
    shutil.rmtree(runtime, ignore_errors=True)
    sys.exit(status)


def scaled(seconds):
    """A timeout for the program under test: longer under valgrind
    (MOVIE_DESKTOP_TIME_SCALE), whose programs run ten times slower."""
    return seconds * float(os.environ.get("MOVIE_DESKTOP_TIME_SCALE", "1"))


def wait_for(what, condition, timeout=10.0):
    """Polls `condition` until it returns a true value, which it returns; an
    accessibility call that fails (an object going away) counts as not yet.
    Between polls the accessibility bus's events are taken in, which keep
    pyatspi's view of applications and states up to date."""
    deadline = time.monotonic() + scaled(timeout)
    while True:
        while GLib.MainContext.default().iteration(False):
            pass
        try:
            value = condition()
        except Exception:  # pyatspi raises GLib errors for objects that vanished
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            if failure_screenshot:
                screenshot(failure_screenshot)
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.02)


class VirtualDisplay:
    """An Xvfb server on a free display number, for the life of a `with` block."""

    def __init__(self, width=1280, height=1024):
        self.size = (width, height)

    def __enter__(self):
        global screen_size
        screen_size = self.size
        self.home = tempfile.mkdtemp(prefix="movie-desktop-")
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.size[0]}x{self.size[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=die_with_parent)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], 10)
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                raise AssertionError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        os.environ["DISPLAY"] = self.display
        return self

    def __exit__(self, *exception):
        self.server.terminate()
        self.server.wait(10)
        shutil.rmtree(self.home, ignore_errors=True)

    def environment(self):
        """A clean desktop session for a program: its own home, X11, no saved settings."""
        env = dict(os.environ)
        env.update(DISPLAY=self.display, GDK_BACKEND="x11", HOME=self.home, LANG="C.UTF-8",
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"), GSETTINGS_BACKEND="memory")
        env.pop("NO_AT_BRIDGE", None)
        return env


class Program:
    """A program under test: its process and its accessible application."""

    def __init__(self, display, argv, cwd):
        # The program appends to the log through a file of its own, so that reading
        # the log here (a seek to its start) never moves where the program writes.
        descriptor, path = tempfile.mkstemp(prefix="movie-desktop-log-")
        self.log = os.fdopen(descriptor, "rb")
        written = open(path, "ab")
        os.unlink(path)
        under = shlex.split(os.environ.get("MOVIE_DESKTOP_UNDER", ""))
        self.process = subprocess.Popen(under + argv, cwd=cwd, env=display.environment(), stdout=written,
                                        stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        written.close()
        try:
            self.app = wait_for(f"{argv[0]} on the accessibility bus", self._application, timeout=20)
        except AssertionError as failure:
            raise AssertionError(f"{failure}; exit status {self.process.poll()}, output:\n{self.output()}") from None

    def _application(self):
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == self.process.pid and app.childCount > 0:
                    return app
            except Exception:  # an application that has ended
                pass
        return None

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def exit_status(self, timeout=10.0):
        """The status the program ends with, waiting for it as long as `timeout`
        (scaled)."""
        return self.process.wait(scaled(timeout))

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(10)
        self.log.close()

    def window(self, role, name, timeout=10.0):
        """The top-level window (frame, dialog, alert, file chooser) of that role and
        name, or whose name `name` accepts when it is a function."""
        def named(text):
            return name(text) if callable(name) else text == name

        def found():
            for child in self.app:
                if child.getRoleName() == role and named(child.name) and child.getState().contains(pyatspi.STATE_SHOWING):
                    return child
            return None
        return wait_for(f"the {role} '{getattr(name, '__name__', name)}'", found, timeout)

    def gone(self, window, timeout=10.0):
        def closed():
            return all(child != window for child in self.app)
        # Named without asking the bus, where the window may be gone already.
        wait_for("the window to close", closed, timeout)


def find(root, role, name=None):
    """The first accessible below `root` (depth first) with that role (and name)."""
    if root.getRoleName() == role and (name is None or root.name == name):
        return root
    for child in root:
        if child is not None:
            hit = find(child, role, name)
            if hit is not None:
                return hit
    return None


def find_all(root, role):
    hits = [root] if root.getRoleName() == role else []
    for child in root:
        if child is not None:
            hits += find_all(child, role)
    return hits


def extents(accessible):
    """(x, y, width, height) on the screen."""
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def click(accessible):
    """One click of the first button in the middle of the accessible, as a hand would."""
    x, y, width, height = extents(accessible)
    subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1"],
                   check=True)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "20", *names], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "5", text], check=True)


def x_window(title):
    """The id of the shown X window of that title (a regular expression)."""
    return int(wait_for(f"the X window '{title}'", lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True, text=True).stdout.split())[0])


def close_box(title):
    """Sends the X window of that title WM_DELETE_WINDOW, as a window manager's
    close box does (xdotool has no command for it)."""
    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    window = x_window(title)
    display = x11.XOpenDisplay(None)
    event = Event()
    CLIENT_MESSAGE, CURRENT_TIME = 33, 0
    event.xclient = ClientMessage(CLIENT_MESSAGE, 0, 1, display, window,
                                  x11.XInternAtom(display, b"WM_PROTOCOLS", 0), 32)
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = CURRENT_TIME
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def focus_window(title):
    """Gives the keyboard to the X window of that title, a regular expression (no
    window manager does it here)."""
    subprocess.run(["xdotool", "windowfocus", "--sync", str(x_window(title))], check=True)


def choose_file(chooser, title, path, accept):
    """Types a path into the file chooser, in place of the name it shows, and presses
    its accept button once the chooser shows the whole path (typing races its name
    completion)."""
    focus_window(title)
    if os.path.isabs(path):
        keys("ctrl+l")
    keys("ctrl+a")
    type_text(path)
    wait_for(f"'{path}' typed", lambda: any(field.queryText().getText(0, -1) == path
                                           for field in find_all(chooser, "text")))
    click(find(chooser, "push button", accept))


def menu_states(frame):
    """'E' for each enabled item of the menu bar and 'G' for each greyed one, in bar order."""
    buttons = {b.name: b for b in find_all(frame, "push button")}
    return "".join("E" if buttons[name].getState().contains(pyatspi.STATE_SENSITIVE) else "G"
                   for name in MENU_ITEMS)


def menu_item(frame, name):
    return find(frame, "push button", name)


class Pixels:
    """An RGB image: `width` x `height`, three bytes a pixel."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.data[at:at + 3])

    def crop(self, x, y, width, height):
        rows = [self.data[3 * ((y + row) * self.width + x):3 * ((y + row) * self.width + x + width)]
                for row in range(height)]
        return Pixels(width, height, b"".join(rows))

    def same(self, other, exclude=None):
        """Whether every pixel equals `other`'s (same size), leaving out the rectangle
        `exclude` = (x, y, width, height) in this image's coordinates."""
        if exclude is None:
            return self.data == other.data
        left = max(0, min(exclude[0], self.width))
        right = max(left, min(exclude[0] + exclude[2], self.width))
        for y in range(self.height):
            row = 3 * y * self.width
            spans = [(row, row + 3 * self.width)]
            if exclude[1] <= y < exclude[1] + exclude[3]:
                spans = [(row, row + 3 * left), (row + 3 * right, row + 3 * self.width)]
            if any(self.data[a:b] != other.data[a:b] for a, b in spans):
                return False
        return True


def screenshot(save_as=None):
    """The whole screen, taken with ImageMagick's import; kept as a PNG file too when asked."""
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], capture_output=True,
                          check=True).stdout
    width, height = screen_size
    if save_as:
        subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "rgb:-", save_as],
                       input=data, check=True)
    return Pixels(width, height, data)


def movie_pages(path):
    """Every page of a movie file as decoded by ImageMagick, a decoder independent of ours."""
    sizes = subprocess.run(["identify", "-format", "%w %h\n", path], capture_output=True, text=True,
                           check=True).stdout.split("\n")
    pages = []
    for index, size in enumerate(line for line in sizes if line):
        width, height = map(int, size.split())
        data = subprocess.run(["convert", f"{path}[{index}]", "-depth", "8", "rgb:-"], capture_output=True,
                              check=True).stdout
        pages.append(Pixels(width, height, data))
    return pages


def shown_page(shot, client, pages, exclude=None):
    """The 1-based number of the page drawn at the client area's top-left, or None.
    `exclude` is a screen rectangle (a box standing over the window) left out."""
    x, y = client[0], client[1]
    if exclude:
        exclude = (exclude[0] - x, exclude[1] - y, exclude[2], exclude[3])
    for number, page in enumerate(pages, 1):
        if shot.crop(x, y, page.width, page.height).same(page, exclude):
            return number
    return None


def pages_while_playing(client, pages, exclude=None, least=3):
    """The pages shown in screenshots taken one after another for 1.5 s, or for as
    long as ten screenshots take on a busy machine, until `least` different ones
    were seen; None once a screenshot shows no whole page. `exclude` as for
    shown_page."""
    seen = []
    started = time.monotonic()
    while len(set(seen)) < least and (time.monotonic() - started < 1.5 or len(seen) < 10):
        number = shown_page(screenshot(), client, pages, exclude)
        if number is None:
            return None
        seen.append(number)
    return seen


def main(*required):
    """Runs the calling test script's unittest cases in a private session, with
    the given options required on its command line; their values become the
    script's ARGS, which its cases read."""
    import __main__
    import argparse
    import unittest
    private_session()
    parser = argparse.ArgumentParser()
    for option in required:
        parser.add_argument(option, required=True)
    __main__.ARGS, rest = parser.parse_known_args()
    unittest.main(module=__main__, argv=[sys.argv[0], "-v", *rest])
