/*
 * Reads a fuzz input back into a Model, changes it at random and writes it out again as VRML or as
 * one of the OBJ, OFF, PLY and STL forms. The text carries nearly all of the model's state: option
 * lines, a layout line or a variant number record how it was written, so reading and writing have
 * to be changed together. MeshOfModelText uses that to predict the tables the reader must fill,
 * but only for bytes that the model writes back exactly. Coordinates stay text throughout, so odd
 * spellings of numbers survive. All random choices come from the generator passed in, which makes
 * a mutation repeatable from its seed.
 */
#include "model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <utility>

namespace {

// The other formats read (below).
bool ReadFormat(const std::string& text, Model* model);
std::string WriteFormat(const Model& m);
void MeshOfFormat(const Model& m, ExpectedMesh* mesh);

// Whole numbers below 1e9 are written plainly, 3.0 as "3"; others with 17 significant digits,
// which read back as the same double, so 0.1 becomes "0.10000000000000001".
std::string Number(double v) {
  char text[40];
  if (v == std::floor(v) && std::fabs(v) < 1e9) snprintf(text, sizeof text, "%.0f", v);
  else snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Returns 0 to n - 1. n must be at least 1, so callers make sure that the list they pick from is
// not empty.
int Pick(std::mt19937& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
bool Chance(std::mt19937& rng, int percent) { return Pick(rng, 100) < percent; }

size_t TriangleCount(const Model& m) {
  size_t n = 0;
  for (const ModelShape& s : m.shapes) n += s.triangles.size();
  return n;
}

// Coordinates that stress the arithmetic and the number fields.
const char* const kOddNumbers[] = {
    "1e308",  "-1e308", "-0.0", "0", "4.9e-324", "2.2250738585072014e-308", "1e-310", "123456789", "-12345678.9",
    "99999999.99999999", "-9999999.5", "1e15", "0.5", "1e-7", "1e-300", "3.0000000000000004", "1e+2", "-.5", "7.",
};

// A primitive with its own point numbers from 0 and numeric coordinates. AddPiece turns both into
// a shape's numbering and text.
struct Piece {
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<int32_t, 3>> triangles;
};

// The corners go round the quad in order; either diagonal keeps that winding in both triangles.
void Quad(Piece& p, int32_t a, int32_t b, int32_t c, int32_t d, bool otherDiagonal) {
  if (otherDiagonal) {
    p.triangles.push_back({a, b, d});
    p.triangles.push_back({b, c, d});
  } else {
    p.triangles.push_back({a, b, c});
    p.triangles.push_back({a, c, d});
  }
}

// A planar plate on a grid with cells left out: holes, notches, holes that
// touch each other or the rim at one node.
Piece Plate(std::mt19937& rng) {
  Piece p;
  int nx = 1 + Pick(rng, 5), ny = 1 + Pick(rng, 5);
  // 0, 15 or 30 percent of the cells are left out. Their points stay, so some may belong to no
  // triangle, and a plate can even end up without triangles.
  int share = Pick(rng, 3) * 15;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) p.points.push_back({double(i), double(j), 0});
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      if (Chance(rng, share)) continue;
      // Points lie row by row, nx + 1 to a row. With nx = 2 the cell i = 1, j = 0 has a = 1 and
      // the corners 1, 2, 5, 4.
      int32_t a = j * (nx + 1) + i;
      Quad(p, a, a + 1, a + nx + 2, a + nx + 1, Chance(rng, 50));
    }
  return p;
}

// A ring: a 3 x 3 plate without its middle cell, a face with a hole.
Piece Ring(std::mt19937& rng) {
  Piece p;
  for (int j = 0; j <= 3; ++j)
    for (int i = 0; i <= 3; ++i) p.points.push_back({double(i), double(j), 0});
  // Eight of the nine cells are filled, which makes 16 triangles around the hole.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      if (i != 1 || j != 1) Quad(p, j * 4 + i, j * 4 + i + 1, j * 4 + i + 5, j * 4 + i + 4, Chance(rng, 50));
  return p;
}

// A closed box of n x n quads a side, wound outwards.
Piece Box(std::mt19937& rng) {
  Piece p;
  int n = 1 + Pick(rng, 2);
  // Gives the number of a point and adds it when new, so neighbouring sides share nodes and the
  // box is closed. Exact comparison works because the coordinates are small whole numbers. n = 1
  // gives 8 points and 12 triangles, n = 2 gives 26 and 48.
  auto at = [&](std::array<double, 3> v) {
    for (size_t i = 0; i < p.points.size(); ++i)
      if (p.points[i] == v) return static_cast<int32_t>(i);
    p.points.push_back(v);
    return static_cast<int32_t>(p.points.size() - 1);
  };
  for (int axis = 0; axis < 3; ++axis)
    for (int side : {0, n})
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          auto corner = [&](int a, int b) {
            std::array<double, 3> v{};
            // The two other axes follow in cyclic order, so walking a and then b winds the quad
            // towards the positive axis.
            v[axis] = side;
            v[(axis + 1) % 3] = a;
            v[(axis + 2) % 3] = b;
            return at(v);
          };
          int32_t q[4] = {corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)};
          // The side at 0 has to face the negative axis, so its corners are turned round.
          if (side == 0) std::reverse(q, q + 4);
          Quad(p, q[0], q[1], q[2], q[3], Chance(rng, 30));
        }
  return p;
}

// Each side is walked once in either direction by its two triangles, so the surface is closed and
// wound outwards.
Piece Tetrahedron() {
  return {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}};
}

Piece Octahedron() {
  Piece p{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}, {}};
  // Points 0 and 1 are opposite each other, as are 2 and 3; this order goes round the equator so
  // that neighbours in the list share an edge.
  int32_t ring[4] = {0, 2, 1, 3};
  for (int k = 0; k < 4; ++k) {
    p.triangles.push_back({ring[k], ring[(k + 1) % 4], 4});
    // The lower half has its equator sides the other way round, which keeps its triangles facing
    // outwards.
    p.triangles.push_back({ring[(k + 1) % 4], ring[k], 5});
  }
  return p;
}

// Triangles around one centre node, open or closed, sometimes with a second
// fan around the same centre.
Piece Fan(std::mt19937& rng) {
  Piece p;
  int d = 3 + Pick(rng, 10);
  bool closed = Chance(rng, 50);
  p.points.push_back({0, 0, double(Pick(rng, 2))});
  for (int k = 0; k < d; ++k) {
    // The rim points are rounded to whole numbers, and about one in three is lifted to z = 1, so
    // neighbouring triangles are often not in one plane.
    double angle = 6.283185307179586 * k / d;
    p.points.push_back({std::round(4 * cos(angle)), std::round(4 * sin(angle)), double(Pick(rng, 3) == 0)});
  }
  // A closed fan has d triangles, an open one d - 1. The remainder leads the last one back to the
  // first rim point: d = 5, k = 4 gives 0 5 1.
  for (int k = 0; k < (closed ? d : d - 1); ++k) p.triangles.push_back({0, 1 + k, 1 + (k + 1) % d});
  if (Chance(rng, 30)) {
    // The second fan has four points of its own at z = 2 and shares nothing but node 0 with the
    // first, so two surfaces touch at a single node.
    int32_t base = static_cast<int32_t>(p.points.size());
    for (int k = 0; k < 4; ++k) p.points.push_back({double(k), double(Pick(rng, 5) - 2), 2});
    for (int k = 0; k < 3; ++k) p.triangles.push_back({0, base + k, base + k + 1});
  }
  return p;
}

// Many triangles around one node, in one or two rings, some spokes lifted:
// a node of high degree where several faces meet.
Piece Star(std::mt19937& rng) {
  Piece p;
  // 20 to 79 spokes meet at node 0. About 15 percent of the rim points are lifted to z = 1, which
  // breaks the plane into several faces.
  int d = 20 + Pick(rng, 60);
  bool closed = Chance(rng, 60);
  p.points.push_back({0, 0, 0});
  for (int k = 0; k < d; ++k) {
    double angle = 6.283185307179586 * k / d;
    p.points.push_back({10 * cos(angle), 10 * sin(angle), Chance(rng, 15) ? 1.0 : 0.0});
  }
  for (int k = 0; k < (closed ? d : d - 1); ++k) p.triangles.push_back({0, 1 + k, 1 + (k + 1) % d});
  // Every second triangle is repeated with the other winding: k = 2 adds 0 4 3 to 0 3 4. In a
  // closed star the two spokes of such a triangle then belong to three triangles or more.
  if (Chance(rng, 30))  // a cone over the same centre
    for (int k = 0; k < d; k += 2) p.triangles.push_back({0, 1 + (k + 1) % d, 1 + k});
  return p;
}

// A strip that turns by a small angle at every quad, so merges hinge on
// the merge angle.
Piece Bend(std::mt19937& rng) {
  Piece p;
  int quads = 2 + Pick(rng, 6);
  // The step is 0.25 to 2 degrees, converted to radians. It thus lies below, at or above the
  // default merge angle of 1 degree.
  double step = (Pick(rng, 8) + 1) * 0.25 * 0.017453292519943295;
  double y = 0, z = 0, turn = 0;
  for (int i = 0; i <= quads; ++i) {
    p.points.push_back({0, y, z});
    p.points.push_back({1, y, z});
    // The point moves by one unit along the current direction before the direction turns, so the
    // first quad is flat and neighbouring quads differ by one step.
    y += cos(turn);
    z += sin(turn);
    turn += step;
  }
  for (int i = 0; i < quads; ++i) Quad(p, 2 * i, 2 * i + 1, 2 * i + 3, 2 * i + 2, Chance(rng, 50));
  return p;
}

// Triangles over a handful of nodes, some naming a node twice.
Piece Soup(std::mt19937& rng) {
  Piece p;
  // At least three points, because the loop that looks for three different corners could not end
  // with fewer.
  int k = 3 + Pick(rng, 5);
  for (int i = 0; i < k; ++i) p.points.push_back({double(Pick(rng, 5) - 2), double(Pick(rng, 5) - 2), double(Pick(rng, 5) - 2)});
  for (int n = 1 + Pick(rng, 12); n > 0; --n) {
    std::array<int32_t, 3> t{Pick(rng, k), Pick(rng, k), Pick(rng, k)};
    if (Chance(rng, 70))
      while (t[1] == t[0] || t[2] == t[0] || t[2] == t[1]) t = {Pick(rng, k), Pick(rng, k), Pick(rng, k)};
    p.triangles.push_back(t);
  }
  return p;
}

// Pick gives 0 to 8, so the default stands for 7.
Piece RandomPiece(std::mt19937& rng) {
  switch (Pick(rng, 9)) {
    case 8: return Star(rng);
    case 0: return Plate(rng);
    case 1: return Ring(rng);
    case 2: return Box(rng);
    case 3: return Tetrahedron();
    case 4: return Octahedron();
    case 5: return Fan(rng);
    case 6: return Bend(rng);
    default: return Soup(rng);
  }
}

// Adds a piece to a shape, moved somewhere, sometimes flipped, and sometimes
// glued onto the shape's own nodes: at one node (surfaces touching there) or
// along one side of a triangle (an edge of more triangles).
void AddPiece(ModelShape& shape, Piece piece, std::mt19937& rng) {
  // A piece that does not fit is left out whole, because cutting its points would leave triangles
  // without corners.
  if (shape.points.size() + piece.points.size() > kMaxShapePoints) return;
  double shift[3] = {double(Pick(rng, 7) - 3), double(Pick(rng, 7) - 3), double(Pick(rng, 3) - 1)};
  bool flip = Chance(rng, 20);
  // Maps the piece's point numbers to the shape's. Gluing changes entries of this map, and the
  // triangles are translated through it at the end.
  std::vector<int32_t> where(piece.points.size());
  for (size_t i = 0; i < piece.points.size(); ++i) {
    where[i] = static_cast<int32_t>(shape.points.size());
    std::array<std::string, 3> p;
    for (int c = 0; c < 3; ++c) p[static_cast<size_t>(c)] = Number(piece.points[i][static_cast<size_t>(c)] + shift[c]);
    shape.points.push_back(p);
  }
  // Gluing redirects one corner of the piece's first triangle to a corner of an existing triangle,
  // and half the time a second one to the next corner. The points they replace stay in the shape
  // unused. `t` refers into shape.triangles, so this must be finished before the loop below
  // appends to that list.
  if (!shape.triangles.empty() && !where.empty() && Chance(rng, 50)) {
    const std::array<int32_t, 3>& t = shape.triangles[static_cast<size_t>(Pick(rng, static_cast<int>(shape.triangles.size())))];
    const std::array<int32_t, 3>& own = piece.triangles.empty() ? std::array<int32_t, 3>{0, 1, 2} : piece.triangles[0];
    int k = Pick(rng, 3);
    where[static_cast<size_t>(own[0]) % where.size()] = t[static_cast<size_t>(k)];
    if (Chance(rng, 50) && where.size() > 1 && own[1] != own[0])
      where[static_cast<size_t>(own[1]) % where.size()] = t[static_cast<size_t>((k + 1) % 3)];
  }
  for (std::array<int32_t, 3> t : piece.triangles) {
    if (flip) std::swap(t[1], t[2]);
    shape.triangles.push_back({where[static_cast<size_t>(t[0])], where[static_cast<size_t>(t[1])], where[static_cast<size_t>(t[2])]});
  }
}

// A model without shapes gets an empty one first, so there is always something to return. The
// reference holds until the list of shapes changes.
ModelShape& AnyShape(Model& m, std::mt19937& rng) {
  if (m.shapes.empty()) m.shapes.emplace_back();
  return m.shapes[static_cast<size_t>(Pick(rng, static_cast<int>(m.shapes.size())))];
}

// A shape that has triangles, or null.
ModelShape* ShapeWithTriangles(Model& m, std::mt19937& rng) {
  // A shape with triangles has points as well, since the triangles number them, so callers that
  // get a shape may use AnyTriangle and AnyPoint on it.
  std::vector<ModelShape*> candidates;
  for (ModelShape& s : m.shapes)
    if (!s.triangles.empty()) candidates.push_back(&s);
  if (candidates.empty()) return nullptr;
  return candidates[static_cast<size_t>(Pick(rng, static_cast<int>(candidates.size())))];
}

// The shape must have triangles; ShapeWithTriangles finds one that does.
std::array<int32_t, 3>& AnyTriangle(ModelShape& s, std::mt19937& rng) {
  return s.triangles[static_cast<size_t>(Pick(rng, static_cast<int>(s.triangles.size())))];
}

int32_t AnyPoint(const ModelShape& s, std::mt19937& rng) { return Pick(rng, static_cast<int>(s.points.size())); }

double Value(const std::string& text) { return strtod(text.c_str(), nullptr); }

// Makes one random edit. `room` and `s` are worked out before the choice: cases that add a
// triangle to a shape check `room`, cases that need one check `s`, and an edit that is not
// possible leaves the model as it is.
void MutateOnce(Model& m, std::mt19937& rng) {
  bool room = TriangleCount(m) < kMaxModelTriangles;
  ModelShape* s = ShapeWithTriangles(m, rng);
  switch (Pick(rng, 17)) {
    case 15: {  // the whole model one to three points under as many triangles as a model holds
      ModelShape crowd;
      // With one point every triangle names the same node three times; with two or three, the same
      // few edges carry most of the triangles.
      int points = 1 + Pick(rng, 3);
      for (int i = 0; i < points; ++i) crowd.points.push_back({Number(i), Number(i % 2), "0"});
      for (size_t t = 0; t < kMaxModelTriangles; ++t)
        crowd.triangles.push_back({Pick(rng, points), Pick(rng, points), Pick(rng, points)});
      // Replaces the whole list of shapes, so `s` must not be used after it.
      m.shapes.assign(1, crowd);
      break;
    }
    case 0:  // a new primitive, often glued to what is there
      if (room) AddPiece(Chance(rng, 70) ? AnyShape(m, rng) : m.shapes.emplace_back(), RandomPiece(rng), rng);
      break;
    case 1:  // one more triangle on a side of a triangle: edges of 3, 4, 5 and more triangles
      if (s && room && s->points.size() < kMaxShapePoints) {
        // A copy, not a reference, because the push_back below may move the list.
        std::array<int32_t, 3> t = AnyTriangle(*s, rng);
        int k = Pick(rng, 3);
        // The number one past the last point stands for a new apex, which is then added; otherwise
        // an existing point is taken, possibly a corner of the same triangle.
        int32_t apex = Chance(rng, 50) ? AnyPoint(*s, rng) : static_cast<int32_t>(s->points.size());
        if (apex == static_cast<int32_t>(s->points.size()))
          s->points.push_back({Number(Pick(rng, 5) - 2), Number(Pick(rng, 5) - 2), Number(Pick(rng, 5) - 2)});
        int32_t a = t[static_cast<size_t>(k)], b = t[static_cast<size_t>((k + 1) % 3)];
        if (Chance(rng, 50)) std::swap(a, b);
        // About one time in three, up to four identical triangles are added, which raises the
        // count of the side quickly.
        for (int copies = Chance(rng, 30) ? 1 + Pick(rng, 4) : 1; copies > 0; --copies) s->triangles.push_back({a, b, apex});
      }
      break;
    case 2:  // a triangle that names a node twice or three times
      if (s && room) {
        int32_t a = AnyPoint(*s, rng), b = AnyPoint(*s, rng);
        std::array<int32_t, 3> t = Chance(rng, 20) ? std::array<int32_t, 3>{a, a, a} : std::array<int32_t, 3>{a, a, b};
        // Moves the odd corner to any position: a a b, a b a or b a a.
        std::rotate(t.begin(), t.begin() + Pick(rng, 3), t.end());
        s->triangles.push_back(t);
      }
      break;
    case 3:  // a copy of a triangle, in either winding
      if (s && room) {
        std::array<int32_t, 3> t = AnyTriangle(*s, rng);
        if (Chance(rng, 50)) std::swap(t[0], t[1]);
        s->triangles.push_back(t);
      }
      break;
    case 4:  // the other winding
      if (s) {
        std::array<int32_t, 3>& t = AnyTriangle(*s, rng);
        std::swap(t[1], t[2]);
      }
      break;
    case 5:  // a triangle less: holes and rims; or a shape less
      // A whole shape goes only when another one remains, so the model does not lose its last
      // shape here.
      if (m.shapes.size() > 1 && Chance(rng, 20))
        m.shapes.erase(m.shapes.begin() + Pick(rng, static_cast<int>(m.shapes.size())));
      else if (s)
        s->triangles.erase(s->triangles.begin() + Pick(rng, static_cast<int>(s->triangles.size())));
      break;
    case 6:  // an odd coordinate
      if (s) {
        // Either a spelling from kOddNumbers is stored as it stands, or the value is moved by 1e-9
        // down, up or not at all, which also rewrites it in the form that Number gives.
        std::string& c = s->points[static_cast<size_t>(AnyPoint(*s, rng))][static_cast<size_t>(Pick(rng, 3))];
        c = Chance(rng, 70) ? kOddNumbers[Pick(rng, sizeof kOddNumbers / sizeof kOddNumbers[0])]
                            : Number(Value(c) + (Pick(rng, 3) - 1) * 1e-9);
      }
      break;
    case 7:  // a node on top of another: zero-area triangles
      // Changes the position and not the triangles, so the two nodes stay separate with equal
      // coordinates. Nothing happens when both picks are the same point.
      if (s) s->points[static_cast<size_t>(AnyPoint(*s, rng))] = s->points[static_cast<size_t>(AnyPoint(*s, rng))];
      break;
    case 8:  // a triangle's corner moved onto the line through the other two
      if (s) {
        std::array<int32_t, 3> t = AnyTriangle(*s, rng);
        const auto& a = s->points[static_cast<size_t>(t[0])];
        const auto& b = s->points[static_cast<size_t>(t[1])];
        // 0.5 puts the corner halfway between the two others, 2.0 beyond the second: with a = 0
        // and b = 2 it lands at 1 or at 4. Every triangle that uses the point moves with it.
        double f = Chance(rng, 50) ? 0.5 : 2.0;
        std::array<std::string, 3> p;
        for (size_t c = 0; c < 3; ++c) p[c] = Number(Value(a[c]) + f * (Value(b[c]) - Value(a[c])));
        s->points[static_cast<size_t>(t[2])] = p;
      }
      break;
    case 9:  // two nodes made one: surfaces that touch, edges that fold
      if (s) {
        int32_t keep = AnyPoint(*s, rng), gone = AnyPoint(*s, rng);
        // The triangles are renumbered and the point itself stays behind unused. A triangle that
        // had both nodes now names one of them twice.
        for (auto& t : s->triangles)
          for (int32_t& v : t)
            if (v == gone) v = keep;
      }
      break;
    case 10:  // a side split in one of its triangles only: a T-junction
      if (s && room && s->points.size() < kMaxShapePoints) {
        // The side from t[0] to t[1] is split, while a neighbour on that side keeps it whole. `a`
        // and `b` refer into the points and `t` into the triangles, so the midpoint and the second
        // triangle are built before either list grows.
        std::array<int32_t, 3>& t = AnyTriangle(*s, rng);
        const auto& a = s->points[static_cast<size_t>(t[0])];
        const auto& b = s->points[static_cast<size_t>(t[1])];
        std::array<std::string, 3> mid;
        for (size_t c = 0; c < 3; ++c) mid[c] = Number((Value(a[c]) + Value(b[c])) / 2);
        int32_t middle = static_cast<int32_t>(s->points.size());
        s->points.push_back(mid);
        // Takes the old t[1] before it is replaced: 0 1 2 with middle 7 becomes 0 7 2 and 7 1 2.
        std::array<int32_t, 3> second{middle, t[1], t[2]};
        t[1] = middle;
        s->triangles.push_back(second);
      }
      break;
    case 11:  // a point that no triangle uses, or an empty shape
      if (Chance(rng, 50)) {
        ModelShape& any = AnyShape(m, rng);
        if (any.points.size() < kMaxShapePoints) any.points.push_back({Number(Pick(rng, 9)), "0", "0"});
      } else if (m.shapes.size() < 6) {
        m.shapes.emplace_back().points.push_back({"0", "0", "0"});
      }
      break;
    case 12:  // the two arrays in the other order
      AnyShape(m, rng).indexFirst ^= true;
      break;
    case 13:  // layout
      switch (Pick(rng, 16)) {
        case 11: m.ccwFalse ^= true; break;
        case 12: m.vrml1 ^= true; break;
        case 13: m.transforms ^= true; break;
        case 14:  // a shape used again, or none
          // The list holds shape numbers, which may outlive their shape when a later edit removes
          // it; WriteVrml leaves out those that no longer fit.
          if (m.instances.size() < kMaxInstances && !m.shapes.empty() && Chance(rng, 80))
            m.instances.push_back(Pick(rng, static_cast<int>(m.shapes.size())));
          else
            m.instances.clear();
          break;
        // May ask for more shapes than there are; InlinedShapes limits the number when the model
        // is written.
        case 15: m.inlined = Pick(rng, 3); break;
        case 8:
        case 9: m.format = Pick(rng, kFormats); break;
        // A fresh 32-bit value; the writers take from it the bits that their format uses. VRML
        // ignores it.
        case 10: m.variant = static_cast<uint32_t>(rng()); break;
        case 0: m.commas ^= true; break;
        case 1: m.crlf ^= true; break;
        case 2: m.layout = Pick(rng, kLayouts); break;
        case 3: m.defs ^= true; break;
        case 4: m.proto ^= true; break;
        case 5: m.comments ^= true; break;
        case 6: m.quads ^= true; break;
        default: m.gzip ^= true; break;
      }
      break;
    case 14: {  // merge angle
      // Kept as text, and an empty one writes no angle line in VRML.
      static const char* const kAngles[] = {"", "0", "1", "10", "30", "45", "89.9", "90", "179", "180", "-5", "360", "0.25"};
      m.angle = kAngles[Pick(rng, sizeof kAngles / sizeof kAngles[0])];
      break;
    }
    default:  // shapes apart or together
      if (m.shapes.size() > 1 && Chance(rng, 50)) {
        size_t a = static_cast<size_t>(Pick(rng, static_cast<int>(m.shapes.size())));
        size_t b = static_cast<size_t>(Pick(rng, static_cast<int>(m.shapes.size())));
        // Joining needs two different shapes, and the sum of their points must stay within the
        // limit.
        if (a != b && m.shapes[a].points.size() + m.shapes[b].points.size() <= kMaxShapePoints) {
          // Triangles of b are shifted by the points that a already had: with 8 points in a,
          // corner 2 becomes 10. The shape b is erased last, after its contents are copied.
          int32_t base = static_cast<int32_t>(m.shapes[a].points.size());
          for (auto& p : m.shapes[b].points) m.shapes[a].points.push_back(p);
          for (auto t : m.shapes[b].triangles) m.shapes[a].triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
          m.shapes.erase(m.shapes.begin() + static_cast<std::ptrdiff_t>(b));
        }
      } else if (s && m.shapes.size() < 6) {
        // The triangles from some point on move to a shape of their own, with
        // copies of all the points.
        ModelShape part;
        part.points = s->points;
        // May be 0, and then the old shape keeps its points but no triangles.
        size_t from = static_cast<size_t>(Pick(rng, static_cast<int>(s->triangles.size())));
        part.triangles.assign(s->triangles.begin() + static_cast<std::ptrdiff_t>(from), s->triangles.end());
        s->triangles.resize(from);
        // Comes after the last use of `s`, because growing the list may move the shapes.
        m.shapes.push_back(part);
      }
      break;
  }
}

// A coordinate as the accepted syntax reads it: the longest prefix that is a
// decimal number (sign, digits with a point and fraction, an exponent), or 0.
double Coordinate(const std::string& field) {
  // strtod alone would read more than the syntax allows, such as "0x10" as 16 or "inf" as
  // infinity. Cutting the field to its decimal prefix first gives 0 for both.
  size_t i = field[0] == '+' || field[0] == '-';
  size_t digits = 0;
  auto isDigit = [&](size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '9'; };
  for (; isDigit(i); ++i) ++digits;
  // Digits before and after the point are counted together, so "7." and "-.5" are numbers while a
  // lone "." is 0.
  if (i < field.size() && field[i] == '.')
    for (++i; isDigit(i); ++i) ++digits;
  if (digits == 0) return 0.0;
  if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
    // An exponent counts only with a digit in it: "2e+" is read as 2, "2e+1" as 20.
    size_t j = i + 1;
    if (j < field.size() && (field[j] == '+' || field[j] == '-')) ++j;
    if (isDigit(j)) {
      while (isDigit(j)) ++j;
      i = j;
    }
  }
  return strtod(field.substr(0, i).c_str(), nullptr);
}

}  // namespace

// Holds a whole shape that must not show up in the mesh. ReadModel removes exactly this text
// before it looks for shapes, and the expected mesh has no block for it.
const char kProto[] =
    "PROTO Part [ field SFVec3f size 1 1 1 field MFNode extra [ ] ] {\n"
    "  Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] } coordIndex [ 0 1 2 -1 ] } }\n"
    "}\n"
    "Part { size 2 2 2 }\n";

// The second test is what makes the prediction reliable: bytes that were damaged or cut may still
// give a model, but one that is written differently, and then no mesh is claimed. On false *mesh
// is left as it was.
bool MeshOfModelText(const std::string& bytes, ExpectedMesh* mesh) {
  Model model;
  if (!ReadModel(bytes, &model) || WriteModel(model) != bytes) return false;
  if (model.format != kVrml) {
    MeshOfFormat(model, mesh);
    return true;
  }
  // The blocks: every shape, then with --transforms each instance again
  // (placed by a Transform that moves nothing).
  std::vector<size_t> blocks;
  // The order is that of the text: the shapes of the first file, those behind the Inline, then the
  // instances, which WriteVrml puts last.
  for (size_t s = 0; s < model.shapes.size(); ++s) blocks.push_back(s);
  if (model.transforms)
    for (int32_t k : model.instances) blocks.push_back(static_cast<size_t>(k));
  for (size_t b = 0; b < blocks.size(); ++b) {
    const ModelShape& shape = model.shapes[blocks[b]];
    // Triangles count from 0 within their shape and the tables from 1 over the whole mesh: after a
    // block of 4 points, 0 1 2 becomes 5 6 7. An instance gets copies of its points and a block
    // number of its own.
    int32_t offset = static_cast<int32_t>(mesh->x.size());
    for (const auto& p : shape.points) mesh->x.push_back({Coordinate(p[0]), Coordinate(p[1]), Coordinate(p[2])});
    for (const auto& t : shape.triangles) {
      mesh->node.push_back({t[0] + offset + 1, t[1] + offset + 1, t[2] + offset + 1});
      mesh->iflag.push_back(static_cast<int32_t>(b) + 1);
    }
  }
  return true;
}

namespace {

// The words of a model's text: brackets and braces are words of their own,
// blanks (as the reader has them, vertical tabs and form feeds too) and
// commas separate, comments are skipped.
std::vector<std::string> Words(const std::string& text) {
  // So "point[0 1,2]" gives point, [, 0, 1, 2 and ].
  std::vector<std::string> words;
  std::string word;
  auto end = [&] {
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A comment may follow a word without a blank, so the word is closed first. Dropping comments
    // here also keeps the brackets that WriteVrml puts into some of them from ending an array.
    if (c == '#') {
      end();
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      end();
    } else if (c == '[' || c == ']' || c == '{' || c == '}') {
      end();
      words.push_back(std::string(1, c));
    } else {
      word += c;
    }
  }
  // The last word may have no separator after it.
  end();
  return words;
}

}  // namespace

// Lenient on purpose of use: any text with at least one shape gives a model, with lists cut to
// their limits and indices made to fit. *model is set only when the result is true.
bool ReadModel(const std::string& bytes, Model* model) {
  Model m;
  // The two files are split before decompression, since the mark and the second file stand
  // uncompressed after a gzip first file.
  const size_t mark = bytes.find(kSecondFile);
  const std::string first = bytes.substr(0, mark);
  const std::string second = mark == std::string::npos ? "" : bytes.substr(mark + sizeof kSecondFile - 1);
  std::string text = TextOfInput(first);
  // TextOfInput returns anything that is not gzip unchanged, so a difference means that the input
  // was compressed.
  m.gzip = text.size() != first.size() || text != first;
  // The other formats are tried first; ReadFormat returns false for a text that begins like none
  // of them.
  if (ReadFormat(text, model)) {
    model->gzip = m.gzip;
    return true;
  }
  m.crlf = text.find("\r\n") != std::string::npos;
  std::istringstream in(text);
  std::string line;
  // WriteVrml writes at most five such lines: the header, the angle, the two options and the
  // layout.
  for (int n = 0; n < 5 && std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    static const std::string kAngle = "# merge angle ", kLayout = "# layout ";
    if (line.compare(0, kAngle.size(), kAngle) == 0) m.angle = line.substr(kAngle.size(), 16);
    if (line == "# triangulate") m.quads = true;
    if (line == "# transforms") m.transforms = true;
    if (line.compare(0, kLayout.size(), kLayout) == 0) {
      // A damaged number is brought into the range of known layouts.
      m.layout = std::clamp(atoi(line.c_str() + kLayout.size()), 0, kLayouts - 1);
      m.defs = line.find(" defs") != std::string::npos;
      m.proto = line.find(" proto") != std::string::npos;
      m.comments = line.find(" comments") != std::string::npos;
      m.ccwFalse = line.find(" ccw") != std::string::npos;
    }
  }
  m.vrml1 = text.compare(0, 10, "#VRML V1.0") == 0;
  // The PROTO goes before the commas are looked for, because it has commas itself and would set
  // the flag for every model that carries it.
  size_t proto = text.find(kProto);
  if (proto != std::string::npos) text.erase(proto, sizeof kProto - 1);
  m.commas = text.find(',') != std::string::npos;
  // The shapes of a file, appended; the names of Coordinates are the file's own.
  auto readShapes = [&](const std::vector<std::string>& w) {
    // Local to one call, so a name defined in the first file is not found from the second.
    std::vector<std::pair<std::string, std::vector<std::array<std::string, 3>>>> named;
    ModelShape* shape = nullptr;
    bool seenPoints = false;
    std::string pendingDef;
    for (size_t i = 0; i < w.size(); ++i) {
      // A VRML 1.0 model has Separators in place of Shapes. Everything up to the first of them is
      // ignored.
      if (w[i] == "Shape" || (m.vrml1 && w[i] == "Separator")) {
        shape = &m.shapes.emplace_back();
        seenPoints = false;
        pendingDef.clear();
      }
      if (!shape) continue;
      if (w[i] == "coord" && i + 2 < w.size() && (w[i + 1] == "USE" || w[i + 1] == "DEF")) {
        if (w[i + 1] == "DEF") {
          // The name waits here until the point array that follows is complete.
          pendingDef = w[i + 2];
        } else {
          for (const auto& n : named)
            if (n.first == w[i + 2]) shape->points = n.second;
          // A reused Coordinate counts as the points of the shape, so indices after it are not
          // taken to come first.
          seenPoints = true;
        }
        continue;
      }
      bool points = w[i] == "point", indices = w[i] == "coordIndex";
      if ((!points && !indices) || i + 1 >= w.size() || w[i + 1] != "[") continue;
      if (indices && !seenPoints) shape->indexFirst = true;
      seenPoints = seenPoints || points;
      std::vector<std::string> values;
      for (i += 2; i < w.size() && w[i] != "]"; ++i) values.push_back(w[i]);
      if (points) {
        // Fills the last point up with zeros: 7 values become 9.
        values.resize((values.size() + 2) / 3 * 3, "0");
        for (size_t v = 0; v + 2 < values.size() && shape->points.size() < kMaxShapePoints; v += 3)
          shape->points.push_back({values[v].substr(0, 32), values[v + 1].substr(0, 32), values[v + 2].substr(0, 32)});
        if (!pendingDef.empty()) named.emplace_back(pendingDef, shape->points);
        pendingDef.clear();
      } else {
        std::vector<int32_t> face;
        // Closes a last face that has no -1 of its own. When it has one, the face is empty by then
        // and adds nothing.
        values.push_back("-1");
        for (const std::string& v : values) {
          int32_t index = atoi(v.c_str());
          if (index != -1) {
            face.push_back(index);
            continue;
          }
          // Splits a face as a fan from its first corner: 0 1 2 3 gives 0 1 2 and 0 2 3, the pair
          // that Faces joins again. Fewer than three corners give no triangle.
          for (size_t k = 1; k + 1 < face.size(); ++k) shape->triangles.push_back({face[0], face[k], face[k + 1]});
          face.clear();
        }
      }
    }
  };
  const std::vector<std::string> words = Words(text);
  readShapes(words);
  // The shapes found up to here belong to the first file; what the second one adds makes up
  // m.inlined.
  const size_t own = m.shapes.size();
  if (!second.empty()) readShapes(Words(second));
  m.inlined = static_cast<int32_t>(m.shapes.size() - own);
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "USE" && words[i + 1].size() > 1 && words[i + 1][0] == 'S' && m.instances.size() < kMaxInstances) {
      const int32_t k = atoi(words[i + 1].c_str() + 1);
      if (k >= 0 && static_cast<size_t>(k) < own) m.instances.push_back(k);
    }
  // Under this condition WriteVrml reverses every face; swapping the outer corners turns c b a
  // back into a b c. The condition must stay the same in both functions.
  if (m.ccwFalse && !m.quads && !m.vrml1)
    for (ModelShape& s : m.shapes)
      for (auto& t : s.triangles) std::swap(t[0], t[2]);
  size_t triangles = 0;
  for (ModelShape& s : m.shapes) {
    // Indices that do not fit the shape's points are taken modulo its size.
    int32_t n = static_cast<int32_t>(s.points.size());
    // Must come before the remainder below, which would divide by zero for a shape without points.
    if (n == 0) s.triangles.clear();
    for (auto& t : s.triangles)
      for (int32_t& v : t) v = ((v % n) + n) % n;
    // Cuts the shape that crosses the limit, and later ones to nothing. `triangles` stays at or
    // below the limit, so the subtraction cannot wrap round.
    if (triangles + s.triangles.size() > kMaxModelTriangles) s.triangles.resize(kMaxModelTriangles - triangles);
    triangles += s.triangles.size();
  }
  if (m.shapes.empty()) return false;
  *model = m;
  return true;
}

namespace {

// The faces of a shape: its triangles, or with quads each pair a b c, a c d
// of distinct corners as a b c d.
std::vector<std::vector<int32_t>> Faces(const ModelShape& s, bool quads) {
  // Pairs are looked for between neighbours in the list: 0 1 2 followed by 0 2 3 becomes 0 1 2 3.
  // Splitting such a face as a fan gives the same two triangles in the same order, so the expected
  // mesh holds with and without quads.
  std::vector<std::vector<int32_t>> faces;
  for (size_t t = 0; t < s.triangles.size(); ++t) {
    const auto& a = s.triangles[t];
    if (quads && t + 1 < s.triangles.size()) {
      const auto& b = s.triangles[t + 1];
      if (b[0] == a[0] && b[1] == a[2] && b[2] != a[0] && b[2] != a[1] && b[2] != a[2] && a[0] != a[1] &&
          a[1] != a[2] && a[0] != a[2]) {
        faces.push_back({a[0], a[1], a[2], b[2]});
        // The second triangle is used up and must not start a face of its own.
        ++t;
        continue;
      }
    }
    faces.push_back({a[0], a[1], a[2]});
  }
  return faces;
}

// Closes the face with the -1 that ends it in coordIndex: 0 1 2 with ", " becomes "0, 1, 2, -1".
std::string Joined(const std::vector<int32_t>& face, const char* sep) {
  std::string text;
  for (int32_t v : face) text += std::to_string(v) + sep;
  return text + "-1";
}

}  // namespace

namespace {

// ---- The other formats read -------------------------------------------------
// The bits of a model's variant, per format:
//   OBJ  0 o/g lines even for one shape, 1 "g" for "o", 2 negative indices on
//        every other face, 3-4 the corner form (v, v/vt, v//vn, v/vt/vn), 5 tabs
//        before statements, 6 vt, vn, usemtl, s, l and p statements, 7 a w after
//        x y z, 8 a face continued over two lines, 9 comments after faces;
//   OFF  0-2 the keyword (OFF, COFF, NOFF, STOFF, CNOFF), 3 the counts on its
//        line, 4 colours after faces, 5 comment lines, 6 blank lines, 7
//        comments after vertices;
//   PLY  0 a camera element first, 1 properties around x, y, z, 2-3 the list's
//        types, 4 "vertex_index", 5 a property after the list, 6 float
//        coordinates (binary), 7 a property before the list;
//   STL  0 keywords in capitals (ASCII) or a header beginning "solid"
//        (binary), 1-2 the normals (none, with the corners, against them,
//        "nan"), 3 one facet a line (ASCII) or attributes set (binary), 4
//        indented, 5 "endsolid" without a name.

bool Bit(uint32_t variant, int bit) { return (variant >> bit) & 1; }

// All shapes as one, for the formats of one block.
ModelShape Joined(const Model& m) {
  // Renumbers the triangles of each shape by the points before it: with 4 points in the first
  // shape, 0 1 2 of the second becomes 4 5 6.
  ModelShape j;
  for (const ModelShape& s : m.shapes) {
    const int32_t base = static_cast<int32_t>(j.points.size());
    j.points.insert(j.points.end(), s.points.begin(), s.points.end());
    for (const auto& t : s.triangles) j.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
  }
  return j;
}

// 9 significant digits bring back the same float and 17 the same double.
std::string FloatText(double v, bool single) {
  char text[40];
  snprintf(text, sizeof text, single ? "%.9g" : "%.17g", v);
  return text;
}

// The bytes as the machine holds them, turned round when `big` is set. That matches the names of
// the formats on a little-endian machine.
template <class T>
std::string Raw(T value, bool big) {
  std::string b(sizeof value, '\0');
  memcpy(b.data(), &value, sizeof value);
  if (big) std::reverse(b.begin(), b.end());
  return b;
}

// The header lines that OBJ and OFF carry for the harness and for reading
// the model back: the merge angle, the option, the variant.
std::string OptionLines(const Model& m, const char* end) {
  return (m.angle.empty() ? std::string("#") : "# merge angle " + m.angle) + end + (m.quads ? "# triangulate" : "#") + end +
         "# variant " + std::to_string(m.variant) + end;
}

// A facet's normal as the variant writes it.
std::array<double, 3> NormalOf(const std::array<double, 3> c[3], int kind) {
  if (kind == 0) return {0, 0, 0};
  const double u[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
  const double v[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
  std::array<double, 3> n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  if (kind == 2)
    for (double& x : n) x = -x;
  return n;
}

const char* const kOffKeywords[] = {"OFF", "COFF", "NOFF", "STOFF", "CNOFF"};

// What the variant bits mean for a PLY file. The writer, the reader and MeshOfFormat share this,
// so the properties in the header need not be parsed to read a model back.
struct PlyLayout {
  bool camera, around, vertexIndex, after, single, before;
  const char* countType;
  const char* indexType;
};

PlyLayout PlyLayoutOf(uint32_t v) {
  static const char* const kLists[][2] = {{"uchar", "int"}, {"uint8", "uint32"}, {"ushort", "uint"}, {"int", "int"}};
  // Bits 2 and 3 choose the row: a variant of 4 gives uint8 and uint32.
  const char* const* list = kLists[(v >> 2) & 3];
  return {Bit(v, 0), Bit(v, 1), Bit(v, 4), Bit(v, 5), Bit(v, 6), Bit(v, 7), list[0], list[1]};
}

std::string WriteFormat(const Model& m) {
  const char* end = m.crlf ? "\r\n" : "\n";
  const uint32_t v = m.variant;
  std::string out;
  auto line = [&](const std::string& text) { out += text + end; };
  switch (m.format) {
    case kObj: {
      // Several shapes need group lines whatever the bit says, or they would read back as one.
      const bool groups = Bit(v, 0) || m.shapes.size() > 1;
      const std::string indent = Bit(v, 5) ? "\t" : "";
      out = "# ostrel model" + std::string(end) + OptionLines(m, end);
      // Counts the points written so far over all shapes, since OBJ numbers them through the whole
      // file.
      int32_t defined = 0;
      for (size_t i = 0; i < m.shapes.size(); ++i) {
        const ModelShape& s = m.shapes[i];
        if (groups) line(indent + (Bit(v, 1) ? "g s" : "o s") + std::to_string(i));
        for (const auto& p : s.points) line(indent + "v " + p[0] + " " + p[1] + " " + p[2] + (Bit(v, 7) ? " 1.0" : ""));
        const int32_t offset = defined;
        defined += static_cast<int32_t>(s.points.size());
        if (Bit(v, 6)) {
          line("vt 0.5 0.5");
          line("vn 0 0 1");
          line("usemtl plastic");
          line("s off");
        }
        const std::vector<std::vector<int32_t>> faces = Faces(s, m.quads);
        for (size_t f = 0; f < faces.size(); ++f) {
          std::string text = indent + "f";
          for (size_t k = 0; k < faces[f].size(); ++k) {
            const int32_t number = offset + faces[f][k] + 1;
            // A negative index counts back from the last point defined: with 8 points so far,
            // point 8 is -1 and point 5 is -4.
            const std::string index = std::to_string(Bit(v, 2) && f % 2 ? number - defined - 1 : number);
            static const char* const kForms[] = {"", "/1", "//1", "/1/1"};
            // On every third face a backslash and a line end stand before the second corner, so
            // that the face goes on in the next line.
            text += (Bit(v, 8) && f % 3 == 0 && k == 1 ? " \\" + std::string(end) + " " : " ") + index + kForms[(v >> 3) & 3];
          }
          line(text + (Bit(v, 9) ? " # face " + std::to_string(f) : ""));
        }
        // These statements name points 1 and 2, which must exist by then.
        if (Bit(v, 6) && defined >= 2) {
          line("l 1 2");
          line("p 1");
        }
      }
      return out;
    }
    case kOff: {
      const ModelShape j = Joined(m);
      const std::vector<std::vector<int32_t>> faces = Faces(j, m.quads);
      const std::string keyword = kOffKeywords[(v & 7) % 5];
      const std::string counts = std::to_string(j.points.size()) + " " + std::to_string(faces.size()) + " 0";
      line(Bit(v, 3) ? keyword + " " + counts : keyword);
      // Stands between the keyword and the counts, or after both when they share a line, so the
      // angle is on the second line either way.
      out += OptionLines(m, end);
      if (!Bit(v, 3)) line(counts);
      // Columns after the coordinates follow the letters of the keyword; CNOFF gets the normal
      // first and then the colour.
      std::string extra = keyword.find('N') != std::string::npos ? " 0 0 1" : "";
      if (keyword.find('C') != std::string::npos) extra += " 1 0 0 1";
      if (keyword.compare(0, 2, "ST") == 0) extra += " 0.5 0.5";
      for (size_t i = 0; i < j.points.size(); ++i) {
        if (Bit(v, 5) && i % 4 == 0) line("# vertex " + std::to_string(i));
        if (Bit(v, 6) && i % 5 == 0) line("");
        const auto& p = j.points[i];
        line(p[0] + " " + p[1] + " " + p[2] + extra + (Bit(v, 7) ? " # " + std::to_string(i) : ""));
      }
      for (const auto& f : faces) {
        std::string text = std::to_string(f.size());
        for (int32_t c : f) text += " " + std::to_string(c);
        line(text + (Bit(v, 4) ? " 0.5 0.5 0.5 1" : ""));
      }
      return out;
    }
    case kPlyAscii:
    case kPlyLittle:
    case kPlyBig: {
      const ModelShape j = Joined(m);
      const PlyLayout l = PlyLayoutOf(v);
      const bool binary = m.format != kPlyAscii, big = m.format == kPlyBig;
      // Single precision applies to the binary forms only; the ASCII form carries the coordinate
      // text unchanged.
      const char* coordinate = binary && l.single ? "float" : "double";
      line("ply");
      line(std::string("format ") + (binary ? big ? "binary_big_endian" : "binary_little_endian" : "ascii") + " 1.0");
      // Reading back depends on this comment, since the whole layout is derived from the variant.
      line("comment variant " + std::to_string(v));
      if (l.camera) {
        line("element camera 1");
        line("property float view_px");
        line("property uchar mode");
      }
      line("element vertex " + std::to_string(j.points.size()));
      if (l.around) line("property uchar red");
      line(std::string("property ") + coordinate + " x");
      line(std::string("property ") + coordinate + " y");
      if (l.around) line("property float nx");
      line(std::string("property ") + coordinate + " z");
      line("element face " + std::to_string(j.triangles.size()));
      if (l.before) line("property int material");
      line(std::string("property list ") + l.countType + " " + l.indexType + (l.vertexIndex ? " vertex_index" : " vertex_indices"));
      if (l.after) line("property uchar flags");
      line("end_header");
      // Writes the corner count in the width that the header declared for it: 1, 2 or 4 bytes.
      auto count = [&](int64_t n) {
        const std::string type = l.countType;
        return type == "uchar" || type == "uint8" ? Raw(static_cast<uint8_t>(n), big)
               : type == "ushort"                 ? Raw(static_cast<uint16_t>(n), big)
                                                  : Raw(static_cast<int32_t>(n), big);
      };
      auto number = [&](const std::string& text) {
        return l.single ? Raw(static_cast<float>(Value(text)), big) : Raw(Value(text), big);
      };
      // One camera takes 5 bytes in binary, a float and a uchar, or one line in ASCII; ReadFormat
      // skips the same amount.
      if (l.camera) out += binary ? Raw(1.5f, big) + Raw(uint8_t{3}, big) : std::string("1.5 3") + end;
      for (const auto& p : j.points) {
        if (!binary) {
          line((l.around ? "255 " : "") + p[0] + " " + p[1] + (l.around ? " 0.5 " : " ") + p[2]);
          continue;
        }
        // One byte before x and a float between y and z, so a vertex is 5 bytes longer than its
        // coordinates.
        if (l.around) out += Raw(uint8_t{255}, big);
        out += number(p[0]) + number(p[1]) + (l.around ? Raw(0.5f, big) : "") + number(p[2]);
      }
      for (const auto& t : j.triangles) {
        if (!binary) {
          line((l.before ? "7 " : "") + std::string("3 ") + std::to_string(t[0]) + " " + std::to_string(t[1]) + " " +
               std::to_string(t[2]) + (l.after ? " 1" : ""));
          continue;
        }
        if (l.before) out += Raw(int32_t{7}, big);
        out += count(3);
        for (int32_t c : t) out += Raw(c, big);  // int, uint32 and uint alike
        if (l.after) out += Raw(uint8_t{1}, big);
      }
      return out;
    }
    case kStlAscii: {
      // Capitals are for keywords alone; names and numbers are written as they are.
      auto word = [&](const char* w) {
        std::string text = w;
        if (Bit(v, 0)) std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(toupper(c)); });
        return text;
      };
      const std::string indent = Bit(v, 4) ? "  " : "";
      // Either a whole facet stands on one line or its parts have a line each.
      const char* sep = Bit(v, 3) ? " " : end;
      for (size_t i = 0; i < m.shapes.size(); ++i) {
        const ModelShape& s = m.shapes[i];
        // The variant goes on the first line, the one that ReadFormat searches for it.
        line(word("solid") + " s" + std::to_string(i) + (i == 0 ? " variant " + std::to_string(v) : ""));
        for (const auto& t : s.triangles) {
          std::array<double, 3> c[3];
          for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) c[k][a] = Value(s.points[static_cast<size_t>(t[k])][a]);
          const int kind = (v >> 1) & 3;
          const std::array<double, 3> n = NormalOf(c, kind == 3 ? 0 : kind);
          out += indent + word("facet normal") + " " +
                 (kind == 3 ? "nan nan nan" : FloatText(n[0], true) + " " + FloatText(n[1], true) + " " + FloatText(n[2], true)) +
                 sep + indent + word("outer loop") + sep;
          for (int k = 0; k < 3; ++k) {
            const auto& p = s.points[static_cast<size_t>(t[k])];
            out += indent + word("vertex") + " " + p[0] + " " + p[1] + " " + p[2] + sep;
          }
          out += indent + word("endloop") + sep + indent + word("endfacet") + end;
        }
        line(word("endsolid") + (Bit(v, 5) ? "" : " s" + std::to_string(i)));
      }
      return out;
    }
    default: {  // kStlBinary
      const ModelShape j = Joined(m);
      std::string header = (Bit(v, 0) ? "solid variant " : "binary variant ") + std::to_string(v);
      // The header must be exactly 80 bytes, since the count follows at offset 80.
      header.resize(80, ' ');
      out = header + Raw(static_cast<uint32_t>(j.triangles.size()), false);
      for (const auto& t : j.triangles) {
        // The corners are rounded to float before the normal is computed, so it belongs to the
        // coordinates that are written.
        std::array<double, 3> c[3];
        for (int k = 0; k < 3; ++k)
          for (int a = 0; a < 3; ++a) c[k][a] = static_cast<float>(Value(j.points[static_cast<size_t>(t[k])][a]));
        const int kind = (v >> 1) & 3;
        const std::array<double, 3> n = NormalOf(c, kind == 3 ? 0 : kind);
        for (int a = 0; a < 3; ++a) out += Raw(kind == 3 ? NAN : static_cast<float>(n[a]), false);
        for (int k = 0; k < 3; ++k)
          for (int a = 0; a < 3; ++a) out += Raw(static_cast<float>(c[k][a]), false);
        // Two bytes end a facet, after 12 for the normal and 36 for the corners, 50 together. The
        // length is given because a null byte would otherwise end the text.
        out += Bit(v, 3) ? std::string("\x1f\x7c", 2) : std::string(2, '\0');
      }
      return out;
    }
  }
}

// The words of a line, "#" to its end left out; false at the text's end.
struct Lines {
  const std::string& text;
  size_t at = 0;
  bool Next(std::vector<std::string>& words, bool comments = true) {
    words.clear();
    if (at >= text.size()) return false;
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Moves past the text's size after a last line without a line feed, which the next call takes
    // as the end.
    at = end + 1;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    // A continued line (OBJ).
    while (!line.empty() && line.back() == '\\' && at < text.size()) {
      line.pop_back();
      end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      line += ' ';
      line.append(text, at, end - at);
      at = end + 1;
      while (!line.empty() && line.back() == '\r') line.pop_back();
    }
    // Callers pass false to keep the option lines, which are comments themselves.
    if (comments && line.find('#') != std::string::npos) line.erase(line.find('#'));
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return true;
  }
};

uint32_t VariantIn(const std::string& text, const char* prefix) {
  // Without the prefix the variant is 0, the plainest form of each format.
  size_t at = text.find(prefix);
  return at == std::string::npos ? 0 : static_cast<uint32_t>(strtoul(text.c_str() + at + strlen(prefix), nullptr, 10));
}

// Points welded by their text: a shape's corners as STL lists them.
int32_t PointOf(ModelShape& s, std::map<std::array<std::string, 3>, int32_t>& seen, const std::array<std::string, 3>& p) {
  // emplace leaves an existing entry alone, so a repeated corner gets the number of its first
  // appearance. The comparison is by text: "1" and "1.0" stay two points here, and MeshOfFormat
  // joins them by value.
  auto [it, added] = seen.emplace(p, static_cast<int32_t>(s.points.size()));
  if (added) s.points.push_back(p);
  return it->second;
}

// A number of the text, within 32 bits.
int64_t Integer(const std::string& word) {
  return std::clamp<long long>(strtoll(word.c_str(), nullptr, 10), INT32_MIN + 1, INT32_MAX);
}

// Reads back a model of another format as WriteFormat writes it; false for
// anything else.
bool ReadFormat(const std::string& text, Model* model) {
  Model m;
  m.crlf = text.find("\r\n") != std::string::npos;
  std::vector<std::string> w;
  Lines lines{text};
  // 84 bytes are the header and the count. This test comes before the one for ASCII STL, because a
  // binary header may begin with "solid" as well.
  if (text.size() >= 84 && (text.compare(0, 13, "solid variant") == 0 || text.compare(0, 14, "binary variant") == 0)) {
    m.format = kStlBinary;
    m.crlf = false;
    m.variant = VariantIn(text.substr(0, 80), "variant ");
    uint32_t count;
    memcpy(&count, text.data() + 80, 4);
    // With the exact size required, every facet read below lies within the text: 2 facets need 184
    // bytes. The count is widened so that the product does not wrap.
    if (84 + 50 * static_cast<uint64_t>(count) != text.size()) return false;
    ModelShape& s = m.shapes.emplace_back();
    std::map<std::array<std::string, 3>, int32_t> seen;
    for (uint32_t t = 0; t < count; ++t) {
      std::array<int32_t, 3> triangle;
      for (int k = 0; k < 3; ++k) {
        std::array<std::string, 3> p;
        for (int a = 0; a < 3; ++a) {
          float f;
          // Corner k begins 12 bytes into the facet, after the normal: facet 1, corner 2, y is at
          // 84 + 50 + 12 + 24 + 4 = 174.
          memcpy(&f, text.data() + 84 + 50 * t + 12 + 12 * k + 4 * a, 4);
          p[static_cast<size_t>(a)] = FloatText(f, true);
        }
        triangle[static_cast<size_t>(k)] = PointOf(s, seen, p);
      }
      s.triangles.push_back(triangle);
    }
  } else if (text.compare(0, 14, "# ostrel model") == 0) {
    m.format = kObj;
    int32_t defined = 0;
    ModelShape* s = nullptr;
    int32_t offset = 0;
    // The first four lines are read with their "#" kept, since the options are in them; after
    // that, comments are dropped.
    for (int n = 0; lines.Next(w, n >= 4); ++n) {
      if (n < 4) {  // the first line and the option lines
        if (n == 1 && w.size() == 4 && w[1] == "merge") m.angle = w[3];
        if (n == 2 && w.size() == 2) m.quads = w[1] == "triangulate";
        if (n == 3 && w.size() == 3) m.variant = static_cast<uint32_t>(strtoul(w[2].c_str(), nullptr, 10));
        continue;
      }
      if (w.empty()) continue;
      // A file without group lines opens its one shape at the first statement, which is then
      // handled as usual.
      if (w[0] == "o" || w[0] == "g" || !s) {
        s = &m.shapes.emplace_back();
        offset = defined;
        if (w[0] == "o" || w[0] == "g") continue;
      }
      if (w[0] == "v" && w.size() >= 4) {
        s->points.push_back({w[1], w[2], w[3]});
        ++defined;
      } else if (w[0] == "f" && w.size() >= 4) {
        std::vector<int32_t> face;
        for (size_t k = 1; k < w.size(); ++k) {
          // Turns a file-wide number into one of the shape. With 8 points defined and the shape
          // starting after 4, both 8 and -1 give 3. Numbers outside the shape are brought into
          // range at the end.
          const int64_t number = Integer(w[k]), local = (number < 0 ? defined + number + 1 : number) - 1 - offset;
          face.push_back(static_cast<int32_t>(std::clamp<int64_t>(local, INT32_MIN + 1, INT32_MAX)));
        }
        for (size_t k = 1; k + 1 < face.size(); ++k) s->triangles.push_back({face[0], face[k], face[k + 1]});
      }
    }
  } else if (text.compare(0, 4, "ply\n") == 0 || text.compare(0, 5, "ply\r\n") == 0) {
    m.crlf = text.compare(0, 5, "ply\r\n") == 0;
    const size_t header = text.find("end_header");
    if (header == std::string::npos) return false;
    m.variant = VariantIn(text.substr(0, header), "comment variant ");
    // A word that is missing gives npos, which is larger than `header`, so the comparison covers
    // both a missing word and one found in the data.
    m.format = text.find("binary_big_endian") < header ? kPlyBig : text.find("binary_little") < header ? kPlyLittle : kPlyAscii;
    const PlyLayout l = PlyLayoutOf(m.variant);
    const size_t vertexLine = text.find("element vertex "), faceLine = text.find("element face ");
    // npos fails these comparisons as well, so both element lines must be present in the header.
    if (vertexLine > header || faceLine > header || text.find('\n', header) == std::string::npos) return false;
    const int64_t points = Integer(text.substr(vertexLine + 15, 12)), faces = Integer(text.substr(faceLine + 13, 12));
    // Bounds the work that a damaged header can ask for to 65536 points and as many faces.
    if (points < 0 || faces < 0 || points > 1 << 16 || faces > 1 << 16) return false;
    lines.at = text.find('\n', header) + 1;
    ModelShape& s = m.shapes.emplace_back();
    if (m.format == kPlyAscii) {
      if (l.camera) lines.Next(w, false);
      for (int64_t i = 0; i < points && lines.Next(w, false); ++i) {
        if (w.size() != (l.around ? 5u : 3u)) return false;
        // With extra properties the columns are red, x, y, nx and z, so z is the fifth.
        s.points.push_back(l.around ? std::array<std::string, 3>{w[1], w[2], w[4]} : std::array<std::string, 3>{w[0], w[1], w[2]});
      }
      for (int64_t i = 0; i < faces && lines.Next(w, false); ++i) {
        // Skips the corner count, and the property before the list if there is one.
        const size_t first = l.before ? 2 : 1;
        if (w.size() < first + 3) return false;
        s.triangles.push_back({static_cast<int32_t>(Integer(w[first])), static_cast<int32_t>(Integer(w[first + 1])),
                               static_cast<int32_t>(Integer(w[first + 2]))});
      }
    } else {
      const bool big = m.format == kPlyBig;
      const std::string type = l.countType;
      const size_t countBytes = type == "uchar" || type == "uint8" ? 1 : type == "ushort" ? 2 : 4;
      const size_t number = l.single ? 4 : 8;
      // These sizes mirror what WriteFormat puts out: with doubles and the extra properties a
      // vertex takes 24 + 5 = 29 bytes.
      const size_t vertexBytes = 3 * number + (l.around ? 5 : 0);
      const size_t faceBytes = (l.before ? 4 : 0) + countBytes + 12 + (l.after ? 1 : 0);
      size_t at = lines.at + (l.camera ? 5 : 0);
      // The exact size is required, so the fixed steps below stay within the text.
      if (text.size() != at + points * vertexBytes + faces * faceBytes) return false;
      auto read = [&](size_t offset, size_t bytes) {
        std::string b = text.substr(offset, bytes);
        if (big) std::reverse(b.begin(), b.end());
        return b;
      };
      for (int64_t i = 0; i < points; ++i, at += vertexBytes) {
        std::array<std::string, 3> p;
        for (int k = 0; k < 3; ++k) {
          // The extra byte stands before x and the extra float before z: with doubles, z begins 1
          // + 16 + 4 = 21 bytes into the vertex.
          const size_t offset = at + (l.around ? 1 : 0) + k * number + (l.around && k == 2 ? 4 : 0);
          const std::string b = read(offset, number);
          double value;
          if (number == 4) {
            float f;
            memcpy(&f, b.data(), 4);
            value = f;
          } else {
            memcpy(&value, b.data(), 8);
          }
          p[static_cast<size_t>(k)] = FloatText(value, number == 4);
        }
        s.points.push_back(p);
      }
      for (int64_t i = 0; i < faces; ++i, at += faceBytes) {
        std::array<int32_t, 3> t;
        // Begins behind the optional property and the count. Three corners are assumed, as the
        // writer puts out triangles only.
        for (int k = 0; k < 3; ++k) memcpy(&t[static_cast<size_t>(k)], read(at + (l.before ? 4 : 0) + countBytes + 4 * k, 4).data(), 4);
        s.triangles.push_back(t);
      }
    }
  } else {
    // OFF, or ASCII STL.
    if (!lines.Next(w)) return false;
    if (!w.empty() && w[0].find("OFF") != std::string::npos) {
      m.format = kOff;
      // The keyword's line holds either the keyword alone or the counts too, which makes at least
      // three words.
      const bool countsHere = w.size() >= 3;
      int64_t points = countsHere ? Integer(w[1]) : 0, faces = countsHere ? Integer(w[2]) : 0;
      std::vector<std::string> option;
      // The three option lines directly follow the first line and are read with their "#" kept.
      for (int n = 1; n < 4 && lines.Next(option, false); ++n) {
        if (n == 1 && option.size() == 4 && option[1] == "merge") m.angle = option[3];
        if (n == 2 && option.size() == 2) m.quads = option[1] == "triangulate";
        if (n == 3 && option.size() == 3) m.variant = static_cast<uint32_t>(strtoul(option[2].c_str(), nullptr, 10));
      }
      ModelShape& s = m.shapes.emplace_back();
      // Passes over lines that are blank or hold a comment alone. At the end of the text w is
      // empty, which the next test refuses.
      while (!countsHere && lines.Next(w) && w.empty()) {
      }
      if (!countsHere) {
        if (w.size() < 2) return false;
        points = Integer(w[0]);
        faces = Integer(w[1]);
      }
      // Lines with fewer than three words, such as comments and blank lines, do not count as
      // points; columns after the third are dropped.
      while (static_cast<int64_t>(s.points.size()) < points && lines.Next(w))
        if (w.size() >= 3) s.points.push_back({w[0], w[1], w[2]});
      for (int64_t f = 0; f < faces && lines.Next(w);) {
        if (w.empty()) continue;
        ++f;
        const size_t n = static_cast<size_t>(Integer(w[0]));
        if (n < 3 || w.size() < n + 1) return false;
        for (size_t k = 2; k < n; ++k)
          s.triangles.push_back({static_cast<int32_t>(Integer(w[1])), static_cast<int32_t>(Integer(w[k])),
                                 static_cast<int32_t>(Integer(w[k + 1]))});
      }
    } else if (!w.empty() && (w[0] == "solid" || w[0] == "SOLID")) {
      m.format = kStlAscii;
      m.variant = VariantIn(text.substr(0, text.find('\n')), "variant ");
      // Read as one stream of words, because a facet may stand on one line or on seven.
      std::istringstream in(text);
      std::vector<std::string> words;
      for (std::string word; in >> word;) words.push_back(word);
      ModelShape* s = nullptr;
      std::map<std::array<std::string, 3>, int32_t> seen;
      std::vector<int32_t> corners;
      for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        std::transform(word.begin(), word.end(), word.begin(), [](char c) { return static_cast<char>(tolower(c)); });
        // "endsolid" is a different word and opens nothing. Points are welded within one solid, so
        // `seen` starts afresh.
        if (word == "solid") {
          s = &m.shapes.emplace_back();
          seen.clear();
        } else if (word == "vertex" && s && i + 3 < words.size()) {
          corners.push_back(PointOf(*s, seen, {words[i + 1], words[i + 2], words[i + 3]}));
          if (corners.size() == 3) {
            s->triangles.push_back({corners[0], corners[1], corners[2]});
            corners.clear();
          }
          // Steps over the coordinates, so that they are not looked at as keywords.
          i += 3;
        }
      }
    } else {
      return false;
    }
  }
  if (m.shapes.empty()) return false;
  // Indices that do not fit a shape's points are taken modulo its size, as
  // for VRML.
  for (ModelShape& s : m.shapes) {
    const int32_t n = static_cast<int32_t>(s.points.size());
    // As in ReadModel, a shape without points must lose its triangles before the remainder is
    // taken.
    if (n == 0) s.triangles.clear();
    for (auto& tr : s.triangles)
      for (int32_t& v : tr) v = ((v % n) + n) % n;
  }
  *model = m;
  return true;
}

// Predicts what the reader makes of a model in one of these formats: how corners become nodes,
// which points are kept, and which block a triangle belongs to. Everything is appended to *mesh,
// with numbers that start at 1.
void MeshOfFormat(const Model& m, ExpectedMesh* mesh) {
  auto add = [&](const ModelShape& s, int32_t block, bool single) {
    const int32_t offset = static_cast<int32_t>(mesh->x.size());
    for (const auto& p : s.points) {
      std::array<double, 3> x;
      // Binary files with float coordinates round the value, so the expected double is the rounded
      // one: 0.1 becomes 0.10000000149011612.
      for (int a = 0; a < 3; ++a) x[static_cast<size_t>(a)] = single ? static_cast<float>(Value(p[a])) : Value(p[a]);
      mesh->x.push_back(x);
    }
    for (const auto& t : s.triangles) {
      mesh->node.push_back({t[0] + offset + 1, t[1] + offset + 1, t[2] + offset + 1});
      mesh->iflag.push_back(block);
    }
  };
  // The shape with its corners welded by value, numbered by first appearance.
  auto welded = [](const ModelShape& s, bool single) {
    // STL has no shared points, so the nodes are found by comparing coordinates. Points that no
    // triangle uses vanish, and different spellings of one value become one node with the text of
    // the first.
    ModelShape w;
    std::vector<std::array<double, 3>> values;
    for (const auto& t : s.triangles) {
      std::array<int32_t, 3> triangle;
      for (int k = 0; k < 3; ++k) {
        const auto& p = s.points[static_cast<size_t>(t[k])];
        std::array<double, 3> value;
        for (int a = 0; a < 3; ++a) value[static_cast<size_t>(a)] = single ? static_cast<float>(Value(p[a])) : Value(p[a]);
        size_t n = 0;
        while (n < values.size() && values[n] != value) ++n;  // == : -0 is 0
        if (n == values.size()) {
          values.push_back(value);
          w.points.push_back(p);
        }
        triangle[static_cast<size_t>(k)] = static_cast<int32_t>(n);
      }
      w.triangles.push_back(triangle);
    }
    return w;
  };
  int32_t block = 0;
  switch (m.format) {
    case kObj:
      // Without group lines the file is one block and keeps all its points, even those that no
      // face uses.
      if (!Bit(m.variant, 0) && m.shapes.size() <= 1) {
        for (const ModelShape& s : m.shapes) add(s, 1, false);
        break;
      }
      for (const ModelShape& s : m.shapes) {
        // A group without faces makes no block and takes no block number.
        if (s.triangles.empty()) continue;
        // A group's block holds just the points its faces use, in ascending order: a group that
        // uses 2, 5 and 7 has them as 0, 1 and 2, which lower_bound looks up in the sorted list.
        std::vector<int32_t> used;
        for (const auto& t : s.triangles) used.insert(used.end(), t.begin(), t.end());
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        ModelShape own;
        for (int32_t p : used) own.points.push_back(s.points[static_cast<size_t>(p)]);
        for (const auto& t : s.triangles) {
          std::array<int32_t, 3> local;
          for (int k = 0; k < 3; ++k)
            local[static_cast<size_t>(k)] = static_cast<int32_t>(std::lower_bound(used.begin(), used.end(), t[k]) - used.begin());
          own.triangles.push_back(local);
        }
        add(own, ++block, false);
      }
      break;
    case kStlAscii:
      for (const ModelShape& s : m.shapes)
        if (!s.triangles.empty()) add(welded(s, false), ++block, false);
      break;
    case kStlBinary: {
      const ModelShape j = Joined(m);
      // The corners are welded after rounding to float, so points that differ in double may fall
      // together.
      if (!j.triangles.empty()) add(welded(j, true), 1, true);
      break;
    }
    default:
      // OFF and PLY give one block with all points, used or not. The variant's float bit counts
      // only for the binary forms of PLY.
      add(Joined(m), 1, (m.format == kPlyLittle || m.format == kPlyBig) && PlyLayoutOf(m.variant).single);
      break;
  }
}

}  // namespace

namespace {

// The shapes that stand in the second file.
size_t InlinedShapes(const Model& m) {
  // The inlined shapes are the last ones of the list. A VRML 1.0 model has none, and the number is
  // limited to the shapes there are.
  return m.vrml1 ? 0 : std::min(m.shapes.size(), static_cast<size_t>(std::max(m.inlined, 0)));
}

bool IsInstanced(const Model& m, size_t shape) {
  return std::find(m.instances.begin(), m.instances.end(), static_cast<int32_t>(shape)) != m.instances.end();
}

// The text of the VRML file that holds shapes [from, to): the input (`main`,
// with the option lines, the PROTO, the Inline of the rest and the
// instances), or the second file.
std::string WriteVrml(const Model& m, size_t from, size_t to, bool main) {
  std::string out;
  const char* end = m.crlf ? "\r\n" : "\n";
  const char* sep = m.commas ? ", " : " ";
  auto line = [&](const std::string& text) { out += text + end; };
  line(m.vrml1 ? "#VRML V1.0 ascii" : "#VRML V2.0 utf8");
  if (main && !m.angle.empty()) line("# merge angle " + m.angle);
  if (main && m.quads) line("# triangulate");
  if (main && m.transforms) line("# transforms");
  // ReadModel tests the same three flags before it turns the faces back.
  const bool ccw = m.ccwFalse && !m.quads && !m.vrml1;
  // The plain layout has no line of its own; ReadModel then keeps the model's defaults.
  if (main && (m.layout != kLines || m.defs || m.proto || m.comments || ccw))
    line("# layout " + std::to_string(m.layout) + (m.defs ? " defs" : "") + (m.proto ? " proto" : "") +
         (m.comments ? " comments" : "") + (ccw ? " ccw" : ""));
  if (main && m.proto && !m.vrml1) out += kProto;
  for (size_t i = from; i < to; ++i) {
    const ModelShape& s = m.shapes[i];
    const std::string id = std::to_string(i);
    std::vector<std::vector<int32_t>> faces = Faces(s, m.quads);
    // The faces are reversed together with "ccw FALSE", so the surface described stays the same;
    // the expected mesh still holds the reversal undone or not only as ReadModel restores it.
    if (ccw)
      for (auto& f : faces) std::reverse(f.begin(), f.end());
    // VRML 1.0 has one layout here, so the layout, the Coordinate names and the order of the
    // arrays are ignored.
    if (m.vrml1) {  // every shape a Separator of its points and its faces, each a line
      line("DEF S" + id + " Separator {");
      line("  Coordinate3 { point [");
      for (const auto& p : s.points) line("    " + p[0] + sep + p[1] + sep + p[2] + (m.commas ? "," : ""));
      line("  ] }");
      line("  IndexedFaceSet { coordIndex [");
      for (const auto& f : faces) line("    " + Joined(f, sep) + (m.commas ? "," : ""));
      line("  ] }");
      line("}");
      continue;
    }
    // The name is written only where an instance at the end of the main file refers to it.
    const std::string shape = (main && IsInstanced(m, i) ? "DEF S" + id + " " : "") + "Shape";
    const std::string fields = ccw ? "ccw FALSE " : "", lead = ccw ? " ccw FALSE" : "";
    // A shape with the points of an earlier one uses its Coordinate.
    std::string use;
    // Starts at `from` because names do not reach into the other file. The earliest equal shape is
    // found, and that one wrote its points out, so the name it refers to is defined.
    for (size_t e = from; m.defs && e < i && use.empty(); ++e)
      if (m.shapes[e].points == s.points && !s.points.empty()) use = "coord USE c" + std::to_string(e);
    const std::string coord = use.empty() ? std::string("coord ") + (m.defs ? "DEF c" + id + " " : "") + "Coordinate" : use;
    const std::string geometry = std::string("geometry ") + (m.defs ? "DEF f" + id + " " : "") + "IndexedFaceSet";
    // A comment with a closing bracket in it, to see that the reader does not take it for the end
    // of the array.
    const char* note = m.comments ? " # ]" : "";
    std::string points, indices;
    switch (m.layout) {
      // This layout writes its own commas, whatever m.commas says.
      case kOneLine: {  // whole arrays on the line of their glued brackets
        for (size_t p = 0; p < s.points.size(); ++p)
          points += (p ? "," : "") + s.points[p][0] + " " + s.points[p][1] + " " + s.points[p][2];
        for (size_t f = 0; f < faces.size(); ++f) indices += (f ? "," : "") + Joined(faces[f], ",");
        points = use.empty() ? coord + " { point [" + points + "] }" : use;
        indices = "coordIndex [" + indices + "]";
        line(shape + " { " + geometry + " { " + fields + (s.indexFirst ? indices + " " + points : points + " " + indices) + " } }");
        continue;
      }
      case kSeveralALine:  // 4 points and 6 faces a line, the first on the bracket's line
        for (size_t p = 0; p < s.points.size(); ++p)
          points += s.points[p][0] + " " + s.points[p][1] + " " + s.points[p][2] + (p + 1 < s.points.size() ? "," : "") +
                    (p % 4 == 0 ? note + std::string(end) + "          " : " ");
        for (size_t f = 0; f < faces.size(); ++f)
          indices += Joined(faces[f], ", ") + (f + 1 < faces.size() ? "," : "") +
                     (f % 6 == 5 ? note + std::string(end) + "        " : " ");
        points = use.empty() ? "    " + coord + " {" + end + "      point [ " + points + "]" + end + "    }" : "    " + use;
        indices = "    coordIndex [ " + indices + "]";
        line(shape + " {");
        line("  " + geometry + " {" + lead);
        if (s.indexFirst) line(indices);
        line(points);
        if (!s.indexFirst) line(indices);
        line("  }");
        line("}");
        continue;
      case kGluedBraces:  // Shape{ and Coordinate{ glued, one a line, a comment after the shape
        for (const auto& p : s.points) points += p[0] + " " + p[1] + " " + p[2] + note + end;
        for (const auto& f : faces) indices += Joined(f, " ") + note + end;
        points = use.empty() ? coord + "{ point[" + end + points + "] }" : use;
        indices = std::string("coordIndex[") + end + indices + "]";
        line(shape + "{ " + geometry + "{ " + fields + (s.indexFirst ? indices + " " + points : points + " " + indices) +
             " } } # end of Shape");
        continue;
      default:
        break;
    }
    line(shape + " {");
    line("  appearance Appearance { material Material { diffuseColor 0.8 0.8 0.8 } }");
    line("  " + geometry + " {" + lead);
    auto pointArray = [&] {
      // A reused Coordinate takes the place of the whole array.
      if (!use.empty()) return line("    " + use);
      line("    " + coord + " {");
      line("      point [");
      for (const auto& p : s.points) line("        " + p[0] + sep + p[1] + sep + p[2] + (m.commas ? "," : "") + note);
      line("      ]");
      line("    }");
    };
    auto indexArray = [&] {
      line("    coordIndex [");
      for (const auto& f : faces) line("      " + Joined(f, sep) + (m.commas ? "," : "") + note);
      line("    ]");
    };
    if (s.indexFirst) {
      indexArray();
      pointArray();
    } else {
      pointArray();
      indexArray();
    }
    line("  }");
    line("}");
  }
  // Written when shapes were left for the second file; it stands after the own shapes and before
  // the instances, the order that MeshOfModelText counts on.
  if (main && to < m.shapes.size()) line("Inline { url \"b.wrl\" }");
  if (main)
    for (int32_t k : m.instances)
      if (k >= 0 && static_cast<size_t>(k) < to)
        line(m.vrml1 ? "USE S" + std::to_string(k) : "Transform { children USE S" + std::to_string(k) + " }");
  return out;
}

}  // namespace

// The inverse of ReadModel for any text this function writes itself is what MeshOfModelText tests
// by comparing the two.
std::string WriteModel(const Model& m) {
  if (m.format != kVrml) return m.gzip ? GzipText(WriteFormat(m)) : WriteFormat(m);
  // The first `own` shapes go into the first file, the rest into the second.
  const size_t own = m.shapes.size() - InlinedShapes(m);
  const std::string text = WriteVrml(m, 0, own, true);
  if (own == m.shapes.size()) return m.gzip ? GzipText(text) : text;
  // Only the first file is compressed. ReadModel looks for the mark in the raw bytes, so it has to
  // stay readable.
  return (m.gzip ? GzipText(text) : text) + kSecondFile + WriteVrml(m, own, m.shapes.size(), false);
}

Model RandomModel(std::mt19937& rng) {
  Model m;
  // One to three pieces, joined to an existing shape 60 percent of the time. Format, layout and
  // options keep the defaults of Model until a mutation changes them.
  for (int n = 1 + Pick(rng, 3); n > 0; --n) AddPiece(Chance(rng, 60) ? AnyShape(m, rng) : m.shapes.emplace_back(), RandomPiece(rng), rng);
  return m;
}

void MutateModel(Model& m, std::mt19937& rng) {
  // One to four edits, each working on the result of the one before.
  for (int n = 1 + Pick(rng, 4); n > 0; --n) MutateOnce(m, rng);
}

void CrossModels(Model& m, const Model& other, std::mt19937& rng) {
  // Takes over about half of the other model's shapes, while format, layout and options stay those
  // of m. It stops at the first shape that would pass the triangle limit, or when there are six
  // shapes.
  for (const ModelShape& s : other.shapes) {
    if (TriangleCount(m) + s.triangles.size() > kMaxModelTriangles || m.shapes.size() >= 6) break;
    if (Chance(rng, 50)) m.shapes.push_back(s);
  }
}
