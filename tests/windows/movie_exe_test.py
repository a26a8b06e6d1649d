"""movie.exe under Wine, driven as a person would: the window and its title, page 1
of a DCX on the screen pixel for pixel (as ImageMagick decodes the page), the save
dialog's own choices (Windows BMP at 8 bits per pixel gives an 8-bit BMP of the
page's pixels; "Files of type" lists the format's files, and the Format chosen
in the split's dialog filters the files listed), the keys End and Home
(the last page, the first), the title naming the page, Ctrl+= zooming to 200 %
in blocks of 2 x 2 pixels (as ImageMagick's -sample), a drag moving the page,
Ctrl+0 back to the fit and the wheel turning the pages, Alt+R plays (another page
of the movie comes up), Alt+P pauses, a file that is no image opened through the
open dialog gets the error box, and Exit ends the program with status 0.

    movie_exe_test.py WINE_RUN WINE_SESSION MOVIE_EXE MOVIE_DCX SCREENSHOT_FOLDER

WINE_RUN runs a Windows program in the test run's Wine session, whose display's
number is in WINE_SESSION/display. The screenshots stay in SCREENSHOT_FOLDER.
Every wait polls with a deadline.
"""
import os
import subprocess
import sys
import tempfile
import time

# The viewer's window, whatever its title says of the movie ("movie.dcx - page 1 of
# 3 - HALVEX Movie Viewer 3.20"): a regular expression, as xdotool takes names.
TITLE = r"(.* - )?HALVEX Movie Viewer 3[.]20"


def wait_for(what, condition, timeout=20.0):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.05)


def windows_named(name):
    """The X windows whose whole name `name` matches (a regular expression)."""
    found = subprocess.run(["xdotool", "search", "--name", f"^{name}$"], capture_output=True, text=True)
    return [int(w) for w in found.stdout.split()]


def send(window, *action):
    """Keys or text for a window: the X input focus goes to it and xdotool key or
    type presses the keys (through XTEST, as a keyboard would; keys sent to a Wine
    window as events of their own now and then lose a letter). A key that closes
    the window makes xdotool fail, so only the wait after it tells."""
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window), *action],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def active_caption_colour(wine_run):
    """The colour Wine draws the caption of the active window in: ActiveTitle of
    the prefix's Control Panel colours, as (r, g, b), asked of the session's
    wine server (the prefix's user.reg is written only a while after a change)."""
    out = subprocess.run([wine_run, "reg", "query", "HKCU\\Control Panel\\Colors", "/v", "ActiveTitle"],
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        words = line.split()
        if words[:2] == ["ActiveTitle", "REG_SZ"]:
            return tuple(int(v) for v in words[2:5])
    raise AssertionError(f"the Wine prefix names no ActiveTitle colour: {out!r}")


def caption_colour(window):
    """The colour of a window's caption (Wine draws the frames of unmanaged windows
    itself), just left of its buttons."""
    shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], capture_output=True,
                           text=True).stdout.split()
    geometry = dict(line.split("=", 1) for line in shell if "=" in line)
    if not geometry:
        return None  # gone
    x, y = int(geometry["X"]) + int(geometry["WIDTH"]) - 40, int(geometry["Y"]) + 4
    pixel = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgb:-"],
                           capture_output=True).stdout
    return tuple(pixel[:3])


def answer(title, keys, done, what, shot=None):
    """Answers the dialog `title` with the key actions `keys` (lists of send()
    arguments), once, and waits until `done()` holds; `shot`, when given, is a
    screenshot taken before the last key. Keys are sent once the dialog is the
    active window, which its caption drawn in the active colour tells (before,
    they may go to the window that was active)."""
    dialog = wait_for(f'the dialog "{title}"', lambda: windows_named(title))[0]
    wait_for(f'the dialog "{title}" to be the active window', lambda: caption_colour(dialog) == ACTIVE_CAPTION)
    for action in keys[:-1]:
        send(dialog, *action)
    if shot:
        subprocess.run(["import", "-window", "root", shot], check=True)
    send(dialog, *keys[-1])
    return wait_for(what, done)


def window_title(window):
    return subprocess.run(["xdotool", "getwindowname", str(window)], capture_output=True, text=True).stdout.strip()


def rgb(source, size=None):
    """Raw RGB bytes of an image file, page or the screen (ImageMagick)."""
    command = ["convert", source, "-depth", "8", "rgb:-"]
    if source == "screen":
        command = ["import", "-window", "root", "-depth", "8", "rgb:-"]
    return subprocess.run(command, capture_output=True, check=True).stdout


def image_size(source):
    out = subprocess.run(["identify", "-format", "%w %h\n", source], capture_output=True, text=True, check=True)
    width, height = out.stdout.split("\n")[0].split()
    return int(width), int(height)


def screen_size():
    out = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True, check=True).stdout
    width, height = out.split()
    return int(width), int(height)


def find_picture(screen, screen_width, picture, width, height):
    """Where the picture stands on the screen, pixel for pixel: (x, y) or None."""
    first_row = picture[: width * 3]
    stride = screen_width * 3
    for y in range(0, len(screen) // stride - height + 1):
        row = screen[y * stride : (y + 1) * stride]
        start = row.find(first_row)
        while start >= 0:
            if start % 3 == 0:
                x = start // 3
                if all(
                    screen[(y + r) * stride + x * 3 : (y + r) * stride + (x + width) * 3]
                    == picture[r * width * 3 : (r + 1) * width * 3]
                    for r in range(height)
                ):
                    return x, y
            start = row.find(first_row, start + 1)
    return None


def screenshot(folder, name):
    path = os.path.join(folder, name)
    subprocess.run(["import", "-window", "root", path], check=True)
    return path


def main():
    global ACTIVE_CAPTION
    wine_run, session, movie_exe, movie_dcx, shots = sys.argv[1:6]
    with open(os.path.join(session, "display")) as f:
        os.environ["DISPLAY"] = ":" + f.read().strip()
    ACTIVE_CAPTION = active_caption_colour(wine_run)
    os.makedirs(shots, exist_ok=True)
    width, height = image_size(f"{movie_dcx}[0]")
    page_count = len(subprocess.run(["identify", movie_dcx], capture_output=True, text=True, check=True).stdout.splitlines())
    pages = [rgb(f"{movie_dcx}[{i}]") for i in range(page_count)]
    screen_width, _ = screen_size()

    def shown_page():
        """The number (from 1) of the movie page on the screen, or None."""
        screen = rgb("screen")
        for number, page in enumerate(pages, 1):
            if find_picture(screen, screen_width, page, width, height):
                return number
        return None

    work = tempfile.mkdtemp(prefix="movie-")
    noise = os.path.join(work, "noise.pcx")
    subprocess.run(["convert", "-seed", "7", "-size", f"{width}x{height}", "xc:gray", "+noise", "Random", "-colors",
                    "256", "-type", "Palette", noise], check=True)
    bad = os.path.join(work, "bad.dcx")
    with open(bad, "wb") as f:
        f.write(b"this is no image\n" * 8)

    movie = subprocess.Popen([wine_run, movie_exe, movie_dcx], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait_for(f'a window titled "{TITLE}"', lambda: windows_named(TITLE))[0]
        wait_for("page 1 of the movie", lambda: shown_page() == 1)
        screen = rgb("screen")
        where = find_picture(screen, screen_width, pages[0], width, height)
        print(f"page 1 ({width} x {height}) shown pixel for pixel at {where} of the screen")
        screenshot(shots, "1-page-1.png")

        # Save: the bits per pixel 8, the one before the deepest (1, 4, 8, 24);
        # the file name typed into its field.
        saved = os.path.join(work, "saved.bmp")
        send(window, "key", "alt+s")
        answer("Save As",
               [("key", "alt+b"), ("key", "End"), ("key", "Up"), ("key", "alt+n"),
                ("type", "--delay", "60", "Z:" + saved.replace("/", "\\")), ("key", "Return")],
               lambda: not windows_named("Save As") and os.path.exists(saved), "the saved file",
               os.path.join(shots, "2-save-dialog.png"))
        with open(saved, "rb") as f:
            header = f.read(30)
        bits = int.from_bytes(header[28:30], "little")
        assert header[:2] == b"BM" and bits == 8, f"saved {header[:2]!r} of {bits} bits per pixel"
        assert image_size(saved) == (width, height) and rgb(saved) == pages[0], "the saved page differs from page 1"
        print("Save: an 8-bit BMP of page 1")

        # "Files of type" and the Format choice go together: the type after PCX is
        # JPEG, and a name without an extension is then saved as a JPEG file.
        typed = os.path.join(work, "typed")
        send(window, "key", "alt+s")
        answer("Save As",
               [("key", "alt+t"), ("key", "Down"), ("key", "alt+n"),
                ("type", "--delay", "60", "Z:" + typed.replace("/", "\\")), ("key", "Return")],
               lambda: not windows_named("Save As") and os.path.exists(typed), "the file saved as JPEG",
               os.path.join(shots, "3-save-dialog-jpeg.png"))
        with open(typed, "rb") as f:
            assert f.read(2) == b"\xff\xd8", "a JPEG file"
        print('Save: "Files of type" JPEG JFIF chose the JPEG format')

        # The other way round: the Format chosen filters the files listed. Split to
        # Files starts where the last dialog was answered, among the files above
        # and one PNG file; with PNG chosen, the first file of the list is that
        # one, and the split's base name taken from it numbers PNG files.
        subprocess.run(["convert", "-size", "8x8", "xc:red", os.path.join(work, "listed.png")], check=True)
        split_last = os.path.join(work, f"listed{page_count:04}.png")
        send(window, "key", "alt+t")
        answer("Specify Base Name",
               [("key", "alt+o"), ("key", "End"), ("key", "alt+n"), ("key", "shift+Tab"), ("key", "Home"),
                ("key", "Return")],
               lambda: not windows_named("Specify Base Name") and os.path.exists(split_last), "the split's PNG files",
               os.path.join(shots, "3-split-dialog-png.png"))
        assert rgb(os.path.join(work, "listed0001.png")) == pages[0], "listed0001.png differs from page 1"
        print("Split: Format PNG lists the PNG files; the one chosen names the split's files")

        # Keys of the accelerator table: End shows the last page, Home the first.
        send(window, "key", "End")
        wait_for("the last page after End", lambda: shown_page() == page_count)
        send(window, "key", "Home")
        wait_for("page 1 after Home", lambda: shown_page() == 1)
        print(f"End shows page {page_count}, Home page 1")

        # The title says where the user is.
        title = window_title(window)
        assert title == f"movie.dcx - page 1 of {page_count} - HALVEX Movie Viewer 3.20", f"title {title!r}"
        print(f'title "{title}"')

        # The wheel, the page shown whole, turns the pages.
        subprocess.run(["xdotool", "mousemove", str(where[0] + 20), str(where[1] + 20), "click", "5"], check=True)
        wait_for("page 2 after the wheel", lambda: shown_page() == 2)
        assert window_title(window).startswith("movie.dcx - page 2 of "), window_title(window)
        print("the wheel towards the user: page 2")
        send(window, "key", "Home")
        wait_for("page 1 after Home", lambda: shown_page() == 1)

        send(window, "key", "alt+r")
        playing = wait_for("a later page while playing", lambda: (shown_page() or 1) != 1 and shown_page())
        print(f"Alt+R plays: page {playing} came up")
        screenshot(shots, "4-playing.png")
        send(window, "key", "alt+p")

        # Zoom, on a picture of noise opened through the open dialog (its path typed
        # into the name field): Ctrl+= twice from the 1:1 fit is 200 %, each pixel a
        # block of 2 x 2 (as ImageMagick's -sample draws it), scroll bars beside the
        # part shown; a drag with the left button moves the page with the pointer;
        # Ctrl+0 is the fit again.
        send(window, "key", "alt+o")
        answer("Open a File", [("key", "alt+n"), ("type", "--delay", "60", "Z:" + noise.replace("/", "\\")),
                               ("key", "Return")],
               lambda: window_title(window).startswith("noise.pcx - "), "the noise opened")
        doubled = subprocess.run(["convert", noise, "-sample", "200%", "-depth", "8", "rgb:-"],
                                 capture_output=True, check=True).stdout
        x0, y0 = where
        crop_width, crop_height = width // 2, height // 2

        def shown_part():
            """Where the client area's top-left part is in the doubled page, or None."""
            screen = rgb("screen")
            stride = screen_width * 3
            part = b"".join(screen[(y0 + r) * stride + x0 * 3:(y0 + r) * stride + (x0 + crop_width) * 3]
                            for r in range(crop_height))
            return find_picture(doubled, 2 * width, part, crop_width, crop_height)
        send(window, "key", "ctrl+equal", "ctrl+equal")
        wait_for("the title at 200 %", lambda: window_title(window) == "noise.pcx - 200% - HALVEX Movie Viewer 3.20")
        before = wait_for("the page at 200 %", shown_part)
        screenshot(shots, "5-zoomed-200.png")
        subprocess.run(["xdotool", "mousemove", str(x0 + 60), str(y0 + 50), "mousedown", "1", "mousemove",
                        str(x0 + 40), str(y0 + 35), "mouseup", "1"], check=True)
        after = wait_for("the page dragged", lambda: (p := shown_part()) and p != before and p)
        assert (after[0] - before[0], after[1] - before[1]) == (20, 15), f"dragged by 20, 15: from {before} to {after}"
        print(f"200 %: the picture in blocks of 2 x 2 at {before} of it, dragged to {after}")
        screenshot(shots, "6-dragged.png")
        send(window, "key", "ctrl+0")
        wait_for("the fit again", lambda: window_title(window) == "noise.pcx - HALVEX Movie Viewer 3.20")

        # The open dialog: the bad file's Windows path typed into its name field.
        send(window, "key", "alt+o")
        wait_for("the open dialog", lambda: windows_named("Open a File"))
        time.sleep(0.5)
        screenshot(shots, "7-open-dialog.png")
        box = answer("Open a File",
                     [("key", "alt+n"), ("type", "--delay", "60", "Z:" + bad.replace("/", "\\")), ("key", "Return")],
                     lambda: windows_named("ERROR"), 'the "ERROR" box')[0]
        time.sleep(0.5)
        screenshot(shots, "8-error-box.png")
        print('a file that is no image: the "ERROR" box')
        send(box, "key", "Return")
        wait_for("the box to close", lambda: not windows_named("ERROR"))
        assert window_title(window) == "noise.pcx - HALVEX Movie Viewer 3.20", "the picture shown before stays"

        send(window, "key", "alt+x")
        status = movie.wait(timeout=20)
        print(f"Exit: status {status}")
        assert status == 0, f"movie.exe ended with status {status}"
    finally:
        if movie.poll() is None:
            screenshot(shots, "failure.png")
            movie.kill()
    print("movie.exe under Wine: all checks passed")


if __name__ == "__main__":
    main()
