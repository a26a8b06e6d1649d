"""The GTK backend's mouse messages: movie-mouse-probe's window under Xvfb gets
the clicks, drags and wheel turns of mouse_messages.txt through xdotool and must
write the lines that the headless backend's window writes for the same actions
(HeadlessMouse in platform_headless_test), and Wine's (tests/windows)."""
import os
import sys
import unittest

import desktop
from desktop import Program, VirtualDisplay, wait_for

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mouse"))
from mouse_script import mouse_script, run_step  # noqa: E402

ARGS = None


class MouseOnGtk(unittest.TestCase):
    def test_messages_are_those_of_the_headless_backend(self):
        steps, expected = mouse_script(ARGS.script)
        with VirtualDisplay() as display:
            program = Program(display, [ARGS.probe], cwd=display.home)
            self.addCleanup(program.close)

            def lines():
                return [line for line in program.output().splitlines() if not line.startswith("origin")]
            origin = wait_for("the probe's origin", lambda: [tuple(map(int, line.split()[1:])) for line in
                                                            program.output().splitlines() if line.startswith("origin")])[0]
            program.window("frame", "Mouse log")
            count = 0
            for command, written in steps:
                run_step(command, origin)
                count += written
                wait_for(f"{count} lines after {command}", lambda: len(lines()) >= count)
            self.assertEqual(lines(), expected)


if __name__ == "__main__":
    desktop.main("--probe", "--script")
