// A cube with a spherical hollow and a cylinder on top: planar faces of
// many triangles, and a curved surface where almost every triangle is a
// face of its own.
difference() {
  cube(10, center = true);
  sphere(6, $fn = 10);
}
translate([0, 0, 5]) cylinder(h = 4, r = 2, $fn = 8);
