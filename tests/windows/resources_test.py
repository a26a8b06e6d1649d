"""The Windows programs' own resources, read back with pefile (a reader of
Windows executables of its own), and what their manifest changes under Wine:
  - movie.exe and ostrel.exe carry the version information of the project's
    version, and a manifest asking for per-monitor DPI awareness (v2), Common
    Controls 6, the UTF-8 code page and the supportedOS entries of Windows 7 to 11;
  - movie.exe carries the film strip icon at 16, 32, 48 and 256 pixels, the same
    pictures as movie-icon draws for the desktop (decoded by Pillow);
  - with the UTF-8 code page, paths in Cyrillic, Chinese and with an emoji open and
    save: ostrel.exe converts a model of such a name into outputs of that name
    (the bytes of an ASCII-named run, time stamps aside), and movie.exe shows
    page 1 of a movie in such a folder, given on its command line, and saves it
    through its save dialog under a name typed in those scripts.

    resources_test.py WINE_RUN WINE_SESSION MOVIE_EXE OSTREL_EXE VERSION MODEL MOVIE_DCX SCREENSHOT_FOLDER
"""
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import pefile
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import movie_exe_test  # noqa: E402
from movie_exe_test import answer, find_picture, image_size, rgb, screen_size, screenshot, send, wait_for, window_title, windows_named  # noqa: E402

WINE_RUN, SESSION, MOVIE_EXE, OSTREL_EXE, VERSION, MODEL, MOVIE_DCX, SHOTS = sys.argv[1:9]
NAMES = ("модель", "模型", "film 🎬")
# The viewer's title while a movie of ten pages is open (windows_named takes a pattern).
SHOWING = r".* - page [0-9]+ of 10 - HALVEX Movie Viewer 3\.20"
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
WINDOWS_7 = "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"


def resources(pe, type_id):
    """The data of every resource of a type, by name or number."""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != type_id:
            continue
        for entry in kind.directory.entries:
            language = entry.directory.entries[0].data.struct
            found[str(entry.name) if entry.name else entry.id] = pe.get_data(language.OffsetToData, language.Size)
    return found


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Resources(unittest.TestCase):
    def test_version_information(self):
        major, minor = (int(p) for p in VERSION.split(".")[:2])
        for exe, description in ((MOVIE_EXE, "HALVEX Movie Viewer"), (OSTREL_EXE, "OSTREL")):
            pe = pefile.PE(exe)
            strings = {k.decode(): v.decode() for info in pe.FileInfo[0] if info.Key == b"StringFileInfo"
                       for table in info.StringTable for k, v in table.entries.items()}
            with self.subTest(exe=exe):
                self.assertEqual(strings["ProductName"], "HALVEX tools")
                self.assertEqual(strings["ProductVersion"], VERSION)
                self.assertEqual(strings["FileVersion"], VERSION)
                self.assertTrue(strings["FileDescription"].startswith(description), strings)
                self.assertEqual(strings["OriginalFilename"], os.path.basename(exe))
                fixed = pe.VS_FIXEDFILEINFO[0]
                self.assertEqual((fixed.ProductVersionMS, fixed.FileVersionMS), ((major << 16) | minor,) * 2)

    def test_manifest(self):
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
              "c": "urn:schemas-microsoft-com:compatibility.v1",
              "s2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
              "s2019": "http://schemas.microsoft.com/SMI/2019/WindowsSettings"}
        for exe in (MOVIE_EXE, OSTREL_EXE):
            manifests = resources(pefile.PE(exe), pefile.RESOURCE_TYPE["RT_MANIFEST"])
            with self.subTest(exe=exe):
                self.assertEqual(list(manifests), [1])  # the one Windows reads when it starts the program
                root = ElementTree.fromstring(manifests[1])
                settings = ".//v3:application/v3:windowsSettings/"
                self.assertEqual(root.find(settings + "s2016:dpiAwareness", ns).text, "PerMonitorV2")
                self.assertEqual(root.find(settings + "s2019:activeCodePage", ns).text, "UTF-8")
                controls = [a.attrib for a in root.findall(".//v1:dependentAssembly/v1:assemblyIdentity", ns)]
                self.assertIn(("Microsoft.Windows.Common-Controls", "6.0.0.0"),
                              [(a["name"], a["version"]) for a in controls])
                systems = {s.attrib["Id"] for s in root.findall(".//c:supportedOS", ns)}
                self.assertTrue({WINDOWS_7, WINDOWS_10} <= systems, systems)

    def test_movie_icon(self):
        pe = pefile.PE(MOVIE_EXE)
        groups = resources(pe, pefile.RESOURCE_TYPE["RT_GROUP_ICON"])
        icons = resources(pe, pefile.RESOURCE_TYPE["RT_ICON"])
        self.assertEqual(list(groups), ["MOVIE"])
        group = groups["MOVIE"]
        count = int.from_bytes(group[4:6], "little")
        sizes = []
        for i in range(count):
            entry = group[6 + 14 * i : 20 + 14 * i]
            size = entry[0] or 256
            sizes.append(size)
            image = icons[int.from_bytes(entry[12:14], "little")]
            # Rebuilt as a one-picture icon file, the picture as Pillow decodes it.
            ico = (b"\0\0\1\0\1\0" + entry[:12] + (22).to_bytes(4, "little") + image)
            picture = Image.open(io.BytesIO(ico)).convert("RGBA")
            self.assertEqual(picture.size, (size, size))
            self.assertEqual(picture.getpixel((0, 0))[3], 0, size)  # a transparent corner
            self.assertGreater(len(set(picture.getdata())), 3, size)
        self.assertEqual(sorted(sizes), [16, 32, 48, 256])


def without_time_stamps(text):
    return re.sub(r"(geometry|mesh) built: .*", r"\1 built: <time>", text)


class ScriptsInPaths(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(SESSION, "display")) as f:
            os.environ["DISPLAY"] = ":" + f.read().strip()
        # answer() knows the active window by the caption colour of the session's prefix.
        movie_exe_test.ACTIVE_CAPTION = movie_exe_test.active_caption_colour(WINE_RUN)
        cls.work = tempfile.mkdtemp(prefix="names-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def convert(self, name):
        model = os.path.join(self.work, name + ".wrl")
        shutil.copy(MODEL, model)
        run = subprocess.run([WINE_RUN, OSTREL_EXE, "--no-wait", "-i", windows_path(model)], capture_output=True)
        self.assertEqual(run.returncode, 0, run.stdout[-300:])
        outputs = []
        for extension in (".dovrek", ".nas"):
            with open(os.path.join(self.work, name + extension), encoding="ascii") as f:
                outputs.append(without_time_stamps(f.read()))
        return outputs

    def test_ostrel_reads_and_writes_any_script(self):
        plain = self.convert("plain")
        for name in NAMES:
            with self.subTest(name=name):
                self.assertEqual(self.convert(name), plain)

    def test_movie_opens_and_saves_any_script(self):
        os.makedirs(SHOTS, exist_ok=True)
        folder = os.path.join(self.work, " ".join(NAMES))
        os.makedirs(folder)
        movie = os.path.join(folder, NAMES[0] + " " + NAMES[2] + ".dcx")
        shutil.copy(MOVIE_DCX, movie)
        width, height = image_size(f"{MOVIE_DCX}[0]")
        page = rgb(f"{MOVIE_DCX}[0]")
        screen_width, _ = screen_size()
        viewer = subprocess.Popen([WINE_RUN, MOVIE_EXE, windows_path(movie)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = wait_for("the viewer's window", lambda: windows_named(SHOWING))[0]
            self.assertTrue(window_title(window).startswith(os.path.basename(movie) + " - page "),
                            f"the title names the movie: {window_title(window)!r}")
            wait_for("page 1 of the movie", lambda: find_picture(rgb("screen"), screen_width, page, width, height))
            screenshot(SHOTS, "unicode-path.png")
            # Saved through the save dialog under a name in all three scripts,
            # typed into its name field: an 8-bit BMP of page 1 (Windows BMP at 8
            # bits per pixel, the one before the deepest).
            saved = os.path.join(folder, " ".join(NAMES) + ".bmp")
            send(window, "key", "alt+s")
            answer("Save As", [("key", "alt+b"), ("key", "End"), ("key", "Up"), ("key", "alt+n"),
                               ("type", "--delay", "60", windows_path(saved)), ("key", "Return")],
                   lambda: not windows_named("Save As") and os.path.exists(saved), "the page saved")
            self.assertEqual(rgb(saved), page, "the saved page differs from page 1")
            send(window, "key", "alt+x")
            self.assertEqual(viewer.wait(timeout=20), 0)
        finally:
            if viewer.poll() is None:
                viewer.kill()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
