#!/usr/bin/env python3
"""A second, deliberately plain implementation of ostrel, used as the oracle
of the differential tests.

Every stage follows the textbook description of the translator step by
step, with the straightforward (often quadratic) loops that the fast program
avoids: candidate records sorted by a stable sort and gathered by scanning
forward within each run, boundary edges counted and marked over the whole
edge table for every face, the edges around a node ordered by repeated
sweeps, property numbers collected by linear search. It shares no code with
the C++ program. It handles the inputs the random model generator writes
(well-formed files); rejected input is tested elsewhere.

Usage: reference_ostrel.py [angle]   (in a directory holding a.wrl; prints
the console text and writes a.dovrek and a.nas with a fixed time stamp).
"""
import math
import re
import sys

STAMP = "Thu Jan  1 00:00:00 1970"


def parse_number(field):
    m = re.match(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", field)
    return float(m.group(0)) if m else 0.0


def parse_int(field):
    m = re.match(r"[+-]?\d+", field)
    return int(m.group(0)) if m else 0


def fields_of(line):
    return [f for f in re.split(r"[ ,\t\n]+", line) if f]


class Reader:
    """Tokens and lines over the file, as fscanf("%s") and fgets see them."""

    def __init__(self, text):
        self.text = text.replace("\r\n", "\n")
        self.pos = 0

    def token(self):
        t = self.text
        n = len(t)
        while self.pos < n and t[self.pos] in " \t\n\v\f\r":
            self.pos += 1
        if self.pos == n:
            return None
        start = self.pos
        while self.pos < n and t[self.pos] not in " \t\n\v\f\r":
            self.pos += 1
        return t[start:self.pos]

    def line(self):
        t = self.text
        if self.pos >= len(t):
            raise EOFError
        end = t.find("\n", self.pos)
        end = len(t) if end < 0 else end + 1
        line = t[self.pos:end]
        self.pos = end
        return line


class Model:
    pass


def read_vrml(out):
    m = Model()
    m.x, m.node, m.iflag = [], [], []
    try:
        text = open("a.wrl", encoding="latin-1", newline="").read()
    except OSError:
        # Nothing is written: the outputs of an earlier run stay.
        out.append("Could not open VRML 2.0 input a.wrl\n")
        raise SystemExit(1)
    r = Reader(text)
    try:
        first = r.line()
    except EOFError:
        first = ""
    if not first.startswith("#VRML V2.0"):
        out.append(" File does not contain #VRML 2.0 on first line ")
    shape_counter = 0
    offset = 0
    while True:
        tok = r.token()
        if tok is None:
            break
        if tok != "Shape":
            continue
        r.token()
        while r.token() != "geometry":
            pass
        r.token()
        r.token()
        for _ in range(2):
            while True:
                tok = r.token()
                if tok in ("coord", "coordIndex"):
                    break
            if tok == "coord":
                r.token()
                r.token()
                while r.token() != "point":
                    pass
                r.token()
                r.line()
                while True:
                    f = fields_of(r.line())
                    if f and f[0] == "]":
                        break
                    m.x.append(tuple(parse_number(v) for v in f[:3]))
            else:
                r.token()
                r.line()
                while True:
                    f = fields_of(r.line())
                    if f and f[0] == "]":
                        break
                    if len(f) < 4 or f[3] != "-1":
                        out.append("There are non-triangular faces...\n")
                        raise SystemExit(1)
                    m.node.append(tuple(parse_int(v) + offset + 1 for v in f[:3]))
                    m.iflag.append(shape_counter + 1)
        offset = len(m.x)
        shape_counter += 1
    return m


def normal(m, t):
    p1, p2, p3 = (m.x[n - 1] for n in m.node[t])
    u = [p2[i] - p1[i] for i in range(3)]
    v = [p3[i] - p2[i] for i in range(3)]
    n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
    length = math.sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] + 1e-40)
    return [c / length for c in n]


def get_edges(m):
    cand = []
    for t, c in enumerate(m.node):
        for k in range(3):
            a, b = c[k], c[(k + 1) % 3]
            cand.append({"nlo": min(a, b), "nhi": max(a, b), "tri": [t + 1, -1, -1, -1], "count": 0})
    cand.sort(key=lambda r: r["nlo"])  # stable
    nedge = 0
    i = 0
    n = len(cand)
    while i < n:
        run_end = i
        while run_end < n and cand[run_end]["nlo"] == cand[i]["nlo"]:
            run_end += 1
        for r in range(i, run_end):
            if cand[r]["count"] == 1:
                continue
            nlo, nhi = cand[r]["nlo"], cand[r]["nhi"]
            tris = []
            for s in range(r, run_end):
                if cand[s]["nhi"] == nhi and cand[s]["count"] == 0:
                    tris.append(cand[s]["tri"][0])
                    cand[s]["count"] = 1
            tris = tris[:4]  # a record holds four triangles
            cand[nedge] = {"nlo": nlo, "nhi": nhi, "tri": tris + [-1] * (4 - len(tris)), "count": len(tris)}
            nedge += 1
        i = run_end
    ed = cand[:nedge]
    for e in ed:
        if e["count"] == 2:
            a, b = normal(m, e["tri"][0] - 1), normal(m, e["tri"][1] - 1)
            e["cosine"] = a[1] * b[1] + a[0] * b[0] + a[2] * b[2]
        else:
            e["cosine"] = -1.0
    m.ed = ed


def assemble(m, angle, out):
    m.cosmerge = math.cos(angle * 0.01745329252)
    for e in m.ed:
        e["opp"] = []
        for j in range(e["count"]):
            c = m.node[e["tri"][j] - 1]
            e["opp"].append(next((n - 1 for n in c if n not in (e["nlo"], e["nhi"])), -1))
    # The edge of each side, the side from corner k to k+1 lying opposite
    # corner k+2; for triangles of three distinct nodes this is also the
    # corner-search rule through opp, which is checked here.
    side_edge = {}
    for i, e in enumerate(m.ed):
        side_edge.setdefault((e["nlo"], e["nhi"]), i)
    m.eot = [None] * (3 * len(m.node))
    for t, c in enumerate(m.node):
        for k in range(3):
            a, b = c[k], c[(k + 1) % 3]
            m.eot[3 * t + (k + 2) % 3] = side_edge[(min(a, b), max(a, b))]
    for i, e in enumerate(m.ed):
        for j in range(e["count"]):
            t = e["tri"][j] - 1
            if len(set(m.node[t])) == 3:
                k = next(k for k in range(3) if m.node[t][k] - 1 == e["opp"][j])
                assert m.eot[3 * t + k] == i
    ntri = len(m.node)
    m.hytid = [-1] * ntri
    m.hyt, m.hyt1 = [], [0]
    for seed in range(ntri):
        if m.hytid[seed] != -1:
            continue
        h = len(m.hyt1) - 1
        lst = [seed]
        m.hytid[seed] = h
        i = 0
        while i < len(lst):
            q = lst[i]
            for k in range(3):
                e = m.ed[m.eot[3 * q + k]]
                if m.cosmerge < e["cosine"]:
                    mm = e["tri"][0] - 1
                    if mm == q:
                        mm = e["tri"][1] - 1
                    if m.hytid[mm] == -1:
                        lst.append(mm)
                        m.hytid[mm] = h
            i += 1
        m.hyt += lst
        m.hyt1.append(len(m.hyt))
    m.nhyt = len(m.hyt1) - 1
    write_fs(m)
    boundaries(m, out)
    out.append("\n")
    out.append("%d triangles consolidated into %d polygones.  Merge angle: %g deg.\n" % (ntri, m.nhyt, angle))
    out.append("\n")


def f8(v):
    s = "%8f" % v
    return s[:8]


def write_fs(m):
    lines = ["$", "$ FS file, MORVIK version", "$ mesh built: " + STAMP, "$", "BEGIN BULK", "$  CORD DATA", "$  GRID DATA"]
    for i, p in enumerate(m.x):
        lines.append("GRID    " + ("%8d" % (i + 1))[:8] + " " * 8 + f8(p[0]) + f8(p[1]) + f8(p[2]))
    lines.append("$  CTRIA3 DATA")
    for t, c in enumerate(m.node):
        lines.append("CTRIA3  %8d%8d%8d%8d%8d" % (t + 1, m.hytid[t] + 1, c[0], c[1], c[2]))
    seen = []
    for h in m.hytid:
        if h not in seen:
            seen.append(h)
    for h in seen:
        lines.append("PSHELL  %8d       00.000000       01.000000       00.8333330.000000" % (h + 1))
    open("a.nas", "w").write("".join(l + "\n" for l in lines))


def node_edges(m, out):
    nnode = len(m.x)
    ranges = [[] for _ in range(nnode)]
    counts = [0] * nnode
    for e in m.ed:
        counts[e["nlo"] - 1] += 1
        counts[e["nhi"] - 1] += 1
    for i, e in enumerate(m.ed):
        for n in (e["nlo"] - 1, e["nhi"] - 1):
            if i not in ranges[n]:
                ranges[n].append(i)
    for n in range(nnode):
        ranges[n] += [-1] * (counts[n] - len(ranges[n]))
    for i in range(nnode):
        r = ranges[i]
        deg = len(r)
        if deg == 0 or -1 in r or any(m.ed[e]["count"] > 2 for e in r):
            continue
        e0 = m.ed[r[0]]
        other = e0["nhi"] if e0["nlo"] == i + 1 else e0["nlo"]
        c = m.node[e0["tri"][0] - 1]
        follows = any(c[k] == i + 1 and c[(k + 1) % 3] == other for k in range(3))
        cur = e0["tri"][0] if follows else e0["tri"][1]
        unchecked = [0] + [1] * (deg - 1)
        edg = [r[0]]
        while len(edg) < deg:
            placed_any = False
            for f in range(1, deg):
                if not unchecked[f]:
                    continue
                e = m.ed[r[f]]
                a, b = e["tri"][0], e["tri"][1]
                if a == cur:
                    cur = b
                elif b == cur:
                    cur = a
                else:
                    continue
                edg.append(r[f])
                unchecked[f] = 0
                placed_any = True
            if not placed_any:
                out.append("Topologically unacceptable situation: two surfaces touch at...\n")
                edg += [r[f] for f in range(1, deg) if unchecked[f]]
                break
        ranges[i] = edg
    m.ned = ranges


def boundaries(m, out):
    def is_boundary(e, h):
        if e["count"] == 1:
            return m.hytid[e["tri"][0] - 1] == h
        if e["count"] == 2:
            return (m.hytid[e["tri"][0] - 1] == h) != (m.hytid[e["tri"][1] - 1] == h)
        return False

    m.bted1 = [0]
    for h in range(m.nhyt):
        m.bted1.append(m.bted1[-1] + sum(1 for e in m.ed if is_boundary(e, h)))
    m.bted = [-1] * m.bted1[-1]
    node_edges(m, out)
    for h in range(m.nhyt):
        ehbf = [h if is_boundary(e, h) else -1 for e in m.ed]
        written = 0
        sums = [0.0, 0.0, 0.0]
        need = m.bted1[h + 1] - m.bted1[h]
        while written < need:
            e = next(i for i in range(len(m.ed)) if ehbf[i] == h)
            while True:
                rec = m.ed[e]
                t = next(tt - 1 for tt in rec["tri"][:2] if tt > 0 and m.hytid[tt - 1] == h)
                k = next(k for k in range(3) if m.eot[3 * t + k] == e)
                a = m.node[t][(k + 1) % 3] - 1
                cur = m.node[t][(k + 2) % 3] - 1
                m.bted[m.bted1[h] + written] = a
                written += 1
                for c in range(3):
                    sums[c] += m.x[a][c]
                ehbf[e] = -1
                e = next((f for f in m.ned[cur] if f >= 0 and ehbf[f] == h), None)
                if e is None:
                    break
            if written < need:
                out.append("Face %d at x,y,z=%f,%f,%f not simply connected!\n"
                           % (h + 1, sums[0] / written, sums[1] / written, sums[2] / written))


def write_deck(m, angle, out):
    lines = [";", "; DOVREK input deck produced by Quillmaker OSTREL", "; geometry built: " + STAMP,
             "; merge angle of triangles into faces: %e" % angle, ";"]
    blocks = max(m.iflag) if m.iflag else -1
    for b in range(1, blocks + 1):
        lines.append("; block %d" % b)
        lines.append("poly reg         %d mat   1 con   1 &" % b)
        for h in range(m.nhyt):
            if m.iflag[m.hyt[m.hyt1[h]]] != b:
                continue
            lst = m.bted[m.bted1[h]:m.bted1[h + 1]]
            if not lst:
                continue
            coords = lambda n: "%9.6e %9.6e %9.6e &" % m.x[n]
            lines.append("face ID         %d  " % (h + 1) + coords(lst[0]))
            for j in range(len(lst) - 1, 0, -1):
                lines.append(" " * 19 + coords(lst[j]))
        lines.append(" ")
    lines += [" ", "ret"]
    open("a.dovrek", "w").write("".join(l + "\n" for l in lines))
    out.append("Translating input into a dovrek POLY file ...\n")


def main():
    angle = 1.0
    if len(sys.argv) == 2:
        mt = re.match(r"\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", sys.argv[1])
        if mt:
            angle = float(mt.group(0))
    out = ["\n", "OSTREL: Vrml To DOVREK Poly Translator, version 2.0 .....\n", "\n",
           "Merge angle of triangles into faces: %e deg.\n" % angle]
    status = 0
    try:
        m = read_vrml(out)
        get_edges(m)
        assemble(m, angle, out)
        write_deck(m, angle, out)
        out += ["\n", "Successful termination of OSTREV.  Hit <RETURN> to close...\n"]
    except SystemExit as e:
        status = e.code
    sys.stdout.write("".join(out))
    sys.exit(status)


if __name__ == "__main__":
    main()
