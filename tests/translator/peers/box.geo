// A box of six surfaces, meshed by gmsh into triangles: its STL has one
// solid per surface.
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 3, 2, 1};
Mesh.MeshSizeMax = 0.8;
Mesh.StlOneSolidPerSurface = 1;
