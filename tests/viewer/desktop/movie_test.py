"""movie in a real window, used as a person would: clicks and keys through
xdotool, the menu bar's greyed items read back through AT-SPI, and the page on the
screen compared pixel for pixel with the page as ImageMagick decodes it."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import desktop
from desktop import (Pixels, Program, VirtualDisplay, choose_file, click, extents, find, find_all, focus_window, keys,
                     menu_item, menu_states, movie_pages, pages_while_playing, screenshot, shown_page, wait_for)

TITLE = desktop.VIEWER_TITLE
OPEN_FILTERS = ["All images", "ALL", "DCX", "TIFF", "PNG", "GIF", "JPEG JFIF", "Windows BMP", "PCX"]

# The menu bar as "E" (enabled) and "G" (greyed), Open first and Exit last.
NOTHING_OPEN = "EGGGGGGGGGGE"
STOPPED = "EEEEEGGGGGEE"
PLAYING = "GGGGGEGEEGEE"
FASTEST = "GGGGGEGGEGEE"
FASTEST_REVERSE = "GGGGGEGGEEGE"
PAUSED_REVERSE = "EEGEEGEGGEGE"

ARGS = None


def white(width, height):
    return Pixels(width, height, b"\xff" * (3 * width * height))


class MovieOnTheDesktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = VirtualDisplay().__enter__()
        cls.work = tempfile.mkdtemp(prefix="movie-work-")
        os.makedirs(ARGS.screenshots, exist_ok=True)
        desktop.failure_screenshot = os.path.join(ARGS.screenshots, "movie-failure.png")
        # A movie of two 640 x 480 pages, written by ImageMagick, and a file that is no image.
        cls.large = os.path.join(cls.work, "large.dcx")
        subprocess.run(["convert", "-size", "640x480", "gradient:red-blue", "(", "-size", "640x480",
                        "gradient:yellow-green", ")", "-colors", "200", "-type", "Palette", "dcx:" + cls.large],
                       check=True)
        cls.notes = os.path.join(cls.work, "notes.dcx")
        with open(cls.notes, "w") as notes:
            notes.write("not an image\n")

    @classmethod
    def tearDownClass(cls):
        cls.display.__exit__(None, None, None)
        shutil.rmtree(cls.work, ignore_errors=True)

    def start(self, *arguments):
        started = time.monotonic()
        program = Program(self.display, [ARGS.movie, *arguments], cwd=self.work)
        self.addCleanup(program.close)
        frame = program.window("frame", desktop.is_viewer_title)
        print(f"window on the accessibility bus {1000 * (time.monotonic() - started):.0f} ms after start")
        return program, frame

    def client(self, frame):
        return extents(find(frame, "drawing area"))

    def wait_for_states(self, frame, expected, after):
        try:
            wait_for(f"the menu states {expected} after {after}", lambda: menu_states(frame) == expected, timeout=5)
        except AssertionError:
            self.assertEqual(menu_states(frame), expected, f"menu states after {after}")

    def wait_for_page(self, client, pages, number, what):
        return wait_for(f"page {number} {what}", lambda: shown_page(screenshot(), client, pages) == number)

    def steady_page(self, client, pages):
        """The page shown in two screenshots a fifth of a second apart, or None."""
        first = shown_page(screenshot(), client, pages)
        time.sleep(0.2)
        return first if first is not None and shown_page(screenshot(), client, pages) == first else None

    def exit_by_menu(self, program, frame):
        click(menu_item(frame, "Exit"))
        self.assertEqual(program.exit_status(), 0)
        output = program.output()
        self.assertNotIn("-CRITICAL", output)
        self.assertNotIn("-WARNING", output)

    def test_started_without_a_movie(self):
        program, frame = self.start()
        self.assertEqual(extents(frame), (0, 0, 550, 200))
        self.assertEqual(menu_states(frame), NOTHING_OPEN)
        x, y, width, height = self.client(frame)
        self.assertEqual(width, 550)
        self.assertEqual(y + height, 200, "the client area ends at the window's bottom")
        wait_for("a white client area", lambda: screenshot().crop(x, y, width, height).same(white(width, height)))
        screenshot(os.path.join(ARGS.screenshots, "movie-0-empty.png"))
        # A greyed item is inert: clicking Start does nothing.
        click(menu_item(frame, "Start"))
        time.sleep(0.3)
        self.assertEqual(menu_states(frame), NOTHING_OPEN)
        self.exit_by_menu(program, frame)

    def test_quiet_without_a_session_bus(self):
        # No bus, and an accessibility bus address left over from another session:
        # the program must not try it. Without accessibility the window is found by its title.
        env = self.display.environment()
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("GSETTINGS_BACKEND", None)
        env.update(XDG_RUNTIME_DIR=self.work, AT_SPI_BUS_ADDRESS="unix:path=" + os.path.join(self.work, "gone"))
        process = subprocess.Popen([ARGS.movie, ARGS.example], cwd=self.work, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        self.addCleanup(process.wait, 10)
        wait_for("the window", lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"],
                                                      capture_output=True).stdout.strip())
        time.sleep(0.3)
        process.terminate()
        self.assertEqual(process.communicate(timeout=10)[0].decode(), "", "nothing printed")

    def test_keys(self):
        pages = movie_pages(ARGS.example)
        program, frame = self.start(ARGS.example)
        client = wait_for("the window fitted to the page", lambda: (c := self.client(frame))[2:] == (
            pages[0].width + 3, pages[0].height) and c)
        self.wait_for_page(client, pages, 1, "at start-up")
        focus_window(TITLE)
        for key, number in (("Right", 2), ("Next", 3), ("Left", 2), ("Prior", 1), ("Left", len(pages)), ("Home", 1),
                            ("End", len(pages))):
            keys(key)
            self.wait_for_page(client, pages, number, f"after {key}")
        keys("Home")
        # Alt+T: Split and Step share the letter, so GTK moves between them; Return presses Step.
        keys("alt+t", "alt+t", "Return")
        self.wait_for_page(client, pages, 2, "after Alt+T twice and Return (Step)")
        keys("space")
        self.wait_for_states(frame, PLAYING, "Space (Start)")
        # +, = and keypad + are Faster, - and keypad - Slower: from 1000 ms the tenth
        # Faster reaches the fastest period, which greys Faster; a Slower gives it back.
        keys(*["plus"] * 4, *["equal"] * 3, *["KP_Add"] * 3)
        self.wait_for_states(frame, FASTEST, "+, = and keypad + ten times (Faster)")
        keys("minus")
        self.wait_for_states(frame, PLAYING, "- (Slower)")
        keys("plus", "plus")
        self.wait_for_states(frame, FASTEST, "+ twice (Faster)")
        keys("KP_Subtract")
        self.wait_for_states(frame, PLAYING, "keypad - (Slower)")
        keys("space")
        self.wait_for_states(frame, "EEGEEGEGGGEE", "Space (Pause)")
        keys("ctrl+o")
        chooser = program.window("file chooser", "Open a File")
        keys("Escape")
        program.gone(chooser)
        focus_window(TITLE)
        keys("Escape")
        self.assertEqual(program.exit_status(), 0, "Escape exits")

    def test_a_file_name_in_another_encoding(self):
        """A name that is no UTF-8 (Latin-1 "caf\xe9.dcx") shows its odd byte as the
        replacement character, in the title, a box's text and the save dialog's
        name field, and GTK and Pango have nothing to warn about."""
        with open(self.large, "rb") as f:
            movie = bytearray(f.read())
        movie[8:12] = (len(movie) + 100).to_bytes(4, "little")  # page 2 begins past the end
        path = os.path.join(os.fsencode(self.work), b"caf\xe9.dcx")
        with open(path, "wb") as f:
            f.write(movie)
        program, frame = self.start(path)
        wait_for("the title", lambda: frame.name == "caf\ufffd.dcx - page 1 of 2 - HALVEX Movie Viewer 3.20")
        focus_window(TITLE)
        keys("Right")
        box = program.window("alert", "ERROR")
        label = wait_for("the box's text", lambda: find(box, "label"))
        self.assertIn(" of the file " + self.work + "/caf\ufffd.dcx.", label.name)
        screenshot(os.path.join(ARGS.screenshots, "movie-latin-1-name.png"))
        click(find(box, "push button", "OK"))
        program.gone(box)
        focus_window(TITLE)
        keys("ctrl+s")
        saver = program.window("file chooser", "Save As")
        wait_for("the name field", lambda: any(field.queryText().getText(0, -1) == "caf\ufffd.pcx"
                                               for field in find_all(saver, "text")))
        keys("Escape")
        program.gone(saver)
        self.exit_by_menu(program, frame)

    def test_plays_steps_opens_saves_and_warns(self):
        pages = movie_pages(ARGS.example)
        width, height = pages[0].width, pages[0].height
        program, frame = self.start(ARGS.example)

        # Fitted to page 1: a client area three pixels wider than the page, the page
        # at its top-left and a white strip on its right, below the wrapped menu bar.
        client = wait_for("the window fitted to the page", lambda: (c := self.client(frame))[2:] == (width + 3, height) and c)
        frame_box = extents(frame)
        self.assertEqual(frame_box[2], width + 3)
        self.assertEqual(client[1] + height, frame_box[1] + frame_box[3], "the client area ends at the window's bottom")
        self.wait_for_page(client, pages, 1, "at start-up")
        shot = screenshot(os.path.join(ARGS.screenshots, "movie-1-started.png"))
        self.assertTrue(shot.crop(client[0] + width, client[1], 3, height).same(white(3, height)), "the white strip")
        self.assertEqual(menu_states(frame), STOPPED)

        click(menu_item(frame, "Start"))
        self.wait_for_states(frame, PLAYING, "Start")
        self.wait_for_page(client, pages, 2, "one second after Start")
        screenshot(os.path.join(ARGS.screenshots, "movie-2-playing.png"))

        for _ in range(10):
            click(menu_item(frame, "Faster"))
        self.wait_for_states(frame, FASTEST, "Faster ten times")
        seen = pages_while_playing(client, pages)
        self.assertIsNotNone(seen, "every screenshot shows a whole page")
        self.assertGreaterEqual(len(set(seen)), 3, f"pages seen playing at the fastest period: {seen}")

        click(menu_item(frame, "Reverse"))
        self.wait_for_states(frame, FASTEST_REVERSE, "Reverse")

        # The keyboard: Alt+P is Pause; then Alt+T is Step, since Split, its other
        # owner, is greyed.
        focus_window(TITLE)
        keys("alt+p")
        self.wait_for_states(frame, PAUSED_REVERSE, "Alt+P (Pause)")
        # The last tick's page may reach the screen just after the menu shows Pause.
        paused = wait_for("the page to stand still", lambda: self.steady_page(client, pages))
        time.sleep(0.3)
        self.assertEqual(shown_page(screenshot(), client, pages), paused, "paused, the page stays")
        keys("alt+t")
        self.wait_for_page(client, pages, paused - 1 if paused > 1 else len(pages), "after Alt+T (Step backwards)")

        # Open: a file chooser with the viewer's filters, in order; the larger movie
        # opens at page 2 and the window fits it.
        click(menu_item(frame, "Open..."))
        chooser = program.window("file chooser", "Open a File")
        combo = wait_for("the filter list", lambda: find(chooser, "combo box"))
        self.assertEqual([item.name for item in find_all(combo, "menu item")], OPEN_FILTERS)
        self.assertEqual(combo.name, "All images", "the first filter is chosen")
        screenshot(os.path.join(ARGS.screenshots, "movie-3-open-dialog.png"))
        choose_file(chooser, "Open a File", self.large, "Open")
        program.gone(chooser)
        large = movie_pages(self.large)
        client = wait_for("the window fitted to 640 x 480", lambda: (c := self.client(frame))[2:] == (643, 480) and c)
        self.wait_for_page(client, large, 2, "of the opened movie")
        shot = screenshot(os.path.join(ARGS.screenshots, "movie-4-opened.png"))
        self.assertTrue(shot.crop(client[0] + 640, client[1], 3, 480).same(white(3, 480)), "the white strip")
        self.wait_for_states(frame, STOPPED, "Open")

        # Save the shown page as "saved.bmp": the name's extension makes it a BMP, at the
        # page's own depth, 8 bits, which the dialog opens with.
        click(menu_item(frame, "Save..."))
        saver = program.window("file chooser", "Save As")
        choose_file(saver, "Save As", "saved.bmp", "Save")
        program.gone(saver)
        saved = os.path.join(self.work, "saved.bmp")
        wait_for("the saved file", lambda: os.path.exists(saved) and os.path.getsize(saved) > 640 * 480)
        self.assertTrue(movie_pages(saved)[0].same(large[1]), "the saved page is the shown page")

        # A file that is no image: the error box saying why, its text drawn, OK closes
        # it; the movie shown before stays, as the title says.
        click(menu_item(frame, "Open..."))
        chooser = program.window("file chooser", "Open a File")
        choose_file(chooser, "Open a File", self.notes, "Open")
        box = program.window("alert", "ERROR")
        label = wait_for("the box's text", lambda: find(box, "label"))
        self.assertEqual(label.name, "Cannot process file (DLL missing?)\n"
                                     "notes.dcx: not a DCX, PCX, TIFF, PNG, GIF, BMP or JPEG file")
        shot = screenshot(os.path.join(ARGS.screenshots, "movie-5-error-box.png"))
        x, y, w, h = extents(label)
        ink = {shot.pixel(x + i, y + j) for i in range(w) for j in range(h)}
        self.assertGreater(len(ink), 2, "the text is drawn")
        click(find(box, "push button", "OK"))
        program.gone(box)
        self.assertEqual(menu_states(frame), STOPPED, "a failed open leaves the menu")
        self.assertEqual(frame.name, "large.dcx - page 2 of 2 - HALVEX Movie Viewer 3.20")
        self.assertEqual(shown_page(screenshot(), client, large), 2, "and the page")

        self.exit_by_menu(program, frame)


if __name__ == "__main__":
    desktop.main("--movie", "--example", "--screenshots")
