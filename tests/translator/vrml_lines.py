#!/usr/bin/env python3
"""An independent VRML97 parser that rewrites a model into the line layout:
one Shape per block, one point a line, one triangle a line, brackets on
lines of their own. It shares nothing with ostrel's reader; the layout tests
compare ostrel(file) with ostrel(rewrite), whose reading every earlier
version of ostrel agrees on.

The parser builds the whole scene as a tree (nodes, fields, values), then
walks it: every Shape outside PROTO declarations whose geometry is an
IndexedFaceSet, in document order, gives a block of its coord's points and
its coordIndex faces; DEF/USE are resolved by name (a USEd Shape is the same
Shape, read once; a USEd face set or Coordinate is copied). Polygons are
written as they are unless --triangulate: then a convex face set's polygons
are split as fans (v0 vi vi+1).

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
            if isinstance(geometry, Node) and geometry.type == "IndexedFaceSet":
                coord = resolve(geometry.fields.get("coord"))
                numbers = coord.fields.get("point", []) if isinstance(coord, Node) else []
                indices = [int(v, 0) for v in geometry.fields.get("coordIndex", [])]
                convex = geometry.fields.get("convex", ["TRUE"]) != ["FALSE"]
                out[slot] = (numbers, indices, convex)
            return
        for v in value.fields.values():
            visit(v)

    visit(scene)
    return [b for b in out if b is not None]


def rewrite(text, triangulate):
    scene = Parser(tokens(text)).statements()
    lines = ["#VRML V2.0 utf8"]
    for numbers, indices, convex in blocks(scene):
        if len(numbers) % 3:
            raise SyntaxError("a point with fewer than three coordinates")
        faces, face = [], []
        for v in indices + ([-1] if indices and indices[-1] != -1 else []):
            if v == -1:
                faces.append(face)
                face = []
            else:
                face.append(v)
        lines += ["Shape {", "geometry IndexedFaceSet {", "coord Coordinate {", "point ["]
        lines += [" ".join(numbers[i:i + 3]) for i in range(0, len(numbers), 3)]
        lines += ["]", "}", "coordIndex ["]
        for f in faces:
            if triangulate and len(f) > 3:
                if not convex:
                    raise SyntaxError("concave polygons are not split here")
                lines += ["%d %d %d -1" % (f[0], f[k], f[k + 1]) for k in range(1, len(f) - 1)]
            else:
                lines.append(" ".join(str(v) for v in f) + " -1")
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
