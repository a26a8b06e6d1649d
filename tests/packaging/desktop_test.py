"""What the desktop learns of movie from its installed files, checked with the
desktop's own tools: the desktop entry passes desktop-file-validate; GIO, with
our MIME package added to the system's MIME data, gives every file the toolkit
reads (the readable files of tests/toolkit/files/table.csv) a type that the
entry's MimeType offers movie for, and tells a DCX file by its content alone;
the theme's icons are drawn at each size (decoded by Pillow), none of them a
smaller one enlarged; the Windows icon file holds the same pictures.

    desktop_test.py SOURCE_ROOT ICON_FOLDER MOVIE_ICON_TOOL
"""
import configparser
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE, ICONS, MOVIE_ICON = sys.argv[1:4]
DESKTOP_FOLDER = os.path.join(SOURCE, "viewer", "desktop")
THEME_SIZES = (16, 32, 48, 64, 128, 256)
WINDOWS_SIZES = (16, 32, 48, 256)

# GIO reads the MIME data of XDG_DATA_DIRS once, at its first use: ours goes first.
mime_root = tempfile.mkdtemp(prefix="movie-mime-")
os.makedirs(os.path.join(mime_root, "mime", "packages"))
shutil.copy(os.path.join(DESKTOP_FOLDER, "halvex-movie.xml"), os.path.join(mime_root, "mime", "packages"))
subprocess.run(["update-mime-database", os.path.join(mime_root, "mime")], check=True)
os.environ["XDG_DATA_DIRS"] = mime_root + ":/usr/share"

import gi  # noqa: E402

gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402
from PIL import Image  # noqa: E402


def entry():
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(os.path.join(DESKTOP_FOLDER, "halvex-movie.desktop"))
    return parser["Desktop Entry"]


def offered(content_type):
    return any(Gio.content_type_is_a(content_type, m) for m in entry()["MimeType"].split(";") if m)


def readable_files():
    """One readable file of each extension in the toolkit's table of files."""
    files = {}
    with open(os.path.join(SOURCE, "tests", "toolkit", "files", "table.csv")) as table:
        for row in csv.DictReader(table):
            extension = os.path.splitext(row["file"])[1].lower()
            if row["result"] == "1" and extension:
                files.setdefault(extension, os.path.join(SOURCE, row["file"]))
    return files


def rgba(path_or_image):
    image = path_or_image if isinstance(path_or_image, Image.Image) else Image.open(path_or_image)
    return image.convert("RGBA")


class DesktopEntry(unittest.TestCase):
    def test_validates(self):
        run = subprocess.run(["desktop-file-validate", os.path.join(DESKTOP_FOLDER, "halvex-movie.desktop")],
                             capture_output=True, text=True)
        self.assertEqual((run.returncode, run.stdout + run.stderr), (0, ""))

    def test_every_readable_format_is_offered(self):
        files = readable_files()
        self.assertTrue({".dcx", ".pcx", ".bmp", ".jpg"} <= set(files), files)
        for extension, path in files.items():
            with open(path, "rb") as f:
                data = f.read(4096)
            by_name, _ = Gio.content_type_guess(path, data)
            by_content, _ = Gio.content_type_guess(None, data)
            with self.subTest(path=path, by_name=by_name, by_content=by_content):
                self.assertTrue(offered(by_name))
                if extension == ".dcx":
                    self.assertEqual(by_content, "image/x-dcx")

    def test_types_outside_the_toolkit_are_not_offered(self):
        for content_type in ("image/svg+xml", "image/webp", "application/pdf", "text/plain"):
            self.assertFalse(offered(content_type), content_type)


class Icons(unittest.TestCase):
    def test_theme_sizes_are_drawn_not_enlarged(self):
        pictures = {}
        for size in THEME_SIZES:
            path = os.path.join(ICONS, str(size), "halvex-movie.png")
            picture = rgba(path)
            self.assertEqual(picture.size, (size, size), path)
            # Film, holes and lit frames all show, the corners stay transparent.
            colours = {p for p in picture.getdata() if p[3] == 255}
            self.assertGreater(len(colours), 2, path)
            self.assertEqual(picture.getpixel((0, 0))[3], 0, path)
            pictures[size] = picture
        for small in THEME_SIZES:
            for large in THEME_SIZES:
                if large > small and large % small == 0:
                    enlarged = pictures[small].resize((large, large), Image.NEAREST)
                    with self.subTest(small=small, large=large):
                        self.assertNotEqual(list(enlarged.getdata()), list(pictures[large].getdata()))
        # From 64 pixels on, edges are smoothed: some pixels are partly covered.
        for size in (64, 128, 256):
            alphas = {p[3] for p in pictures[size].getdata()}
            self.assertTrue(alphas - {0, 255}, size)

    def test_windows_icon_holds_the_same_pictures(self):
        with tempfile.TemporaryDirectory() as folder:
            ico = os.path.join(folder, "movie.ico")
            subprocess.run([MOVIE_ICON, "ico", ico, *map(str, WINDOWS_SIZES)], check=True)
            icon = Image.open(ico)
            self.assertEqual(sorted(icon.ico.sizes()), [(s, s) for s in WINDOWS_SIZES])
            for size in WINDOWS_SIZES:
                with self.subTest(size=size):
                    frame = rgba(icon.ico.getimage((size, size)))
                    theme = rgba(os.path.join(ICONS, str(size), "halvex-movie.png"))
                    self.assertEqual(list(frame.getdata()), list(theme.getdata()))


if __name__ == "__main__":
    try:
        unittest.main(argv=sys.argv[:1], verbosity=2)
    finally:
        shutil.rmtree(mime_root)
