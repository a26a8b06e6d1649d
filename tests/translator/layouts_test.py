#!/usr/bin/env python3
"""ostrel on models in the layouts that exporters write (layouts/), each
compared whole with ostrel on its line-layout rewrite by the independent
parser vrml_lines.py: the console text, the deck and the FS file (time
stamps masked). The table also says how many triangles and blocks each
model holds, so that a reader that drops a shape or a face cannot pass by
dropping it in both. Usage: layouts_test.py OSTREL"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LAYOUTS = os.path.join(HERE, "layouts")
STAMP = re.compile(rb"^(; geometry built: |\$ mesh built: ).*$", re.M)
WARNING = b" File does not contain #VRML 2.0 on first line "
# The line for instances a run without --transforms leaves out, which the
# rewrite (every shape once) has no reason to print.
LEFT_OUT = re.compile(rb"^a\.wrl: (\d+) instances? of shapes left out; --transforms places (it|them)\n", re.M)

# file, ostrel's options, triangles, blocks, gzip-compressed[, instances left out]
CASES = [
    ("kicad_one_line.wrl", [], 14, 2, False),
    ("kicad_one_line.wrl", [], 14, 2, True),
    ("coin_brackets.wrl", [], 13, 2, False),
    ("several_a_line.wrl", [], 14, 1, False),
    ("def_geometry.wrl", [], 25, 3, False, 1),
    ("glued_braces.wrl", [], 3, 2, False),
    ("polygons.wrl", ["--triangulate"], 14, 1, False),
    ("polygons.wrl", ["--triangulate"], 14, 1, True),
    ("closing_on_last_point.wrl", [], 4, 1, False),
    ("x3d_classic.x3dv", [], 2, 1, False),
    ("protos_and_scripts.wrl", [], 2, 1, False),
    ("comments.wrl", [], 2, 1, False),
    # Written by exporters: VTK's vtkVRMLExporter (a sphere and a box), Coin's
    # SoToVRML2Action (a box of quads, and a cube that becomes a Box node), and
    # MeshLab's meshlabserver (a torus from a PLY file).
    ("vtk_exporter.wrl", [], 92, 2, False),
    ("coin_vrml2_action.wrl", ["--triangulate"], 12, 1, False),
    ("meshlab_export.wrl", [], 80, 1, False),
    # Made here from a 2 x 1 x 1 box meshed by gmsh 4.8: gmsh's VRML 1.0 (one
    # Coordinate3, an IndexedFaceSet a surface), ADMesh 0.98's VRML 1.0 of
    # gmsh's STL, and tovrmlx3d 4.2's X3D of it (a TriangleSet); and tovrmlx3d's
    # X3D of glTF's primitive modes (Mesh_PrimitiveMode_11 to 13 of assimp's
    # test models): a triangle strip, a fan and indexed triangles.
    ("gmsh_vrml1.wrl", [], 40, 6, False),
    ("gmsh_vrml1.wrl", [], 40, 6, True),
    ("admesh_vrml1.wrl", [], 40, 1, False),
    ("tovrmlx3d_stl.x3dv", [], 40, 1, False),
    ("tovrmlx3d_strip.x3dv", [], 2, 1, False),
    ("tovrmlx3d_fan.x3dv", [], 2, 1, False),
    ("tovrmlx3d_indexed.x3dv", [], 2, 1, False),
]


def run(ostrel, directory, options):
    done = subprocess.run([ostrel, "--no-wait"] + options, cwd=directory, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)
    files = []
    for name in ("a.dovrek", "a.nas"):
        path = os.path.join(directory, name)
        files.append(STAMP.sub(rb"\1<time>", open(path, "rb").read()) if os.path.exists(path) else None)
    return done.returncode, done.stdout, files


def check(ostrel, name, options, triangles, blocks, compressed, scratch, instances=0):
    source = os.path.join(LAYOUTS, name)
    if not os.path.exists(source):
        return ["missing fixture"]
    given = os.path.join(scratch, "given")
    lines = os.path.join(scratch, "lines")
    for d in (given, lines):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    data = open(source, "rb").read()
    open(os.path.join(given, "a.wrl"), "wb").write(gzip.compress(data) if compressed else data)
    subprocess.run([sys.executable, os.path.join(HERE, "vrml_lines.py")] +
                   (["--triangulate"] if "--triangulate" in options else []) +
                   [source, os.path.join(lines, "a.wrl")], check=True)
    got = run(ostrel, given, options)
    want = run(ostrel, lines, [])
    faults = []
    console = got[1] if data.startswith(b"#VRML V2.0") else got[1].replace(WARNING, b"", 1)
    left_out = LEFT_OUT.search(console)
    if (int(left_out.group(1)) if left_out else 0) != instances:
        faults.append("not %d instances left out:\n%s" % (instances, console.decode()))
    console = LEFT_OUT.sub(b"", console)
    if got[0] != 0:
        faults.append("exit status %d:\n%s" % (got[0], got[1].decode()))
    if console != want[1]:
        faults.append("console:\n%s--- rewrite:\n%s" % (console.decode(), want[1].decode()))
    for label, a, b in (("deck", got[2][0], want[2][0]), ("FS file", got[2][1], want[2][1])):
        if a != b:
            faults.append("%s differs from the rewrite's" % label)
    if ("%d triangles consolidated" % triangles).encode() not in got[1]:
        faults.append("not %d triangles:\n%s" % (triangles, got[1].decode()))
    if got[2][0] is not None and got[2][0].count(b"\npoly reg ") != blocks:
        faults.append("not %d blocks" % blocks)
    return faults


def main():
    ostrel = os.path.abspath(sys.argv[1])
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        for name, options, triangles, blocks, compressed, *instances in CASES:
            label = name + (" (gzip)" if compressed else "") + (" " + " ".join(options) if options else "")
            faults = check(ostrel, name, options, triangles, blocks, compressed, scratch, *instances)
            print("%s %s" % ("ok  " if not faults else "FAIL", label))
            for f in faults:
                print("    " + f.replace("\n", "\n    "))
            failed += bool(faults)
    print("%d passed, %d failed" % (len(CASES) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
