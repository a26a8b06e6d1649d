#!/usr/bin/env bash
# Remakes the files of this folder with the tools that write them (Debian 12:
# openscad, admesh, assimp-utils, gmsh, python3-meshio, python3-vtk9). Each
# producer's files are read by ostrel and by meshio in peers_test.py.
set -euo pipefail
cd "$(dirname "$0")"
py=/usr/bin/python3
openscad -o openscad.stl part.scad
openscad -o openscad.off part.scad
admesh --write-binary-stl=admesh_binary.stl --write-ascii-stl=admesh_ascii.stl --write-off=admesh.off openscad.stl > /dev/null
assimp export openscad.stl assimp_ascii.stl -fstl > /dev/null
assimp export openscad.stl assimp_binary.stl -fstlb > /dev/null
assimp export openscad.stl assimp.obj -fobjnomtl > /dev/null
assimp export openscad.stl assimp_ascii.ply -fply > /dev/null
assimp export openscad.stl assimp_binary.ply -fplyb > /dev/null
gmsh -2 box.geo -format stl -o gmsh.stl > /dev/null
"$py" - <<'PY'
# meshio: a box whose sides are quads, but for one split into triangles, and
# its vertices in an order of their own.
import meshio, numpy as np
points = np.array([[0, 0, 0], [2, 0, 0], [2, 1, 0], [0, 1, 0], [0, 0, 3], [2, 0, 3], [2, 1, 3], [0, 1, 3.5]], float)
quads = np.array([[0, 3, 2, 1], [0, 1, 5, 4], [1, 2, 6, 5], [2, 3, 7, 6], [3, 0, 4, 7]])
triangles = np.array([[4, 5, 6], [4, 6, 7]])
mixed = meshio.Mesh(points, [("quad", quads), ("triangle", triangles)])
mixed.write("meshio.obj")
mixed.write("meshio_ascii.ply", binary=False)
mixed.write("meshio_binary.ply", binary=True)
mixed.write("meshio.off")
split = np.concatenate([quads[:, [0, 1, 2]], quads[:, [0, 2, 3]], triangles])
flat = meshio.Mesh(points, [("triangle", split)])
flat.write("meshio_ascii.stl", binary=False)
flat.write("meshio_binary.stl", binary=True)
PY
"$py" - <<'PY'
# VTK: the OpenSCAD part as VTK's OBJ and PLY writers write it.
import vtk
reader = vtk.vtkSTLReader()
reader.SetFileName("openscad.stl")
for name, writer in (("vtk.obj", vtk.vtkOBJWriter()), ("vtk_binary.ply", vtk.vtkPLYWriter()), ("vtk_ascii.ply", vtk.vtkPLYWriter())):
    writer.SetInputConnection(reader.GetOutputPort())
    writer.SetFileName(name)
    if name == "vtk_ascii.ply":
        writer.SetFileTypeToASCII()
    writer.Write()
PY
