#!/usr/bin/env python3
"""Fails on an #include that crosses the layers the wrong way.

The layers, lowest first: fileio (files in and out), translator (ostrel), the
imaging toolkit's kernel and files (toolkit/imaging.h), the platform layer, the
rest of the toolkit (display and dialogs, on the platform), the viewer. A
source may include its own layer and the ones below it that it is allowed to
use, always from the source root ("toolkit/files/codec.h", never "codec.h").
Tests, fuzz targets and benchmarks stand outside the layers: they may include
any of them, and their own folder's headers by plain name.

Usage: check_layers.py SOURCE_ROOT"""
import pathlib
import re
import sys

OURS = ("fileio/", "translator/", "toolkit/", "platform/", "viewer/", "tests/", "fuzz/", "bench/")
OUTSIDE = ("tests/", "fuzz/", "bench/")

# (sources, includes they may not make): the first rule whose prefix a source
# path starts with applies.
RULES = [
    ("fileio/", ("translator/", "toolkit/", "platform/", "viewer/")),
    ("translator/", ("toolkit/", "platform/", "viewer/")),
    ("toolkit/kernel/", ("platform/", "toolkit/toolkit.h", "toolkit/display/", "toolkit/dialogs/", "viewer/")),
    ("toolkit/files/", ("platform/", "toolkit/toolkit.h", "toolkit/display/", "toolkit/dialogs/", "viewer/")),
    ("toolkit/imaging.h", ("platform/", "toolkit/toolkit.h", "toolkit/display/", "toolkit/dialogs/", "viewer/")),
    ("toolkit/", ("viewer/",)),
    ("platform/", ("toolkit/", "viewer/")),
    ("viewer/", ()),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def faults(root):
    paths = sorted(p for top in OURS for p in (root / top).rglob("*") if p.suffix in (".h", ".cpp", ".c"))
    for path in paths:
        name = path.relative_to(root).as_posix()
        forbidden = next((banned for prefix, banned in RULES if name.startswith(prefix)), ())
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = match.group(1)
            where = f"{name}:{number}: #include \"{included}\""
            if included.startswith(forbidden) and forbidden:
                yield f"{where}: {name.split('/')[0]}/ may not include {included}"
            elif included.startswith(OURS):
                if not (root / included).is_file():
                    yield f"{where}: no such file under the source root"
            elif name.startswith(OUTSIDE) and (path.parent / included).is_file():
                pass  # a test's or fuzz target's own header beside it
            else:
                yield f"{where}: include our headers from the source root"


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    found = list(faults(root))
    for fault in found:
        print(fault)
    if found:
        print(f"{len(found)} include(s) against the layering")
        return 1
    print("every include keeps to the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
