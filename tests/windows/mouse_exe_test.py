"""The Win32 backend's mouse messages under Wine: movie-mouse-probe.exe's window
gets the clicks, drags and wheel turns of mouse_messages.txt through xdotool and
must write the lines that the headless backend's window writes for the same
actions (HeadlessMouse in platform_headless_test), and GTK's.

    mouse_exe_test.py WINE_RUN WINE_SESSION PROBE_EXE MOUSE_MESSAGES

Every wait polls with a deadline.
"""
import os
import subprocess
import sys
import tempfile

from movie_exe_test import wait_for  # the script beside this one

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "viewer", "mouse"))
from mouse_script import mouse_script, run_step  # noqa: E402


def main():
    wine_run, session, probe, script = sys.argv[1:5]
    with open(os.path.join(session, "display")) as f:
        os.environ["DISPLAY"] = ":" + f.read().strip()
    steps, expected = mouse_script(script)
    # The probe appends to the log through a file of its own, so that reading the
    # log here (a seek to its start) never moves where the probe writes.
    descriptor, path = tempfile.mkstemp(prefix="mouse-log-")
    with os.fdopen(descriptor, "rb") as log:
        with open(path, "ab") as written:
            process = subprocess.Popen([wine_run, probe], stdout=written, stderr=subprocess.DEVNULL)
        os.unlink(path)

        def output():
            log.seek(0)
            return log.read().decode(errors="replace").replace("\r", "").splitlines()

        def lines():
            return [line for line in output() if not line.startswith("origin")]
        try:
            origin = wait_for("the probe's origin", lambda: [tuple(map(int, line.split()[1:])) for line in output()
                                                            if line.startswith("origin")])[0]
            window = wait_for("the probe's window", lambda: subprocess.run(
                ["xdotool", "search", "--name", "^Mouse log$"], capture_output=True, text=True).stdout.split())[0]
            # The wheel turns the window that has the keyboard.
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
            count = 0
            for command, written in steps:
                run_step(command, origin)
                count += written
                wait_for(f"{count} lines after {command}", lambda: len(lines()) >= count)
            assert lines() == expected, f"the window wrote {lines()}, not {expected}"
            print(f"movie-mouse-probe.exe under Wine: the {len(expected)} messages of {os.path.basename(script)}")
        finally:
            process.kill()
            process.wait(10)


if __name__ == "__main__":
    main()
