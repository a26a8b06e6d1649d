"""ostrel.exe under Wine against the Linux ostrel of the same sources: on each model
both write the same console text, exit status, POLY deck and FS file, except that
every line of ostrel.exe ends with CR LF, and the time stamps.

    ostrel_exe_test.py WINE_RUN OSTREL_EXE LINUX_OSTREL MODEL...
"""
import os
import re
import subprocess
import sys
import tempfile

STAMP = re.compile(rb"[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}")


def run(command, model):
    """Runs ostrel in a fresh folder holding the model as a.wrl, with standard input
    at its end: its status, console text and output files, time stamps masked."""
    folder = tempfile.mkdtemp(prefix="ostrel-exe-")
    with open(model, "rb") as f, open(os.path.join(folder, "a.wrl"), "wb") as a:
        a.write(f.read())
    done = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    outputs = {}
    for name in ("a.dovrek", "a.nas"):
        path = os.path.join(folder, name)
        outputs[name] = STAMP.sub(b"<time>", open(path, "rb").read()) if os.path.exists(path) else None
    subprocess.run(["rm", "-rf", folder], check=True)
    return done.returncode, done.stdout, outputs, done.stderr


def main():
    wine_run, ostrel_exe, linux_ostrel, *models = sys.argv[1:]
    failures = 0
    for model in models:
        status, console, outputs, _ = run([linux_ostrel], model)
        win_status, win_console, win_outputs, win_errors = run([wine_run, ostrel_exe], model)
        crlf = lambda text: None if text is None else text.replace(b"\n", b"\r\n")
        checks = [("exit status", status, win_status), ("console", crlf(console), win_console)]
        checks += [(name, crlf(outputs[name]), win_outputs[name]) for name in outputs]
        for what, linux, windows in checks:
            if linux != windows:
                failures += 1
                print(f"FAIL {os.path.basename(model)}: {what} differs\n  Linux (CR LF added): {linux!r:.300}\n"
                      f"  Windows: {windows!r:.300}")
        sizes = ", ".join(f"{n} {len(v) if v is not None else 'missing'} bytes" for n, v in win_outputs.items())
        print(f"{os.path.basename(model)}: status {win_status}, {sizes}")
        if win_errors:
            print(f"  standard error under Wine: {win_errors!r:.600}")
    if failures:
        sys.exit(1)
    print(f"ostrel.exe matches the Linux ostrel on {len(models)} models")


if __name__ == "__main__":
    main()
