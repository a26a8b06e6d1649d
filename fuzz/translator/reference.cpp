/*
 * Computes every expected result for one mesh with plain containers and searches: edge, face and
 * boundary tables, two output texts and the console text. The mesh comes from the shared tables x,
 * node, iflag, ntri and nnode, which are read but not changed here, so they must be filled before
 * RunReference. Each stage adds to one Reference that later stages read, so their order is fixed.
 * Node numbers in node and in an edge's nlo, nhi and tri are 1-based, while opp, eot, hyt, ned and
 * bted hold 0-based numbers.
 */
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace {

// printf into a string of any length: "%f" of 1e308 alone has 316 characters.
std::string Format(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  // The measuring call uses up args, so the writing call needs its own copy. The string is one
  // longer than the text for the terminating null, which pop_back then removes.
  va_copy(again, args);
  std::string text(static_cast<size_t>(vsnprintf(nullptr, 0, format, args)) + 1, '\0');
  va_end(args);
  vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.pop_back();
  return text;
}

[[noreturn]] void Impossible(const char* what) {
  fprintf(stderr, "reference: %s\n", what);
  abort();
}

struct Vec {
  double x, y, z;
};

// Takes a 0-based triangle and normalizes the cross product of its first two sides. The 1e-40
// keeps a triangle without area from dividing by zero: its normal is the zero vector, so its
// cosine with any finite normal is 0.
Vec UnitNormal(int32_t t) {
  const double* p1 = x[node[t][0] - 1];
  const double* p2 = x[node[t][1] - 1];
  const double* p3 = x[node[t][2] - 1];
  double u[3], v[3];
  for (int c = 0; c < 3; ++c) {
    u[c] = p2[c] - p1[c];
    v[c] = p3[c] - p2[c];
  }
  double nx = u[1] * v[2] - u[2] * v[1];
  double ny = u[2] * v[0] - u[0] * v[2];
  double nz = u[0] * v[1] - u[1] * v[0];
  double length = sqrt(nx * nx + ny * ny + nz * nz + 1e-40);
  return {nx / length, ny / length, nz / length};
}

// Edges are numbered by lower node, then by first appearance. Triangles 1 2 3 and 1 3 4 give 1-2,
// 1-3, 1-4, 2-3, 3-4, and 1-3 holds triangles 1 and 2.
void BuildEdges(Reference& r) {
  struct Candidate {
    int32_t nlo, nhi, tri;
    bool grouped;
  };
  std::vector<Candidate> sides;
  for (int32_t t = 0; t < ntri; ++t)
    for (int k = 0; k < 3; ++k) {
      int32_t a = node[t][k], b = node[t][(k + 1) % 3];
      sides.push_back({std::min(a, b), std::max(a, b), t + 1, false});
    }
  // Only the lower node is compared, so the sort must be stable: the edge numbers and the order
  // within tri depend on sides staying in triangle order.
  std::stable_sort(sides.begin(), sides.end(), [](const Candidate& a, const Candidate& b) { return a.nlo < b.nlo; });
  for (size_t run = 0; run < sides.size();) {
    size_t runEnd = run;
    while (runEnd < sides.size() && sides[runEnd].nlo == sides[run].nlo) ++runEnd;
    for (size_t i = run; i < runEnd; ++i) {
      if (sides[i].grouped) continue;
      ReferenceEdge e{sides[i].nlo, sides[i].nhi, {-1, -1, -1, -1}, {-1, -1, -1, -1}, 0, -1.0};
      for (size_t s = i; s < runEnd; ++s) {
        if (sides[s].grouped || sides[s].nhi != e.nhi) continue;
        sides[s].grouped = true;
        // A fifth or later side is marked as grouped but not stored, so it neither overruns the
        // arrays nor starts a second edge with the same nodes.
        if (e.count < 4) e.tri[e.count++] = sides[s].tri;
      }
      r.ed.push_back(e);
    }
    run = runEnd;
  }
  for (ReferenceEdge& e : r.ed) {
    // Other edges keep the cosine -1, which no threshold lies below, so faces never merge across a
    // border or across an edge of three or more triangles.
    if (e.count != 2) continue;
    Vec a = UnitNormal(e.tri[0] - 1), b = UnitNormal(e.tri[1] - 1);
    // Floating-point sums depend on the order of their terms. Reordering these can change the last
    // bit and tip a comparison with the merge threshold.
    e.cosine = a.y * b.y + a.x * b.x + a.z * b.z;
  }
}

// Fills opp and eot, then grows faces across edges whose cosine is above that of the merge angle
// in degrees. The comparison is strict: at angle 0 the threshold is 1, so a flat pair stays apart
// unless rounding lifts its cosine above 1.
void Merge(Reference& r, double angle) {
  double cosmergeRef = cos(angle * 0.01745329252);
  for (ReferenceEdge& e : r.ed)
    for (int32_t j = 0; j < e.count; ++j)
      for (int k = 0; k < 3; ++k) {
        int32_t n = node[e.tri[j] - 1][k];
        if (n != e.nlo && n != e.nhi) {
          // Stays -1 when the triangle repeats a node and has no third one off this edge.
          e.opp[j] = n - 1;
          break;
        }
      }
  std::map<std::pair<int32_t, int32_t>, int32_t> edgeOf;
  for (size_t i = 0; i < r.ed.size(); ++i) edgeOf.emplace(std::make_pair(r.ed[i].nlo, r.ed[i].nhi), static_cast<int32_t>(i));
  r.eot.assign(3 * static_cast<size_t>(ntri), -1);
  for (int32_t t = 0; t < ntri; ++t)
    for (int k = 0; k < 3; ++k) {
      int32_t a = node[t][k], b = node[t][(k + 1) % 3];
      // Slot k of a triangle holds the edge opposite corner k, so the side from corner 0 to corner
      // 1 goes to slot 2. Boundaries relies on this to find a side's direction.
      r.eot[3 * static_cast<size_t>(t) + (k + 2) % 3] = edgeOf.at({std::min(a, b), std::max(a, b)});
    }
  // For triangles of three distinct nodes the side rule above is the corner
  // search through opp.
  for (size_t i = 0; i < r.ed.size(); ++i)
    for (int32_t j = 0; j < r.ed[i].count; ++j) {
      int32_t t = r.ed[i].tri[j] - 1;
      const int32_t* c = node[t];
      // With a repeated node opp may be -1, and the search below would run past the third corner.
      if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
      int k = 0;
      while (c[k] - 1 != r.ed[i].opp[j]) ++k;
      if (r.eot[3 * static_cast<size_t>(t) + k] != static_cast<int32_t>(i)) Impossible("eot disagrees with opp");
    }

  r.hytid.assign(static_cast<size_t>(ntri), -1);
  r.hyt1.assign(1, 0);
  // Seeds are tried in ascending order, so faces are numbered by their lowest triangle. Face h
  // owns hyt[hyt1[h]] up to, but not including, hyt[hyt1[h + 1]].
  for (int32_t seed = 0; seed < ntri; ++seed) {
    if (r.hytid[static_cast<size_t>(seed)] != -1) continue;
    int32_t h = static_cast<int32_t>(r.hyt1.size()) - 1;
    size_t first = r.hyt.size();
    r.hyt.push_back(seed);
    r.hytid[static_cast<size_t>(seed)] = h;
    // The face's part of hyt is also the queue of a breadth-first search. The loop goes by index
    // because push_back may move the elements.
    for (size_t i = first; i < r.hyt.size(); ++i) {
      int32_t q = r.hyt[i];
      for (int k = 0; k < 3; ++k) {
        const ReferenceEdge& e = r.ed[static_cast<size_t>(r.eot[3 * static_cast<size_t>(q) + k])];
        // Written as a negation so that a NaN cosine, as overflowing coordinates can give, also
        // blocks the merge.
        if (!(cosmergeRef < e.cosine)) continue;
        int32_t m = e.tri[0] - 1;
        if (m == q) m = e.tri[1] - 1;
        if (r.hytid[static_cast<size_t>(m)] == -1) {
          r.hyt.push_back(m);
          r.hytid[static_cast<size_t>(m)] = h;
        }
      }
    }
    r.hyt1.push_back(static_cast<int32_t>(r.hyt.size()));
  }
}

std::string Fixed8(double v) {
  std::string text = Format("%8f", v);
  if (text.find('.') <= 8) return text.substr(0, 8);
  // The real form with an implied exponent, with as many digits as fit.
  for (int decimals = 7; decimals >= 0; --decimals) {
    std::string e = Format("%.*e", decimals, v);
    size_t at = e.find('e');
    int exponent = atoi(e.c_str() + at + 1);
    std::string form = e.substr(0, at) + (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent));
    if (form.size() <= 8) return std::string(8 - form.size(), ' ') + form;
  }
  Impossible("no 8-character form");
}

// Needs only the faces from Merge, not the boundaries. The header has a literal <time>, so the
// text does not change from run to run.
std::string FsFile(const Reference& r) {
  std::string s = "$\n$ FS file, MORVIK version\n$ mesh built: <time>\n$\nBEGIN BULK\n$  CORD DATA\n$  GRID DATA\n";
  for (int32_t i = 0; i < nnode; ++i)
    s += "GRID    " + Format("%8d", i + 1).substr(0, 8) + "        " + Fixed8(x[i][0]) + Fixed8(x[i][1]) +
         Fixed8(x[i][2]) + "\n";
  s += "$  CTRIA3 DATA\n";
  for (int32_t t = 0; t < ntri; ++t)
    s += Format("CTRIA3  %8d%8d%8d%8d%8d\n", t + 1, r.hytid[static_cast<size_t>(t)] + 1, node[t][0], node[t][1],
                node[t][2]);
  std::vector<int32_t> seen;
  for (int32_t h : r.hytid)
    if (std::find(seen.begin(), seen.end(), h) == seen.end()) seen.push_back(h);
  for (int32_t h : seen) s += Format("PSHELL  %8d       00.000000       01.000000       00.8333330.000000\n", h + 1);
  return s;
}

// Lists the edges at each node in the order met when walking round it from triangle to triangle,
// starting with the lowest edge. Boundaries follows this order when it picks the next edge at a
// node.
void OrderNodeEdges(Reference& r) {
  std::vector<std::vector<int32_t>> ranges(static_cast<size_t>(nnode));
  std::vector<size_t> counts(static_cast<size_t>(nnode), 0);
  for (const ReferenceEdge& e : r.ed) {
    ++counts[static_cast<size_t>(e.nlo - 1)];
    ++counts[static_cast<size_t>(e.nhi - 1)];
  }
  for (size_t i = 0; i < r.ed.size(); ++i)
    for (int32_t n : {r.ed[i].nlo - 1, r.ed[i].nhi - 1}) {
      std::vector<int32_t>& list = ranges[static_cast<size_t>(n)];
      if (std::find(list.begin(), list.end(), static_cast<int32_t>(i)) == list.end()) list.push_back(static_cast<int32_t>(i));
    }
  for (int32_t i = 0; i < nnode; ++i) {
    std::vector<int32_t>& list = ranges[static_cast<size_t>(i)];
    // An edge from a node to itself counts twice but is listed once. The -1 padding keeps the
    // range as long as the count, and such a node is left unordered.
    list.resize(counts[static_cast<size_t>(i)], -1);
    size_t degree = list.size();
    bool orderable = degree > 0;
    for (int32_t e : list)
      if (e < 0 || r.ed[static_cast<size_t>(e)].count > 2) orderable = false;
    if (!orderable) continue;
    const ReferenceEdge& e0 = r.ed[static_cast<size_t>(list[0])];
    int32_t other = e0.nlo == i + 1 ? e0.nhi : e0.nlo;
    const int32_t* c = node[e0.tri[0] - 1];
    bool follows = false;
    for (int k = 0; k < 3; ++k)
      if (c[k] == i + 1 && c[(k + 1) % 3] == other) follows = true;
    // Starts in the triangle that runs from this node along the first edge. On a border edge this
    // can be -1, which then acts as the outside: the walk goes on at another border edge, whose
    // tri[1] is also -1.
    int32_t current = follows ? e0.tri[0] : e0.tri[1];
    std::vector<bool> unchecked(degree, true);
    std::vector<int32_t> ordered{list[0]};
    while (ordered.size() < degree) {
      bool placedAny = false;
      // One pass can place several edges, since current moves on at each match. Passes repeat
      // until one places nothing; the edges left over then belong to another fan and follow in
      // list order.
      for (size_t f = 1; f < degree; ++f) {
        if (!unchecked[f]) continue;
        const ReferenceEdge& e = r.ed[static_cast<size_t>(list[f])];
        if (e.tri[0] == current) current = e.tri[1];
        else if (e.tri[1] == current) current = e.tri[0];
        else continue;
        ordered.push_back(list[f]);
        unchecked[f] = false;
        placedAny = true;
      }
      if (!placedAny) {
        r.console += "Topologically unacceptable situation: two surfaces touch at...\n";
        for (size_t f = 1; f < degree; ++f)
          if (unchecked[f]) ordered.push_back(list[f]);
        break;
      }
    }
    list = ordered;
  }
  r.ned1.assign(1, 0);
  for (const std::vector<int32_t>& list : ranges) {
    r.ned.insert(r.ned.end(), list.begin(), list.end());
    r.ned1.push_back(static_cast<int32_t>(r.ned.size()));
  }
}

// Traces each face's border into closed loops of start nodes, stored one after another in bted
// from bted1[h] on.
void Boundaries(Reference& r) {
  auto faceOf = [&](int32_t tri) { return r.hytid[static_cast<size_t>(tri - 1)]; };
  // The faces that each edge bounds: the face of its one triangle, or both
  // faces of its two triangles when they differ.
  int32_t faces = static_cast<int32_t>(r.hyt1.size()) - 1;
  std::vector<std::vector<int32_t>> boundaryEdges(static_cast<size_t>(faces));
  for (size_t e = 0; e < r.ed.size(); ++e) {
    const ReferenceEdge& edge = r.ed[e];
    if (edge.count == 1) boundaryEdges[static_cast<size_t>(faceOf(edge.tri[0]))].push_back(static_cast<int32_t>(e));
    // Edges of three or four triangles are entered for no face.
    if (edge.count == 2 && faceOf(edge.tri[0]) != faceOf(edge.tri[1])) {
      boundaryEdges[static_cast<size_t>(faceOf(edge.tri[0]))].push_back(static_cast<int32_t>(e));
      boundaryEdges[static_cast<size_t>(faceOf(edge.tri[1]))].push_back(static_cast<int32_t>(e));
    }
  }
  r.bted1.assign(1, 0);
  for (const std::vector<int32_t>& edges : boundaryEdges) r.bted1.push_back(r.bted1.back() + static_cast<int32_t>(edges.size()));
  r.bted.assign(static_cast<size_t>(r.bted1.back()), -1);
  OrderNodeEdges(r);
  // Holds the face for which an edge is still to be traced. Tracing a face clears all its marks,
  // so an edge between two faces can be marked again for the second and is walked once for each.
  std::vector<int32_t> ehbf(r.ed.size(), -1);
  for (int32_t h = 0; h < faces; ++h) {
    const std::vector<int32_t>& edges = boundaryEdges[static_cast<size_t>(h)];
    for (int32_t e : edges) ehbf[static_cast<size_t>(e)] = h;
    int32_t written = 0;
    int32_t need = static_cast<int32_t>(edges.size());
    double sum[3] = {0, 0, 0};
    while (written < need) {
      // Each loop starts at the lowest edge still marked. As long as written is below need there
      // is one, so the search ends.
      size_t lowest = 0;
      while (ehbf[static_cast<size_t>(edges[lowest])] != h) ++lowest;
      int32_t e = edges[lowest];
      while (e >= 0) {
        const ReferenceEdge& edge = r.ed[static_cast<size_t>(e)];
        int32_t t = faceOf(edge.tri[0]) == h ? edge.tri[0] - 1 : edge.tri[1] - 1;
        int k = 0;
        while (k < 3 && r.eot[3 * static_cast<size_t>(t) + k] != e) ++k;
        if (k == 3) Impossible("a boundary edge that is no side of its triangle");
        // The edge lies opposite corner k, so the next two corners give its direction in the
        // winding of this face's own triangle.
        int32_t from = node[t][(k + 1) % 3] - 1;
        int32_t to = node[t][(k + 2) % 3] - 1;
        r.bted[static_cast<size_t>(r.bted1[static_cast<size_t>(h)] + written++)] = from;
        for (int c = 0; c < 3; ++c) sum[c] += x[from][c];
        ehbf[static_cast<size_t>(e)] = -1;
        e = -1;
        for (int32_t f = r.ned1[static_cast<size_t>(to)]; f < r.ned1[static_cast<size_t>(to) + 1]; ++f) {
          int32_t g = r.ned[static_cast<size_t>(f)];
          if (g >= 0 && ehbf[static_cast<size_t>(g)] == h) {
            e = g;
            break;
          }
        }
      }
      // A square face with a square hole has eight border edges: one message comes after the first
      // four, none after the second loop. The sums are not reset between loops, so a later message
      // averages all nodes written so far.
      if (written < need)
        r.console += Format("Face %d at x,y,z=%f,%f,%f not simply connected!\n", h + 1, sum[0] / written,
                            sum[1] / written, sum[2] / written);
    }
  }
}

// Writes one polyhedron per block number from 1 to the highest iflag; without triangles there are
// none.
std::string Deck(const Reference& r, double angle) {
  std::string s = ";\n; DOVREK input deck produced by Quillmaker OSTREL\n; geometry built: <time>\n" +
                  Format("; merge angle of triangles into faces: %e\n", angle) + ";\n";
  int32_t blocks = -1;
  for (int32_t t = 0; t < ntri; ++t) blocks = std::max(blocks, iflag[t]);
  auto coordinates = [](int32_t n) { return Format("%9.6e %9.6e %9.6e &\n", x[n][0], x[n][1], x[n][2]); };
  for (int32_t b = 1; b <= blocks; ++b) {
    s += Format("; block %d\npoly reg         %d mat   1 con   1 &\n", b, b);
    for (size_t h = 0; h + 1 < r.hyt1.size(); ++h) {
      // A face belongs to the block of its first triangle.
      if (iflag[r.hyt[static_cast<size_t>(r.hyt1[h])]] != b) continue;
      int32_t begin = r.bted1[h], end = r.bted1[h + 1];
      // A face that closes on itself has no border and is left out.
      if (begin == end) continue;
      s += Format("face ID         %d  ", static_cast<int>(h) + 1) + coordinates(r.bted[static_cast<size_t>(begin)]);
      // The first node stays first and the rest follow backwards, so a b c d is written a d c b,
      // which reverses the winding. The 19 spaces match the face prefix with a one-digit number.
      for (int32_t j = end - 1; j > begin; --j) s += std::string(19, ' ') + coordinates(r.bted[static_cast<size_t>(j)]);
    }
    s += " \n";
  }
  return s + " \nret\n";
}

}  // namespace

// Merge needs the edges, and Boundaries needs eot and the faces. The console text grows in call
// order, so messages from Boundaries come before the triangle count.
Reference RunReference(double angle) {
  Reference r;
  BuildEdges(r);
  Merge(r, angle);
  r.nas = FsFile(r);
  Boundaries(r);
  r.console += Format("\n%d triangles consolidated into %d polygones.  Merge angle: %g deg.\n\n", ntri,
                      static_cast<int>(r.hyt1.size()) - 1, angle);
  r.deck = Deck(r, angle);
  r.console += "Translating input into a dovrek POLY file ...\n";
  return r;
}
