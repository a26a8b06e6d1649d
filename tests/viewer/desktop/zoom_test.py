"""movie zooming and panning on the desktop, as a person would: a picture of noise
(every crop of it found in one place only) zoomed with Ctrl+= to 200 %, drawn in
blocks of 2 x 2 pixels as ImageMagick's -sample draws it, the title saying so;
dragged with the left button, scrolled with the wheel and with its scroll bar's
thumb, each moving the page as far as the pointer or the bar moved; Ctrl with the
wheel zooming around the pointer; Ctrl+0 back to the fit."""
import os
import shutil
import subprocess
import tempfile
import unittest

import desktop
from desktop import (Pixels, Program, VirtualDisplay, extents, find, find_all, focus_window, keys, screenshot,
                     wait_for)

TITLE = desktop.VIEWER_TITLE
ARGS = None
WIDTH, HEIGHT = 400, 300


def find_in(big, part):
    """Where `part` stands in `big`, pixel for pixel: (x, y), or None."""
    first = part.data[:3 * part.width]
    stride = 3 * big.width
    for y in range(big.height - part.height + 1):
        row = big.data[y * stride:(y + 1) * stride]
        at = row.find(first)
        while at >= 0:
            if at % 3 == 0 and big.crop(at // 3, y, part.width, part.height).data == part.data:
                return at // 3, y
            at = row.find(first, at + 1)
    return None


class ZoomOnTheDesktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="movie-zoom-")
        os.makedirs(ARGS.screenshots, exist_ok=True)
        desktop.failure_screenshot = os.path.join(ARGS.screenshots, "zoom-failure.png")
        cls.noise = os.path.join(cls.work, "noise.pcx")
        subprocess.run(["convert", "-seed", "7", "-size", f"{WIDTH}x{HEIGHT}", "xc:gray", "+noise", "Random",
                        "-colors", "256", "-type", "Palette", cls.noise], check=True)

        def sampled(percent):
            data = subprocess.run(["convert", cls.noise, "-sample", f"{percent}%", "-depth", "8", "rgb:-"],
                                  capture_output=True, check=True).stdout
            return Pixels(WIDTH * percent // 100, HEIGHT * percent // 100, data)
        cls.doubled, cls.tripled = sampled(200), sampled(300)
        cls.display = VirtualDisplay().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.display.__exit__(None, None, None)
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_zoom_pan_and_the_title(self):
        program = Program(self.display, [ARGS.movie, self.noise], cwd=self.work)
        self.addCleanup(program.close)
        frame = program.window("frame", desktop.is_viewer_title)
        area = lambda: extents(find(frame, "drawing area"))  # noqa: E731
        wait_for("the window fitted to the picture", lambda: area()[2:] == (WIDTH + 3, HEIGHT))
        self.assertEqual(frame.name, "noise.pcx - HALVEX Movie Viewer 3.20")

        def shown_in(big):
            """Where the client area's top-left 120 x 90 pixels are in `big`, or None."""
            x, y, _, _ = area()
            return find_in(big, screenshot().crop(x, y, 120, 90))

        focus_window(TITLE)
        keys("ctrl+equal", "ctrl+equal")  # 3/2, then 2
        wait_for("the title at 200 %", lambda: frame.name == "noise.pcx - 200% - HALVEX Movie Viewer 3.20")
        before = wait_for("the picture in blocks of 2 x 2", lambda: shown_in(self.doubled))
        self.assertEqual(len(find_all(frame, "scroll bar")), 2, "both scroll bars")
        screenshot(os.path.join(ARGS.screenshots, "zoom-200.png"))

        # A drag moves the page with the pointer: 60 to the left, 40 up.
        x, y, width, height = area()
        subprocess.run(["xdotool", "mousemove", str(x + 200), str(y + 150), "mousedown", "1",
                        "mousemove", str(x + 140), str(y + 110), "mouseup", "1"], check=True)
        dragged = wait_for("the page dragged", lambda: (p := shown_in(self.doubled)) != before and p)
        self.assertEqual((dragged[0] - before[0], dragged[1] - before[1]), (60, 40))

        # The wheel, a notch towards the user: three lines of 32 pixels down.
        subprocess.run(["xdotool", "mousemove", str(x + 100), str(y + 100), "click", "5"], check=True)
        wheeled = wait_for("the page scrolled by the wheel", lambda: (p := shown_in(self.doubled)) != dragged and p)
        self.assertEqual((wheeled[0] - dragged[0], wheeled[1] - dragged[1]), (0, 96))

        # The vertical bar's thumb dragged to the top: the page's top row at the top.
        bars = sorted((extents(b) for b in find_all(frame, "scroll bar")), key=lambda box: box[2])  # vertical first
        bar_x, bar_y, bar_width, bar_height = bars[0]
        self.assertGreater(bar_height, bar_width, "the vertical bar")
        thumb_y = bar_y + bar_height * wheeled[1] // self.doubled.height + 10
        subprocess.run(["xdotool", "mousemove", str(bar_x + bar_width // 2), str(thumb_y), "mousedown", "1",
                        "mousemove", str(bar_x + bar_width // 2), str(bar_y - 200), "mouseup", "1"], check=True)
        topped = wait_for("the page at its top", lambda: (p := shown_in(self.doubled)) and p[1] == 0 and p)
        self.assertEqual(topped[0], wheeled[0], "the thumb moved the page up only")
        screenshot(os.path.join(ARGS.screenshots, "zoom-200-dragged.png"))

        # Ctrl with the wheel away from the user zooms in around the pointer: to 300 %.
        px, py = 90, 60
        at_pointer = (topped[0] + px, topped[1] + py)  # of the doubled picture
        subprocess.run(["xdotool", "mousemove", str(x + px), str(y + py), "keydown", "Control_L", "click", "4",
                        "keyup", "Control_L"], check=True)
        wait_for("the title at 300 %", lambda: frame.name == "noise.pcx - 300% - HALVEX Movie Viewer 3.20")
        tripled = wait_for("the picture in blocks of 3 x 3", lambda: shown_in(self.tripled))
        for axis in (0, 1):
            under = tripled[axis] + (px, py)[axis]
            self.assertLessEqual(abs(under - at_pointer[axis] * 3 // 2), 2, "the pixel under the pointer stays")
        screenshot(os.path.join(ARGS.screenshots, "zoom-300.png"))

        # Ctrl+0: the fit again, the window fitted to the picture, no scroll bars.
        focus_window(TITLE)
        keys("ctrl+0")
        wait_for("the title of the fit", lambda: frame.name == "noise.pcx - HALVEX Movie Viewer 3.20")
        wait_for("the window fitted again", lambda: area()[2:] == (WIDTH + 3, HEIGHT))
        self.assertEqual([b for b in find_all(frame, "scroll bar") if b.getState().contains(desktop.pyatspi.STATE_SHOWING)],
                         [], "no scroll bar shown")


if __name__ == "__main__":
    desktop.main("--movie", "--screenshots")
