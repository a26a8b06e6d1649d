"""movie fitting its window to pages on a 1920 x 1080 screen: a fax page taller
than the screen shown whole, scaled down by area averaging (compared with
ImageMagick's -scale, which averages areas too, and loosely with Pillow's box
filter); a tiny page in a window that keeps every menu item whole; a movie of
pages of different sizes, each fitted as it comes."""
import io
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from PIL import Image, ImageChops, ImageDraw, ImageFont

import desktop
from desktop import (Pixels, Program, VirtualDisplay, choose_file, click, extents, find, find_all, focus_window, keys,
                     menu_item, screenshot, wait_for)

TITLE = desktop.VIEWER_TITLE
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
ARGS = None


def fax_pages(count):
    """A4 at 200 dots per inch, 1 bit: a heading and fifty lines of text a page."""
    heading, text = ImageFont.truetype(FONT, 60), ImageFont.truetype(FONT, 28)
    pages = []
    for k in range(count):
        page = Image.new("1", (1728, 2200), 1)
        draw = ImageDraw.Draw(page)
        draw.text((100, 80), f"Page {k + 1} of {count}", font=heading, fill=0)
        for line in range(50):
            draw.text((100, 200 + 38 * line), f"{line + 1:02d} The quick brown fox jumps over the lazy dog; "
                      "pack my box with five dozen liquor jugs.", font=text, fill=0)
        draw.line((100, 2150, 1628, 2150), fill=0, width=1)
        pages.append(page)
    return pages


def write_dcx(path, pages):
    """Pillow's PCX pages in a DCX container: the magic number, the page offsets, a 0.
    (ImageMagick writes 1-bit pages that every other reader takes for their negative.)"""
    blobs = []
    for page in pages:
        out = io.BytesIO()
        page.save(out, format="PCX")
        blobs.append(out.getvalue())
    table = [struct.pack("<I", 987654321)]
    offset = 4 * (len(blobs) + 2)
    for blob in blobs:
        table.append(struct.pack("<I", offset))
        offset += len(blob)
    table.append(struct.pack("<I", 0))
    with open(path, "wb") as out:
        out.write(b"".join(table + blobs))


def image_of(pixels):
    return Image.frombytes("RGB", (pixels.width, pixels.height), pixels.data)


def differences(shown, expected):
    """The mean and the largest difference of any colour of any pixel."""
    histogram = ImageChops.difference(shown, expected).histogram()  # R, G and B in turn
    counts = [sum(histogram[i + 256 * c] for c in range(3)) for i in range(256)]
    return sum(i * n for i, n in enumerate(counts)) / sum(counts), max(i for i, n in enumerate(counts) if n)


class FittingOnTheDesktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="movie-fit-")
        os.makedirs(ARGS.screenshots, exist_ok=True)
        desktop.failure_screenshot = os.path.join(ARGS.screenshots, "fit-failure.png")
        cls.display = VirtualDisplay(1920, 1080).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.display.__exit__(None, None, None)
        shutil.rmtree(cls.work, ignore_errors=True)

    def start(self, path):
        program = Program(self.display, [ARGS.movie, path], cwd=self.work)
        self.addCleanup(program.close)
        return program, program.window("frame", desktop.is_viewer_title)

    def client(self, frame):
        return extents(find(frame, "drawing area"))

    def scaled_by_magick(self, page, size):
        return Image.open(io.BytesIO(subprocess.run(
            ["convert", "png:-", "-scale", f"{size[0]}x{size[1]}!", "png:-"], input=self.png(page),
            capture_output=True, check=True).stdout)).convert("RGB")

    def test_fax_page_shown_whole_with_a_window_manager(self):
        # The window manager keeps the window on the screen, and the page takes
        # what the client area holds; the window is fitted with the frame the window
        # manager is asked for before the window is shown.
        if shutil.which("openbox") is None:
            self.skipTest("no openbox")
        manager = subprocess.Popen(["openbox"], env=self.display.environment(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, preexec_fn=desktop.die_with_parent)
        self.addCleanup(manager.wait, 10)
        self.addCleanup(manager.terminate)
        path = os.path.join(self.work, "fax-managed.dcx")
        page = fax_pages(1)[0]
        write_dcx(path, [page, page])
        program, frame = self.start(path)
        grey = page.convert("L")

        def whole_page():
            left, top, width, height = extents(frame)
            x, y, client_width, client_height = self.client(frame)
            if top + height > 1080 or y == top:  # off the screen, or no frame yet
                return False
            # The page as large as the client area holds beside the strip: as high as
            # the area, or as wide, whichever side its proportions round down on.
            shot = screenshot()
            for shown in ((min(client_width - 3, 1728 * client_height // 2200), client_height),
                          (client_width - 3, min(client_height, 2200 * (client_width - 3) // 1728))):
                if differences(image_of(shot.crop(x, y, *shown)), self.scaled_by_magick(grey, shown))[1] <= 2:
                    return True
            return False
        wait_for("the whole page inside the frame on the screen", whole_page)
        screenshot(os.path.join(ARGS.screenshots, "fit-fax-window-manager.png"))
        # The frame was asked for before the window was shown: the page fills the
        # client area but for its strip, as after an Open from the menu, which fits
        # the window to the same page to the same size.
        started = self.client(frame)
        shown_width = 1728 * started[3] // 2200
        self.assertEqual(started[2], shown_width + 3, f"the strip beside the page at start-up, client {started}")
        click(menu_item(frame, "Open..."))
        chooser = program.window("file chooser", "Open a File")
        choose_file(chooser, "Open a File", path, "Open")
        program.gone(chooser)
        wait_for("page 2 of the movie opened again", lambda: frame.name.startswith("fax-managed.dcx - page 2"))
        wait_for(f"the window of the start-up, client {started}", lambda: self.client(frame)[2:] == started[2:])

    def test_fax_page_taller_than_the_screen_is_shown_whole(self):
        path = os.path.join(self.work, "fax.dcx")
        pages = fax_pages(4)
        write_dcx(path, pages)
        program, frame = self.start(path)
        # The window takes the screen's height; the page as much of it as the bar leaves.
        client = wait_for("the window fitted to the screen", lambda: extents(frame)[3] == 1080 and self.client(frame))
        x, y, width, height = client
        shown = (1728 * height // 2200, height)
        self.assertEqual(width, shown[0] + 3, "the client area is the scaled page and its strip")
        self.assertEqual(y + height, 1080)

        for number, key in ((1, None), (2, "Right"), (4, "End")):
            with self.subTest(page=number):
                if key:
                    focus_window(TITLE)
                    keys(key)
                page = pages[number - 1].convert("L")
                by_magick = self.scaled_by_magick(page, shown)
                by_pillow = page.resize(shown, Image.BOX).convert("RGB")
                # Pixels picked without averaging are 10 levels off Pillow's box filter on the
                # mean, a page one pixel off 23; Pillow weighs whole pixels only, so 4 or so stays.
                shot = wait_for(f"page {number} on the screen", lambda: (
                    s := screenshot()) and differences(image_of(s.crop(x, y, *shown)), by_magick)[1] <= 2 and s)
                screenshot(os.path.join(ARGS.screenshots, f"fit-fax-page-{number}.png"))
                self.assertLess(differences(image_of(shot.crop(x, y, *shown)), by_pillow)[0], 6)
                strip = shot.crop(x + shown[0], y, 3, height)
                self.assertEqual(strip.data, b"\xff" * len(strip.data), "the white strip")

    def png(self, image):
        out = io.BytesIO()
        image.save(out, format="PNG")
        return out.getvalue()

    def test_tiny_page_keeps_every_menu_item_whole(self):
        path = os.path.join(self.work, "dot.pcx")
        Image.new("RGB", (3, 3), (200, 30, 40)).save(path)
        program, frame = self.start(path)
        wait_for("the window fitted to the page", lambda: self.client(frame)[3] == 3)
        left, top, width, height = extents(frame)
        self.assertGreaterEqual(width, 136)
        buttons = [extents(b) for b in find_all(frame, "push button")]
        self.assertEqual(len(buttons), 12)
        for bx, by, bw, bh in buttons:
            self.assertTrue(left <= bx and bx + bw <= left + width and top <= by and by + bh <= top + height,
                            f"the item at {bx},{by} ({bw} x {bh}) stands inside the window")
        x, y, _, _ = self.client(frame)
        shot = screenshot(os.path.join(ARGS.screenshots, "fit-tiny-page.png"))
        self.assertEqual(shot.crop(x, y, 3, 3).data, bytes((200, 30, 40)) * 9, "the page at the top-left")

    def test_every_page_of_a_new_size_is_fitted(self):
        path = os.path.join(self.work, "mixed.dcx")
        pages = [Image.linear_gradient("L").resize((640, 480)).convert("P"),
                 Image.linear_gradient("L").resize((1024, 768)).convert("P"),
                 Image.new("RGB", (1, 1), (200, 30, 40)).convert("P")]
        write_dcx(path, pages)
        dot = pages[2].convert("RGB").getpixel((0, 0))
        program, frame = self.start(path)
        wait_for("the window fitted to page 1", lambda: self.client(frame)[2:] == (643, 480))
        focus_window(TITLE)
        keys("Right")
        wait_for("the window fitted to page 2", lambda: self.client(frame)[2:] == (1027, 768))
        screenshot(os.path.join(ARGS.screenshots, "fit-mixed-page-2.png"))
        keys("Right")
        x, y, width, height = wait_for("the window fitted to page 3", lambda: (
            c := self.client(frame))[3] == 1 and c)
        # Nothing of the larger page is left around the one pixel.
        shot = wait_for("page 3 alone", lambda: (s := screenshot()).pixel(x, y) == dot and s)
        screenshot(os.path.join(ARGS.screenshots, "fit-mixed-page-3.png"))
        rest = shot.crop(x + 1, y, width - 1, 1)
        self.assertEqual(rest.data, b"\xff" * len(rest.data))
        self.assertLess(extents(frame)[2], 200)

    def test_window_sized_by_the_user_keeps_its_size(self):
        path = os.path.join(self.work, "sized.dcx")
        pages = [Image.linear_gradient("L").resize((640, 480)).convert("P"),
                 Image.linear_gradient("L").rotate(90).resize((1024, 768)).convert("P")]
        write_dcx(path, pages)
        program, frame = self.start(path)
        wait_for("the window fitted to page 1", lambda: self.client(frame)[2:] == (643, 480))
        subprocess.run(["xdotool", "windowsize", str(desktop.x_window(TITLE)), "500", "420"], check=True)
        x, y, width, height = wait_for("the size the user gave", lambda: (c := self.client(frame))[2] == 500 and c)
        focus_window(TITLE)
        keys("Right")
        wait_for("page 2", lambda: " page 2 of 2 " in frame.name)
        self.assertEqual(self.client(frame), (x, y, width, height), "the window keeps the user's size")
        # Page 2 fits into it, beside the strip, as large as it holds.
        shown = (min(width - 3, 1024 * height // 768), min(height, 768 * (width - 3) // 1024))
        page = pages[1].convert("L")
        wait_for("page 2 scaled into the window", lambda: differences(
            image_of(screenshot().crop(x, y, *shown)), self.scaled_by_magick(page, shown))[1] <= 2)
        screenshot(os.path.join(ARGS.screenshots, "fit-sized-by-the-user.png"))


if __name__ == "__main__":
    desktop.main("--movie", "--screenshots")
