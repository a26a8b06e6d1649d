"""The viewer's dialogs on the desktop: every file chooser and message box
dismissed with Escape and with the close box (the WM_DELETE_WINDOW a window
manager sends), each leaving the viewer as it was and GLib without a warning;
the choosers dismissed again and again at every moment after their files show;
and what the save dialog opens with, how its format follows the name, and the
question before a file is replaced."""
import os
import shutil
import tempfile
import time
import unittest

import desktop
from PIL import Image

from desktop import (Program, VirtualDisplay, choose_file, click, close_box, find, find_all, focus_window, keys,
                     menu_item, menu_states, wait_for)
from fit_test import write_dcx

TITLE = desktop.VIEWER_TITLE
STOPPED = "EEEEEGGGGGEE"

ARGS = None


def shows_its_files(chooser, name="notes.dcx"):
    """Waits, as a person would, for the chooser to show the folder's files: GTK 3.24
    complains (gtk_tree_view_get_selection: assertion ...) when a chooser goes before
    its folder has loaded, its own file list's callback outliving it."""
    wait_for("the folder's files", lambda: find(chooser, "table cell", name))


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
        return program, program.window("frame", desktop.is_viewer_title)

    def exit_quietly(self, program, frame):
        click(menu_item(frame, "Exit"))
        status = program.exit_status()
        output = program.output()
        self.assertEqual(status, 0, output)
        for marker in ("-CRITICAL", "-WARNING"):
            self.assertNotIn(marker, output)

    def test_choosers_dismissed_at_any_moment_leave_glib_quiet(self):
        # GTK's file chooser queues work for 150 ms after its name changes, and an
        # accessibility client that has read its file list (as a screen reader does,
        # and as these tests do) keeps the list alive after the chooser is destroyed:
        # a chooser dismissed meanwhile must still go without a warning. Escape is
        # pressed from 0 to 200 ms after the files show, in Open and Save in turn.
        cycles = int(os.environ.get("MOVIE_DESKTOP_DISMISSALS", "40"))
        movie = os.path.join(self.work, "movie.dcx")
        shutil.copy(ARGS.example, movie)
        program, frame = self.start(movie)
        wait_for("the movie opened", lambda: menu_states(frame) == STOPPED)
        for cycle in range(cycles):
            item, title = (("Open...", "Open a File"), ("Save...", "Save As"))[cycle % 2]
            click(menu_item(frame, item))
            chooser = program.window("file chooser", title)
            shows_its_files(chooser, "movie.dcx")
            time.sleep((cycle * 67 % 201) / 1000)
            press_escape(title)
            program.gone(chooser)
        self.exit_quietly(program, frame)

    def test_escape_and_the_close_box_cancel_every_dialog(self):
        notes = os.path.join(self.work, "notes.dcx")
        with open(notes, "w") as text:
            text.write("not an image\n")
        # The dialogs start in the movie's folder, with the notes.
        movie = os.path.join(self.work, "movie.dcx")
        shutil.copy(ARGS.example, movie)
        program, frame = self.start(movie)
        wait_for("the movie opened", lambda: menu_states(frame) == STOPPED)
        for dismiss in (press_escape, close_box):
            for item, title in (("Open...", "Open a File"), ("Save...", "Save As"),
                                ("Split to Files", "Specify Base Name")):
                with self.subTest(dialog=title, dismissed_by=dismiss.__name__):
                    click(menu_item(frame, item))
                    chooser = program.window("file chooser", title)
                    shows_its_files(chooser)
                    dismiss(title)
                    program.gone(chooser)
                    self.assertEqual(menu_states(frame), STOPPED, "a cancelled dialog changes nothing")
        # A failed open leaves the movie as it was.
        for dismiss in (press_escape, close_box):
            with self.subTest(dialog="the error box", dismissed_by=dismiss.__name__):
                click(menu_item(frame, "Open..."))
                chooser = program.window("file chooser", "Open a File")
                choose_file(chooser, "Open a File", notes, "Open")
                box = program.window("alert", "ERROR")
                dismiss("ERROR")
                program.gone(box)
        self.assertEqual(menu_states(frame), STOPPED)
        self.assertEqual(sorted(os.listdir(self.work)), ["movie.dcx", "notes.dcx"], "nothing written")
        self.exit_quietly(program, frame)


    def test_save_dialog_opens_with_the_pages_own_format_and_asks_before_replacing(self):
        fax = os.path.join(self.work, "fax.dcx")
        write_dcx(fax, [Image.new("1", (200, 100), 1)] * 2)
        program, frame = self.start(fax)
        wait_for("the movie opened", lambda: menu_states(frame) == STOPPED)

        def open_saver():
            click(menu_item(frame, "Save..."))
            saver = program.window("file chooser", "Save As")
            shows_its_files(saver, "fax.dcx")
            return saver

        def name_field(chooser):
            return wait_for("the name field", lambda: find_all(chooser, "text")[0].queryText().getText(0, -1))

        def choose_jpeg(chooser):
            formats = wait_for("the format list", lambda: [c for c in find_all(chooser, "combo box")
                                                           if c.name.startswith("PCX")][0])
            names = [item.name for item in find_all(formats, "menu item")]
            formats.querySelection().selectChild(names.index("JPEG JFIF"))
            wait_for("the name of a JPEG file", lambda: name_field(chooser) == "fax.jpg")

        # A 1-bit fax page: the movie's name as a PCX file, 1 bit, libjpeg's quality.
        saver = open_saver()
        self.assertEqual(name_field(saver), "fax.pcx")
        # The format and the file type listed, in step.
        self.assertEqual(sorted(c.name for c in find_all(saver, "combo box") if c.name),
                         ["1", "New file", "PCX (DCX for a .dcx name)", "PCX (DCX for a .dcx name)"])
        self.assertEqual(sorted(b.queryValue().currentValue for b in find_all(saver, "spin button")), [1, 27],
                         "the page (1) and the quality")
        choose_jpeg(saver)
        desktop.screenshot(os.path.join(ARGS.screenshots, "dialogs-save-as-jpeg.png"))
        click(find(saver, "push button", "Save"))
        program.gone(saver)
        saved = os.path.join(self.work, "fax.jpg")
        wait_for("the JPEG file", lambda: os.path.exists(saved) and open(saved, "rb").read(2) == b"\xff\xd8")
        written = open(saved, "rb").read()

        # The same name again: the question; No (Escape, then the close box) brings the
        # chooser back, which is then cancelled; the file stays as it was.
        for dismiss in (press_escape, close_box):
            with self.subTest(question_dismissed_by=dismiss.__name__):
                saver = open_saver()
                choose_jpeg(saver)
                click(find(saver, "push button", "Save"))
                question = program.window("alert", "Save As")
                self.assertEqual(find(question, "label").name, "fax.jpg already exists.\nDo you want to replace it?")
                desktop.screenshot(os.path.join(ARGS.screenshots, "dialogs-replace-question.png"))
                dismiss("Save As")
                program.gone(question)
                saver = program.window("file chooser", "Save As")
                shows_its_files(saver, "fax.jpg")  # the JPEG files listed, as JPEG is chosen
                self.assertEqual(name_field(saver), "fax.jpg", "the dialog comes back as it was left")
                press_escape("Save As")
                program.gone(saver)
        self.assertEqual(open(saved, "rb").read(), written)
        self.exit_quietly(program, frame)


if __name__ == "__main__":
    desktop.main("--movie", "--screenshots", "--example")
