#!/usr/bin/env python3
"""An independent VRML97 parser that rewrites a model into the line layout:
one Shape per block, one point a line, one triangle a line, brackets on
lines of their own. It shares nothing with ostrel's reader; the layout tests
compare ostrel(file) with ostrel(rewrite), whose reading every earlier
version of ostrel agrees on.

The parser builds the whole scene as a tree (nodes, fields, values), then
walks it: every Shape outside PROTO declarations whose geometry is an
IndexedFaceSet or one of X3D's triangle sets, in document order, gives a
block of its coord's points and its faces; DEF/USE are resolved by name (a
USEd Shape is the same Shape, read once; a USEd face set or Coordinate is
copied). Polygons are written as they are unless --triangulate: then a
convex face set's polygons are split as fans (v0 vi vi+1). X3D's strips give
triangles v[k] v[k+1] v[k+2], every odd one as v[k+1] v[k] v[k+2]; fans
v0 v[k] v[k+1]; a face set that says ccw FALSE has each triangle written
backwards (c b a).

A VRML 1.0 file (#VRML V1.0) is read by its state rules: every
IndexedFaceSet is a block of all the points of the last Coordinate3 before
it, which a Separator keeps to its children; nodes other than the grouping
ones, Coordinate3 and IndexedFaceSet are passed over by their braces.

Usage: vrml_lines.py [--triangulate] IN.wrl[.gz] OUT.wrl
"""
import gzip
import re
import sys

TOKEN = re.compile(r'''
    (?P<skip>[\s,]+|\#[^\n\r]*)
  | (?P<string>"(?:[^"\\]|\\.)*")
  | (?P<punct>[{}\[\]])
  | (?P<word>[^\s,\#"{}\[\]]+)
''', re.X | re.S)

INTERFACE = {"field", "exposedField", "eventIn", "eventOut",
             "initializeOnly", "inputOutput", "inputOnly", "outputOnly"}
WITH_VALUE = {"field", "exposedField", "initializeOnly", "inputOutput"}


class Node:
    def __init__(self, type_name):
        self.type = type_name
        self.fields = {}  # name -> value (the last one given)


class Use:
    def __init__(self, name):
        self.name = name


def tokens(text):
    out = []
    pos = 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise SyntaxError("cannot read at %d" % pos)
        pos = m.end()
        if m.lastgroup != "skip":
            out.append(m.group())
    return out


def is_scalar(tok):
    return tok[0] in "0123456789+-." or tok in ("TRUE", "FALSE") or tok[0] == '"'


class Parser:
    def __init__(self, toks):
        self.t = toks
        self.i = 0

    def peek(self, k=0):
        return self.t[self.i + k] if self.i + k < len(self.t) else None

    def take(self):
        tok = self.peek()
        if tok is None:
            raise SyntaxError("unexpected end")
        self.i += 1
        return tok

    def statements(self, until=None):
        nodes = []
        while self.peek() is not None and self.peek() != until:
            tok = self.take()
            if tok in ("PROTO", "EXTERNPROTO"):
                self.proto(tok)
            elif tok == "ROUTE":
                self.i += 3
            elif tok == "PROFILE":
                self.i += 1
            elif tok == "COMPONENT":
                name = self.take()
                if name.endswith(":") or self.peek() == ":":
                    self.i += 1 if name.endswith(":") else 2
                elif self.peek().startswith(":"):
                    self.i += 1
            elif tok == "META":
                self.i += 2
            elif tok == "UNIT":
                self.i += 3
            elif tok in ("IMPORT", "EXPORT"):
                self.i += 1
                if self.peek() == "AS":
                    self.i += 2
            elif tok == "USE":
                self.take()
            else:
                self.i -= 1
                nodes.append(self.node_statement())
        if until:
            self.take()
        return nodes

    def node_statement(self):
        tok = self.take()
        if tok == "DEF":
            name = self.take()
            node = self.node(self.take())
            node.def_name = name
            return node
        if tok == "USE":
            return Use(self.take())
        if tok == "NULL":
            return None
        return self.node(tok)

    def node(self, type_name):
        if self.take() != "{":
            raise SyntaxError("{ expected after " + type_name)
        node = Node(type_name)
        while self.peek() != "}":
            name = self.take()
            if name == "ROUTE":
                self.i += 3
            elif name in ("PROTO", "EXTERNPROTO"):
                self.proto(name)
            elif name in INTERFACE:
                self.declaration(name, True)
            else:
                node.fields[name] = self.value()
        self.take()
        return node

    def declaration(self, keyword, with_value):
        self.i += 2  # type and name
        if self.peek() == "IS":
            self.i += 2
        elif with_value and keyword in WITH_VALUE:
            self.value()

    def value(self):
        tok = self.peek()
        if tok == "[":
            self.take()
            items = []
            while self.peek() != "]":
                if is_scalar(self.peek()):
                    items.append(self.take())
                else:
                    items.append(self.node_statement())
            self.take()
            return items
        if tok == "IS":
            self.i += 2
            return None
        if tok in ("DEF", "USE", "NULL") or self.peek(1) == "{":
            return self.node_statement()
        items = []
        while self.peek() is not None and is_scalar(self.peek()):
            items.append(self.take())
        return items

    def proto(self, keyword):
        self.take()  # name
        self.take()  # [
        while self.peek() != "]":
            self.declaration(self.take(), keyword == "PROTO")
        self.take()
        if keyword == "PROTO":
            self.take()  # {
            self.statements(until="}")  # not part of the scene
        else:
            self.value()  # the URLs


def blocks(scene):
    """The (points, faces, convex) of every block, in document order."""
    defs = {}
    seen = set()
    out = []

    def resolve(value):
        return defs.get(value.name) if isinstance(value, Use) else value

    def visit(value):
        if isinstance(value, list):
            for v in value:
                visit(v)
            return
        if isinstance(value, Use) or not isinstance(value, Node):
            return
        if hasattr(value, "def_name"):
            defs[value.def_name] = value
        if value.type == "Shape" and id(value) not in seen:
            seen.add(id(value))
            out.append(None)
            slot = len(out) - 1
            for v in value.fields.values():
                visit(v)
            geometry = resolve(value.fields.get("geometry"))
            if isinstance(geometry, Node) and geometry.type in MESHES:
                coord = resolve(geometry.fields.get("coord"))
                numbers = coord.fields.get("point", []) if isinstance(coord, Node) else []
                out[slot] = (numbers,) + faces_of(geometry, len(numbers) // 3)
            return
        for v in value.fields.values():
            visit(v)

    visit(scene)
    return [b for b in out if b is not None]


MESHES = {"IndexedFaceSet", "IndexedTriangleSet", "IndexedTriangleFanSet", "IndexedTriangleStripSet",
          "TriangleSet", "TriangleFanSet", "TriangleStripSet"}


def split(indices):
    """Lists ended by -1 (the last may go without it)."""
    lists, current = [], []
    for v in indices + ([-1] if indices and indices[-1] != -1 else []):
        if v == -1:
            lists.append(current)
            current = []
        else:
            current.append(v)
    return lists


def faces_of(geometry, points):
    """(faces, polygons, convex, ccw) of a mesh node: its faces as lists of
    indices; polygons tells whether they are an IndexedFaceSet's (split only
    with --triangulate), else they are triangles already."""
    fields = geometry.fields
    ccw = fields.get("ccw", ["TRUE"]) != ["FALSE"]
    ints = lambda name: [int(v, 0) for v in fields.get(name, [])]
    kind = geometry.type
    if kind == "IndexedFaceSet":
        return split(ints("coordIndex")), True, fields.get("convex", ["TRUE"]) != ["FALSE"], ccw
    if kind == "IndexedTriangleSet":
        index = ints("index")
        return [index[i:i + 3] for i in range(0, len(index) - 2, 3)], False, True, ccw
    if kind == "TriangleSet":
        return [[i, i + 1, i + 2] for i in range(0, points - 2, 3)], False, True, ccw
    if kind in ("IndexedTriangleFanSet", "IndexedTriangleStripSet"):
        runs = split(ints("index"))
    else:
        runs, start = [], 0
        for n in ints("fanCount" if kind == "TriangleFanSet" else "stripCount"):
            runs.append(list(range(start, start + n)))
            start += n
    triangles = []
    for r in runs:
        for k in range(len(r) - 2):
            if "Fan" in kind:
                triangles.append([r[0], r[k + 1], r[k + 2]])
            else:
                triangles.append([r[k + 1], r[k], r[k + 2]] if k % 2 else [r[k], r[k + 1], r[k + 2]])
    return triangles, False, True, ccw


def vrml1_blocks(toks):
    """The blocks of a VRML 1.0 file by its state rules, without placing them."""
    blocks, defs, pos = [], {}, [0]
    groups = {"Separator", "Group", "TransformSeparator", "Switch", "LOD", "WWWAnchor"}

    def take():
        pos[0] += 1
        return toks[pos[0] - 1]

    def skip_braces():
        depth = 1
        while depth:
            t = take()
            depth += {"{": 1, "}": -1}.get(t, 0)

    def numbers_after(field_tokens, name):
        if name not in field_tokens:
            return []
        i = field_tokens.index(name) + 1
        if field_tokens[i] != "[":
            values = []
            while i < len(field_tokens) and is_scalar(field_tokens[i]):
                values.append(field_tokens[i])
                i += 1
            return values
        j = field_tokens.index("]", i)
        return field_tokens[i + 1:j]

    def node(type_name, state):
        """Reads a node after its type name; returns what its USE does again."""
        take()  # {
        if type_name in groups:
            inner = dict(state) if type_name == "Separator" or type_name == "WWWAnchor" else state
            actions = []
            while toks[pos[0]] != "}":
                t = take()
                if t == "DEF":
                    name = take()
                    defs[name] = child(take(), inner)
                    actions.append(defs[name])
                elif t == "USE":
                    action = defs.get(take())
                    if action:
                        action(inner)
                        actions.append(action)
                elif toks[pos[0]] == "{":
                    actions.append(child(t, inner))
                else:  # a field: one value, a list or a bit mask
                    v = take()
                    if v == "[":
                        while take() != "]":
                            pass
                    elif v.startswith("("):
                        while not v.endswith(")"):
                            v = take()
                    else:
                        while is_scalar(toks[pos[0]]) and toks[pos[0]][0] != '"':
                            take()
            take()

            def again(s, actions=actions, scoped=inner is not state):
                target = dict(s) if scoped else s
                for a in actions:
                    a(target)
            return again
        start = pos[0]
        skip_braces()
        body = toks[start:pos[0] - 1]
        if type_name == "Coordinate3":
            points = numbers_after(body, "point")

            def coords(s, points=points):
                s["points"] = points
            coords(state)
            return coords
        if type_name == "IndexedFaceSet":
            faces = split([int(v, 0) for v in numbers_after(body, "coordIndex")])

            def draw(s, faces=faces):
                blocks.append((s.get("points", []), faces, True, True, True))
            draw(state)
            return draw
        return lambda s: None

    def child(type_name, state):
        return node(type_name, state)

    state = {}
    while pos[0] < len(toks):
        t = take()
        if t == "DEF":
            name = take()
            defs[name] = child(take(), state)
        elif t == "USE":
            action = defs.get(take())
            if action:
                action(state)
        else:
            child(t, state)
    return blocks


def rewrite(text, triangulate):
    if text.startswith("#VRML V1.0"):
        meshes = vrml1_blocks(tokens(text))
    else:
        meshes = blocks(Parser(tokens(text)).statements())
    lines = ["#VRML V2.0 utf8"]
    for numbers, faces, polygons, convex, ccw in meshes:
        if len(numbers) % 3:
            raise SyntaxError("a point with fewer than three coordinates")
        lines += ["Shape {", "geometry IndexedFaceSet {", "coord Coordinate {", "point ["]
        lines += [" ".join(numbers[i:i + 3]) for i in range(0, len(numbers), 3)]
        lines += ["]", "}", "coordIndex ["]
        for f in faces:
            if polygons and triangulate and len(f) > 3:
                if not convex:
                    raise SyntaxError("concave polygons are not split here")
                triangles = [[f[0], f[k], f[k + 1]] for k in range(1, len(f) - 1)]
            else:
                triangles = [f]
            for t in triangles:
                lines.append(" ".join(str(v) for v in (t if ccw else t[::-1])) + " -1")
        lines += ["]", "}", "}"]
    return "\n".join(lines) + "\n"


def main():
    args = sys.argv[1:]
    triangulate = args[0] == "--triangulate"
    source, target = args[1:] if triangulate else args
    data = open(source, "rb").read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    with open(target, "w") as f:
        f.write(rewrite(data.decode("latin-1"), triangulate))


if __name__ == "__main__":
    main()
