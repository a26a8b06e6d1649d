#!/usr/bin/env python3
"""Random VRML models for the differential tests: shapes of the kinds real
exports hold (terrain with terraces, subdivided boxes, fans, rings) and the
odd topologies that stress the translator (triangle soups over a few nodes,
surfaces touching at one node, edges of many triangles, triangles naming a
node twice), written in the file layouts real exporters use (commas, CRLF,
index array first, extra fields and nodes)."""
import random


def terrain(rng):
    nx, ny = rng.randint(2, 9), rng.randint(2, 9)
    levels = rng.choice([1, 2, 3, 5])
    pts = [(i, j, rng.randint(0, levels) * 0.5) for j in range(ny) for i in range(nx)]
    tris = []
    for j in range(ny - 1):
        for i in range(nx - 1):
            a, b, c, d = j * nx + i, j * nx + i + 1, (j + 1) * nx + i + 1, (j + 1) * nx + i
            if rng.random() < 0.5:
                tris += [(a, b, c), (a, c, d)]
            else:
                tris += [(a, b, d), (b, c, d)]
    return pts, tris


def box(rng):
    n = rng.randint(1, 3)
    pts, index, tris = [], {}, []

    def p(v):
        if v not in index:
            index[v] = len(pts)
            pts.append(v)
        return index[v]

    for axis in range(3):
        for side in (0, n):
            for i in range(n):
                for j in range(n):
                    def at(a, b):
                        v = [0, 0, 0]
                        v[axis] = side
                        v[(axis + 1) % 3] = a
                        v[(axis + 2) % 3] = b
                        return p(tuple(v))
                    q = [at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)]
                    if side == 0:
                        q.reverse()
                    tris += [(q[0], q[1], q[2]), (q[0], q[2], q[3])]
    return pts, tris


def fan(rng):
    # Now and then more edges at the centre than a node has on a plain mesh.
    d = rng.randint(3, 12) if rng.random() < 0.7 else rng.randint(17, 40)
    closed = rng.random() < 0.5
    pts = [(0, 0, rng.choice([0, 1]))]
    for k in range(d):
        pts.append((rng.randint(-3, 3), rng.randint(-3, 3), rng.choice([0, 0, 1])))
    tris = []
    for k in range(d if closed else d - 1):
        tris.append((0, 1 + k, 1 + (k + 1) % d))
    # Listed from any triangle on, in either winding, so that the centre's
    # lowest edge may lie inside an open fan and its ordering must wrap
    # around from the last rim edge in its list to the first.
    start = rng.randrange(len(tris))
    tris = tris[start:] + tris[:start]
    if rng.random() < 0.5:
        tris = [(a, c, b) for a, b, c in tris]
    if rng.random() < 0.3:  # a second fan around the same centre
        base = len(pts)
        for k in range(4):
            pts.append((rng.randint(-3, 3), rng.randint(-3, 3), 2))
        for k in range(3):
            tris.append((0, base + k, base + k + 1))
    return pts, tris


def plate_with_holes(rng):
    """A planar plate on a grid with missing cells: holes, notches, and holes
    that touch each other or the rim at a single node."""
    nx, ny = rng.randint(3, 7), rng.randint(3, 7)
    share = rng.choice([0.15, 0.3, 0.45])
    pts = [(x, y, 0) for y in range(ny + 1) for x in range(nx + 1)]
    tris = []
    for j in range(ny):
        for i in range(nx):
            if rng.random() < share:
                continue
            a, b = j * (nx + 1) + i, j * (nx + 1) + i + 1
            c, d = b + nx + 1, a + nx + 1
            tris += [(a, b, c), (a, c, d)] if rng.random() < 0.5 else [(a, b, d), (b, c, d)]
    if not tris:
        tris = [(0, 1, nx + 2)]
    return pts, tris


def touching_tetrahedra(rng):
    pts = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), (-1, 0, 0), (0, -1, 0), (0, 0, -1)]
    tris = [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3), (0, 4, 5), (0, 6, 4), (0, 5, 6), (4, 6, 5)]
    if rng.random() < 0.5:
        tris = [tuple(reversed(t)) if rng.random() < 0.3 else t for t in tris]
    return pts, tris


def soup(rng):
    k = rng.randint(3, 7)
    pts = [(rng.randint(-2, 2), rng.randint(-2, 2), rng.randint(-2, 2)) for _ in range(k)]
    tris = []
    for _ in range(rng.randint(1, 14)):
        if rng.random() < 0.15:
            a, b = rng.sample(range(k), 2)
            t = [a, a, b]
            rng.shuffle(t)
            tris.append(tuple(t))
        else:
            tris.append(tuple(rng.sample(range(k), 3)))
    return pts, tris


KINDS = [terrain, box, fan, plate_with_holes, touching_tetrahedra, soup]


def wrl(shapes, rng):
    crlf = rng.random() < 0.2
    commas = rng.random() < 0.5
    out = ["#VRML V2.0 utf8", "# generated model"]
    for pts, tris in shapes:
        if rng.random() < 0.3:  # tiny perturbations, so some merges hinge on the angle
            pts = [tuple(c + rng.uniform(-0.02, 0.02) if rng.random() < 0.3 else c for c in p) for p in pts]
        out.append("DEF part%d Transform { children [" % rng.randint(0, 99))
        out.append("Shape {")
        out.append("  appearance Appearance { material Material { diffuseColor 0.5 0.5 0.5 } }")
        out.append("  geometry IndexedFaceSet {")
        out.append("    solid FALSE")
        # Comments after the bracket and after a point: text that both
        # readers pass over.
        point_lines = ["    coord Coordinate {", "      point [" + (" # 9 9 9" if rng.random() < 0.2 else "")]
        for p in pts:
            sep = ", " if commas else " "
            extra = " # 7" if rng.random() < 0.05 else ""
            point_lines.append("        " + sep.join(repr(float(c)) if rng.random() < 0.5 else "%g" % c for c in p)
                               + ("," if commas else "") + extra)
        point_lines += ["      ]", "    }"]
        index_lines = ["    coordIndex ["]
        for t in tris:
            sep = ", " if commas else " "
            index_lines.append("      " + sep.join(str(v) for v in t) + sep + "-1" + ("," if commas else ""))
        index_lines.append("    ]")
        if rng.random() < 0.3:
            out += index_lines + point_lines
        else:
            out += point_lines + index_lines
        out.append("  }")
        out.append("}")
        out.append("] }")
    text = "\n".join(out) + "\n"
    return text.replace("\n", "\r\n") if crlf else text


def model(seed):
    """The text of a.wrl and the merge-angle argument for one seed."""
    rng = random.Random(seed)
    shapes = [rng.choice(KINDS)(rng) for _ in range(rng.choice([1, 1, 1, 2, 3]))]
    if rng.random() < 0.2:  # one shape holding several surfaces
        merged_pts, merged_tris = [], []
        for pts, tris in shapes + [rng.choice(KINDS)(rng)]:
            base = len(merged_pts)
            merged_pts += pts
            merged_tris += [tuple(v + base for v in t) for t in tris]
        shapes = [(merged_pts, merged_tris)]
    angle = rng.choice(["", "", "1", "0", "10", "30", "45", "90", "179", "180", "-5", "2.5deg"])
    return wrl(shapes, rng), angle


if __name__ == "__main__":
    import sys
    text, angle = model(int(sys.argv[1]))
    sys.stdout.write(text)
    sys.stderr.write("angle: %r\n" % angle)
