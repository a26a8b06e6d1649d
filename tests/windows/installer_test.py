"""The setup program under Wine, as a user's script would run it: a silent install
for the current user, then one for all users; each time the files are in place,
Apps & features (Wine's uninstaller) lists the tools, the registry holds the .dcx
association and an "Open with" entry for every format the toolkit reads (the
readable files of tests/toolkit/files/table.csv), and the installed movie.exe,
started as the association says, shows page 1 of a movie kept in a folder with
blanks in its name pixel for pixel; the silent uninstall then leaves no file and
no registry key or value of ours (its own copy in the temporary folder is left to
Windows to remove at the next start, as it schedules).

    installer_test.py WINE64 WINESERVER WINE_SESSION SETUP_EXE MOVIE_EXE MOVIE_DCX SOURCE_ROOT SCREENSHOT_FOLDER

It runs in a Wine prefix of its own (WINE_SESSION/installer-prefix), on the test
run's display, so that the files and keys the other Windows tests make meanwhile
in the session's prefix are not taken for leftovers of the uninstall.

Per-user classes (HKCU\\Software\\Classes) are not part of HKEY_CLASSES_ROOT
under Wine, so for the current user the association's command is run as the shell
would run it; for all users Wine's own `start` opens the movie through it.
"""
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from movie_exe_test import find_picture, image_size, rgb, screen_size, screenshot, send, wait_for, windows_named  # noqa: E402

WINE64, WINESERVER, SESSION, SETUP, MOVIE_EXE, MOVIE_DCX, SOURCE, SHOTS = sys.argv[1:9]
PREFIX = os.path.join(SESSION, "installer-prefix")
os.environ.update(WINEPREFIX=PREFIX, WINESERVER=WINESERVER, WINEDEBUG="-all")
# The viewer's title while the installer test's movie is open (windows_named takes a pattern).
SHOWING = r"the first movie\.dcx - page [0-9]+ of 10 - HALVEX Movie Viewer 3\.20"
PRODUCT = "HALVEX tools"
PROGID = "HALVEX.Movie"
# Wine's menu builder would copy the Start menu entry into this machine's desktop menus.
os.environ["WINEDLLOVERRIDES"] = "winemenubuilder.exe=d"
with open(os.path.join(SESSION, "display")) as f:
    os.environ["DISPLAY"] = ":" + f.read().strip()


def wine(*arguments, check=True):
    return subprocess.run([WINE64, *arguments], capture_output=True, text=True, check=check)


def unix_path(windows_path):
    """The prefix's file for a C:\\ path."""
    assert windows_path[:3].upper() == "C:\\", windows_path
    return os.path.join(PREFIX, "drive_c", *windows_path[3:].split("\\"))


def registry(root):
    """Every key and value line under ROOT\\Software, as `reg export` writes them."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "export.reg")
        wine("reg", "export", root + "\\Software", "Z:" + out.replace("/", "\\"), "/y")
        with open(out, encoding="utf-16") as f:
            text = f.read()
    lines, key = set(), None
    for line in text.replace("\\\n", "").splitlines():
        if line.startswith("["):
            key = line
            lines.add(key)
        elif line.strip() and key:
            lines.add(key + " " + line)
    return lines


def value(key, name=None):
    """A registry value's data (reg query), or None."""
    query = wine("reg", "query", key, *(["/v", name] if name else ["/ve"]), check=False)
    for line in query.stdout.splitlines():
        parts = re.split(r"\s{4}", line.strip(), maxsplit=2)
        if len(parts) == 3 and parts[1].startswith("REG_"):
            return parts[2]
    return None


def command_arguments(command):
    """A registered command line split as Windows splits it (quoted or plain words)."""
    return [quoted or plain for quoted, plain in re.findall(r'"([^"]*)"|(\S+)', command)]


def files():
    found = set()
    for folder, _, names in os.walk(os.path.join(PREFIX, "drive_c")):
        found.update(os.path.join(folder, n) for n in names)
    return found


def readable_extensions():
    with open(os.path.join(SOURCE, "tests", "toolkit", "files", "table.csv")) as table:
        return sorted({os.path.splitext(r["file"])[1].lower() for r in csv.DictReader(table)
                       if r["result"] == "1" and os.path.splitext(r["file"])[1]})


OURS = re.compile(r"halvex|movie\.exe|OpenWithProgids|\\Classes\\\.(dcx|pcx|bmp|jpe?g|jpe|jfif|tiff?|png|gif)\]|"
                  r"\\Classes\\Applications\]|\\Software\\Classes\]|\\CurrentVersion\\Uninstall\]", re.I)


def pending_removals():
    """The files Windows is to remove at its next start."""
    data = value(r"HKLM\System\CurrentControlSet\Control\Session Manager", "PendingFileRenameOperations") or ""
    return {unix_path(p[4:] if p.startswith("\\??\\") else p) for p in data.split("\\0") if p.startswith(("\\??\\C:", "C:"))}


def shows_page_one(page, width, height, shot):
    screen_width, _ = screen_size()
    window = wait_for("the viewer's window", lambda: windows_named(SHOWING))[0]
    where = wait_for("page 1 of the movie", lambda: find_picture(rgb("screen"), screen_width, page, width, height))
    screenshot(SHOTS, shot)
    return window, where


def try_mode(mode, root, movie_file):
    setup_file = "C:\\setup " + mode + ".exe"  # run from a path with a blank too
    with open(SETUP, "rb") as source, open(unix_path(setup_file), "wb") as copy:
        copy.write(source.read())
    before_registry = {r: registry(r) for r in ("HKCU", "HKLM")}
    before_files = files()

    arguments = ["/S"] + (["/AllUsers"] if mode == "all-users" else [])
    assert wine(setup_file, *arguments).returncode == 0
    uninstall_key = root + r"\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + PRODUCT
    folder = value(uninstall_key, "InstallLocation")
    assert folder, f"{mode}: no InstallLocation under {uninstall_key}"
    installed = unix_path(folder)
    for name in ("movie.exe", "ostrel.exe", "README.md", "uninstall.exe"):
        assert os.path.isfile(os.path.join(installed, name)), f"{mode}: {name} missing in {folder}"
    with open(MOVIE_EXE, "rb") as built, open(os.path.join(installed, "movie.exe"), "rb") as copy:
        assert built.read() == copy.read(), f"{mode}: the installed movie.exe is not the built one"
    assert value(uninstall_key, "DisplayVersion") == "3.20"
    assert PRODUCT in wine("uninstaller", "--list").stdout, f"{mode}: Apps & features does not list {PRODUCT}"
    start_menu = [f for f in files() - before_files if f.endswith("HALVEX Movie Viewer.lnk")]
    assert len(start_menu) == 1, f"{mode}: Start menu entries {start_menu}"
    print(f"{mode}: installed in {folder}, listed in Apps & features, Start menu entry {start_menu[0]}")

    classes = root + r"\Software\Classes"
    assert value(classes + r"\.dcx") == PROGID, f"{mode}: .dcx is not {PROGID}'s"
    command = value(classes + "\\" + PROGID + r"\shell\open\command")
    assert command_arguments(command) == [folder + "\\movie.exe", "%1"], f"{mode}: command {command!r}"
    for extension in readable_extensions():
        entry = wine("reg", "query", classes + "\\" + extension + r"\OpenWithProgids", "/v", PROGID, check=False)
        assert entry.returncode == 0, f"{mode}: no Open with entry for {extension}"
    print(f"{mode}: .dcx opens with {command}; Open with entries for {' '.join(readable_extensions())}")

    width, height = image_size(f"{MOVIE_DCX}[0]")
    page = rgb(f"{MOVIE_DCX}[0]")
    if mode == "all-users":
        opened = subprocess.Popen([WINE64, "start", "/unix", unix_path(movie_file)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        words = [movie_file if w == "%1" else w for w in command_arguments(command)]
        opened = subprocess.Popen([WINE64, *words], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window, where = shows_page_one(page, width, height, f"installer-{mode}.png")
        print(f"{mode}: the installed movie.exe shows page 1 of {movie_file} at {where}")
        send(window, "key", "alt+x")
        wait_for("the viewer to end", lambda: not windows_named(SHOWING))
        opened.wait(timeout=20)
    finally:
        if opened.poll() is None:
            opened.kill()

    uninstall = command_arguments(value(uninstall_key, "QuietUninstallString"))
    assert "/S" in uninstall, uninstall
    wine(*uninstall)
    # The uninstaller goes on in a copy of itself after the command returns.
    wait_for(f"{mode}: the uninstall", lambda: not os.path.exists(installed) and value(uninstall_key, "DisplayName") is None,
             timeout=60)
    left_keys = sorted(line for r in ("HKCU", "HKLM") for line in registry(r) - before_registry[r] if OURS.search(line))
    assert not left_keys, f"{mode}: the uninstall left {left_keys}"
    left_files = sorted(files() - before_files - {unix_path(setup_file)} - pending_removals())
    assert not left_files, f"{mode}: the uninstall left {left_files}"
    assert PRODUCT not in wine("uninstaller", "--list").stdout
    os.remove(unix_path(setup_file))
    print(f"{mode}: the silent uninstall left no file and no registry key or value of ours")


def main():
    os.makedirs(SHOTS, exist_ok=True)
    shutil.rmtree(PREFIX, ignore_errors=True)
    wine("wineboot", "-i")
    # Its X11 driver leaves the windows unmanaged, as the session's prefix does.
    wine("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/t", "REG_SZ", "/d", "N", "/f")
    try:
        try_every_mode()
    finally:
        subprocess.run([WINESERVER, "-k"], check=False)
        shutil.rmtree(PREFIX, ignore_errors=True)
    print("the setup program under Wine: all checks passed")


def try_every_mode():
    folder = "C:\\My Movies"
    os.makedirs(unix_path(folder), exist_ok=True)
    movie_file = folder + "\\the first movie.dcx"
    with open(MOVIE_DCX, "rb") as source, open(unix_path(movie_file), "wb") as copy:
        copy.write(source.read())
    try:
        try_mode("current-user", "HKCU", movie_file)
        try_mode("all-users", "HKLM", movie_file)
    finally:
        os.remove(unix_path(movie_file))
        os.rmdir(unix_path(folder))


if __name__ == "__main__":
    main()
