"""The "do" lines of mouse_messages.txt as xdotool steps, for the drivers of the
desktop backends' mouse probes (tests/viewer/desktop/mouse_test.py for GTK,
tests/windows/mouse_exe_test.py for Win32 under Wine)."""
import subprocess


def mouse_script(path):
    """The steps of the file's "do" lines, each an xdotool command and the number of
    lines the window writes for it, and the lines it must write in all."""
    steps, expected = [], []
    with open(path) as lines:
        for line in lines:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] != "do":
                expected.append(line.strip())
                continue
            action, numbers = words[1], [int(w) for w in words[2:] if w.lstrip("-").isdigit()]
            if action == "click":
                x, y = numbers
                steps += [(("mousemove", x, y), 0), (("mousedown", 1), 1), (("mouseup", 1), 1)]
            elif action == "drag":
                x, y, x2, y2 = numbers
                steps += [(("mousemove", x, y), 0), (("mousedown", 1), 1), (("mousemove", x2, y2), 1),
                          (("mouseup", 1), 1)]
            elif action == "wheel":
                notches, x, y = numbers
                turn = ("click", "--repeat", str(abs(notches)), "4" if notches > 0 else "5")
                if words[-1] == "ctrl":
                    turn = ("keydown", "Control_L", *turn, "keyup", "Control_L")
                steps += [(("mousemove", x, y), 0), (turn, 1)]
            else:
                raise AssertionError(f"not a mouse action: {line}")
    return steps, expected


def run_step(command, origin):
    """Runs one step, its pointer positions turned from client into screen coordinates
    by the client area's top-left corner `origin`."""
    arguments = list(command)
    if arguments[0] == "mousemove":
        arguments = ["mousemove", str(origin[0] + arguments[1]), str(origin[1] + arguments[2])]
    subprocess.run(["xdotool", *map(str, arguments)], check=True)
