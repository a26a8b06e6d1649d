"""The viewer's dialogs on the desktop: every file chooser and message box
dismissed with Escape and with the close box (the WM_DELETE_WINDOW a window
manager sends), each leaving the viewer as it was and GLib without a warning."""
import os
import shutil
import tempfile
import unittest

import desktop
from desktop import (Program, VirtualDisplay, choose_file, click, close_box, focus_window, keys, menu_item,
                     menu_states, wait_for)

TITLE = "HALVEX Movie Viewer 3.20"
STOPPED = "EEEEEGGGGGEE"

ARGS = None


def press_escape(title):
    focus_window(title)
    keys("Escape")


class DialogsOnTheDesktop(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="movie-dialogs-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        os.makedirs(ARGS.screenshots, exist_ok=True)
        desktop.failure_screenshot = os.path.join(ARGS.screenshots, "dialogs-failure.png")
        self.display = VirtualDisplay().__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)

    def start(self, *arguments):
        program = Program(self.display, [ARGS.movie, *arguments], cwd=self.work)
        self.addCleanup(program.close)
        return program, program.window("frame", TITLE)

    def exit_quietly(self, program, frame):
        click(menu_item(frame, "Exit"))
        status = program.process.wait(10)
        output = program.output()
        self.assertEqual(status, 0, output)
        for marker in ("-CRITICAL", "-WARNING"):
            self.assertNotIn(marker, output)

    def test_escape_and_the_close_box_cancel_every_dialog(self):
        notes = os.path.join(self.work, "notes.dcx")
        with open(notes, "w") as text:
            text.write("not an image\n")
        program, frame = self.start(ARGS.example)
        wait_for("the movie opened", lambda: menu_states(frame) == STOPPED)
        for dismiss in (press_escape, close_box):
            for item, title in (("Open...", "Open a File"), ("Save...", "Save As"),
                                ("Split to Files", "Specify Base Name")):
                with self.subTest(dialog=title, dismissed_by=dismiss.__name__):
                    click(menu_item(frame, item))
                    chooser = program.window("file chooser", title)
                    dismiss(title)
                    program.gone(chooser)
                    self.assertEqual(menu_states(frame), STOPPED, "a cancelled dialog changes nothing")
        # Last, as the failed open leaves no page.
        for dismiss in (press_escape, close_box):
            with self.subTest(dialog="the error box", dismissed_by=dismiss.__name__):
                click(menu_item(frame, "Open..."))
                chooser = program.window("file chooser", "Open a File")
                choose_file(chooser, "Open a File", notes, "Open")
                box = program.window("alert", "ERROR")
                dismiss("ERROR")
                program.gone(box)
        self.assertEqual(os.listdir(self.work), ["notes.dcx"], "nothing written")
        self.exit_quietly(program, frame)


if __name__ == "__main__":
    desktop.main("--movie", "--screenshots", "--example")
