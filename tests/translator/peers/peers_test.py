#!/usr/bin/env python3
"""ostrel on the files other programs write (make-files.sh made them with
OpenSCAD, ADMesh, assimp, gmsh, meshio and VTK) against meshio's reading of
the same files: the same triangles, in the same order, with the same
coordinates (to the precision of the FS file's 8-character fields).

meshio's own gaps are mended in the copy it reads, never in the file ostrel
reads: its PLY reader knows neither the type names uchar and int nor the
list name vertex_index (assimp and VTK write "list uchar int"), its OFF
reader wants the counts on their own line (OpenSCAD writes "OFF 8 6 0"), and
its OBJ reader refuses normals that are not one a vertex (VTK writes them
per corner): the copy goes without vt and vn lines; its ASCII STL reader
takes neither blank lines (assimp writes one after every facet) nor more
than one solid (gmsh writes one a surface): the copy is one solid.

Usage: peers_test.py OSTREL"""
import os
import re
import subprocess
import sys
import tempfile

import meshio

HERE = os.path.dirname(os.path.abspath(__file__))
FILES = sorted(f for f in os.listdir(HERE) if f.rsplit(".", 1)[-1] in ("stl", "obj", "ply", "off"))


def field_value(text):
    """An FS file's 8-character real: plain, or with an implied exponent
    (1.2346+8)."""
    text = text.strip()
    m = re.match(r"^([-+]?[0-9.]+)([-+][0-9]+)$", text)
    return float(m.group(1) + "e" + m.group(2)) if m else float(text)


def ostrel_triangles(ostrel, path, scratch):
    out = os.path.join(scratch, "out")
    run = subprocess.run([ostrel, "--no-wait", "--triangulate", "-i", path, "-o", out],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise AssertionError(f"ostrel exit {run.returncode}: {run.stdout}")
    grid, triangles, blocks = {}, [], set()
    with open(out + ".nas") as nas:
        for line in nas:
            if line.startswith("GRID"):
                grid[int(line[8:16])] = tuple(field_value(line[24 + 8 * k:32 + 8 * k]) for k in range(3))
            elif line.startswith("CTRIA3"):
                triangles.append(tuple(int(line[24 + 8 * k:32 + 8 * k]) for k in range(3)))
    with open(out + ".dovrek") as deck:
        blocks = sum(1 for line in deck if line.startswith("poly reg"))
    return [tuple(grid[n] for n in t) for t in triangles], blocks


def meshio_copy(path, scratch):
    """The file as meshio can read it."""
    data = open(path, "rb").read()
    name = os.path.basename(path)
    if name.endswith(".ply"):
        end = data.index(b"end_header")
        header = data[:end].replace(b"list uchar int ", b"list uint8 int32 ").replace(b" vertex_index\n", b" vertex_indices\n")
        data = header + data[end:]
    if name.endswith(".stl") and data.startswith(b"solid") and b"\0" not in data:
        lines = [line for line in data.splitlines(True) if line.strip()]
        inner = [i for i, line in enumerate(lines) if line.split()[0] in (b"solid", b"endsolid")][1:-1]
        data = b"".join(line for i, line in enumerate(lines) if i not in inner)
    if name.endswith(".obj"):
        data = b"".join(line for line in data.splitlines(True) if not line.startswith((b"vn ", b"vt ")))
    if name.endswith(".off"):
        data = re.sub(rb"^OFF[ \t]+([0-9]+[ \t]+[0-9]+[ \t]+[0-9]+)", rb"OFF\n\1", data)
    copy = os.path.join(scratch, name)
    open(copy, "wb").write(data)
    return copy


def meshio_triangles(path):
    mesh = meshio.read(path)
    triangles = []
    for cells in mesh.cells:
        for cell in cells.data:
            for k in range(1, len(cell) - 1):  # polygons as fans, as ostrel splits them
                triangles.append(tuple(tuple(float(c) for c in mesh.points[v]) for v in (cell[0], cell[k], cell[k + 1])))
    return triangles


def close(a, b):
    """Within what an 8-character field keeps: 5 digits after the point of a
    negative number below 10, fewer of a larger one."""
    return abs(a - b) <= 1e-5 * max(1.0, abs(b))


def main():
    ostrel = sys.argv[1]
    failures = 0
    producers = {}
    with tempfile.TemporaryDirectory(prefix="ostrel-peers-") as scratch:
        for name in FILES:
            path = os.path.join(HERE, name)
            ours, blocks = ostrel_triangles(ostrel, path, scratch)
            theirs = meshio_triangles(meshio_copy(path, scratch))
            problem = None
            if len(ours) != len(theirs):
                problem = f"{len(ours)} triangles, meshio reads {len(theirs)}"
            else:
                for i, (a, b) in enumerate(zip(ours, theirs)):
                    if not all(close(x, y) for p, q in zip(a, b) for x, y in zip(p, q)):
                        problem = f"triangle {i + 1} is {a}, meshio reads {b}"
                        break
            producers.setdefault(name.rsplit(".", 1)[1], set()).add(re.split(r"[._]", name)[0])
            print(f"{'FAIL' if problem else 'ok  '} {name}: {len(ours)} triangles in {blocks} block(s)"
                  + (f": {problem}" if problem else ""))
            failures += problem is not None
    for extension, names in sorted(producers.items()):
        print(f"{extension}: files of {len(names)} producers ({', '.join(sorted(names))})")
    print(f"{len(FILES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
