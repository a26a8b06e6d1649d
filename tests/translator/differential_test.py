#!/usr/bin/env python3
"""Runs ostrel and the plain reference implementation on many random models
and demands the same console text, the same deck and the same FS file (time
stamps aside). Usage: differential_test.py OSTREL [FIRST_SEED COUNT]"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import random_models  # noqa: E402

STAMP = re.compile(rb"^(; geometry built: |\$ mesh built: ).*$", re.M)


def run(command, directory, angle):
    args = command + ([angle] if angle else [])
    done = subprocess.run(args, cwd=directory, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    files = {}
    for name in ("a.dovrek", "a.nas"):
        path = os.path.join(directory, name)
        files[name] = STAMP.sub(rb"\1<time>", open(path, "rb").read()) if os.path.exists(path) else None
        if os.path.exists(path):
            os.remove(path)
    return done.returncode, done.stdout, files


def main():
    ostrel = os.path.abspath(sys.argv[1])
    first = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 400
    reference = [sys.executable, os.path.join(HERE, "reference_ostrel.py")]
    failures = 0
    with tempfile.TemporaryDirectory() as directory:
        for seed in range(first, first + count):
            text, angle = random_models.model(seed)
            with open(os.path.join(directory, "a.wrl"), "w", newline="") as f:
                f.write(text)
            got = run([ostrel], directory, angle)
            want = run(reference, directory, angle)
            if got != want:
                failures += 1
                print("seed %d (angle %r) differs:" % (seed, angle))
                for label, a, b in (("exit", got[0], want[0]), ("stdout", got[1], want[1]),
                                    ("a.dovrek", got[2]["a.dovrek"], want[2]["a.dovrek"]),
                                    ("a.nas", got[2]["a.nas"], want[2]["a.nas"])):
                    if a != b:
                        print("  %s:\n--- ostrel\n%s\n--- reference\n%s" % (label, a, b))
                if failures >= 3:
                    break
    print("%d of %d models differ" % (failures, count))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
