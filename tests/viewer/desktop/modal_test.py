"""Timer ticks and paints keep reaching the viewer while a message box is open: the
probe plays the bundled movie at 1 ms a page behind a warning box, and screenshots
of the window around the box show the pages changing. OK ends the probe."""
import os
import unittest

import desktop
from desktop import Program, VirtualDisplay, click, extents, find, movie_pages, pages_while_playing, screenshot, wait_for

ARGS = None


class TicksBehindAModalBox(unittest.TestCase):
    def test_pages_change_while_the_box_is_open(self):
        pages = movie_pages(ARGS.example)
        os.makedirs(ARGS.screenshots, exist_ok=True)
        desktop.failure_screenshot = os.path.join(ARGS.screenshots, "modal-failure.png")
        with VirtualDisplay() as display:
            program = Program(display, [ARGS.probe, ARGS.example], cwd=display.home)
            self.addCleanup(program.close)
            frame = program.window("frame", desktop.is_viewer_title)
            box = program.window("alert", "Modal probe")
            self.assertEqual(find(box, "label").name, "Playing behind this box")
            client = wait_for("the window fitted to the page",
                              lambda: (c := extents(find(frame, "drawing area")))[2:] == (pages[0].width + 3, pages[0].height) and c)
            covered = extents(box)

            seen = pages_while_playing(client, pages, exclude=covered)
            self.assertIsNotNone(seen, "every screenshot shows a whole page around the box")
            screenshot(os.path.join(ARGS.screenshots, "modal-box-playing.png"))
            self.assertGreaterEqual(len(set(seen)), 3, f"pages seen behind the box: {seen}")

            click(find(box, "push button", "OK"))
            self.assertEqual(program.exit_status(), 0, "the probe ran at 1 ms and ended")


if __name__ == "__main__":
    desktop.main("--probe", "--example", "--screenshots")
