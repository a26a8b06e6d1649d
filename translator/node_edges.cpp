// FindEdgeNeighborsOfNode and OrderEdgesAroundNodes: the edges met at every
// node, ordered by turning around the node through its fan of triangles.
//
// Each node's list starts as its edges in ascending order. The ordering
// keeps the lowest edge first and then walks the fan: from the current
// triangle to its other edge at the node, to the triangle beyond that edge,
// and so on. When the walk leaves the fan over an edge of one triangle, it
// goes on at the next still unplaced one-triangle edge. Which edge comes next
// among the one-triangle edges is fixed by a scan order: the lowest list
// position after the last placed one, else the lowest from the start. A scan
// over the whole list per step would be quadratic on nodes of high degree;
// here the next edge comes from the node's edges sorted by triangle, or from
// a skip list of the unplaced one-triangle edges, so every node costs
// O(degree log degree) and reads each of its edge records once.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "translator/ostrel.h"
#include "translator/parallel.h"
#include "translator/run.h"

int32_t* ned = nullptr;
int32_t* ned1 = nullptr;

// Nodes are split into consecutive ranges, one per worker; each worker
// counts and lists the edges at its own nodes, reading the edges in
// ascending order, so each list fills from its start in ascending order.
// The edges are in order of their smaller node, so a worker reads them
// only up to the first whose smaller node lies beyond its range.
void FindEdgeNeighborsOfNode() {
  size_t nodes = static_cast<size_t>(nnode);
  int parts = PartsFor(static_cast<size_t>(nedge), 1 << 16);
  int32_t* iw1 = NewTable<int32_t>(nodes + 1, " bytes of memory for iw1 in FindEdgeNeighborsOfNode");
  auto forEachEnd = [](size_t begin, size_t end, auto&& visit) {
    for (int32_t e = 0; e < nedge && static_cast<size_t>(ed[e].nlo - 1) < end; ++e) {
      size_t ends[2] = {static_cast<size_t>(ed[e].nlo - 1), static_cast<size_t>(ed[e].nhi - 1)};
      for (size_t i : ends)
        if (i - begin < end - begin) visit(e, i);
    }
  };
  std::vector<int32_t> partStart(static_cast<size_t>(parts) + 1, 0);
  ParallelParts(nodes, parts, [&](size_t begin, size_t end, int part) {
    memset(iw1 + begin, 0, (end - begin) * sizeof(int32_t));
    forEachEnd(begin, end, [iw1](int32_t, size_t i) { ++iw1[i]; });
    int32_t total = 0;
    for (size_t i = begin; i < end; ++i) total += iw1[i];
    partStart[static_cast<size_t>(part) + 1] = total;
  });
  for (size_t p = 1; p < partStart.size(); ++p) partStart[p] += partStart[p - 1];
  size_t total = static_cast<size_t>(partStart.back());
  ned = NewTable<int32_t>(total, " bytes of memory for ned in FindEdgeNeighborsOfNode");
  ned1 = NewTable<int32_t>(nodes + 1, " bytes of memory for ned1 in FindEdgeNeighborsOfNode");
  ned1[nodes] = static_cast<int32_t>(total);
  ParallelParts(nodes, parts, [&](size_t begin, size_t end, int part) {
    int32_t start = partStart[static_cast<size_t>(part)];
    for (size_t i = begin; i < end; ++i) {
      ned1[i] = start;
      start += iw1[i];
      iw1[i] = 0;
    }
    // An edge whose two nodes coincide is listed once; its second slot
    // keeps -1 at the end of the list.
    forEachEnd(begin, end, [iw1](int32_t e, size_t i) {
      int32_t* slot = ned + ned1[i] + iw1[i];
      if (iw1[i] > 0 && slot[-1] == e) return;
      *slot = e;
      ++iw1[i];
    });
    for (size_t i = begin; i < end; ++i) {
      int32_t listEnd = i + 1 < end ? ned1[i + 1] : partStart[static_cast<size_t>(part) + 1];
      for (int32_t f = ned1[i] + iw1[i]; f < listEnd; ++f) ned[f] = -1;
    }
  });
  FreeTable(iw1);
  OrderEdgesAroundNodes();
}

namespace {

// A triangle at the node and one list position of an edge of it there.
struct TriangleAt {
  int32_t tri;
  int32_t position;
};

// Scratch for one node's ordering, sized once for the longest list. The
// walk reads only these, so each edge record is fetched once per node.
struct OrderScratch {
  int32_t* unchecked;   // 1 while the edge at that list position is unplaced
  int32_t* edg;         // the ordered list being built
  int32_t* tri0;        // the edges' first and second triangles (-1: none)
  int32_t* tri1;
  TriangleAt* byTri;    // (triangle, position) for both triangles of every edge, sorted
  int32_t* rimPos;      // list positions of the one-triangle edges, ascending
  int32_t* rimOf;       // index into rimPos of each position's edge
  int32_t* rimNext;     // skip list over rimPos: the next entry that may be unplaced
};

// True when node a is directly followed by node b in triangle t's corner order.
bool Follows(int32_t t, int32_t a, int32_t b) {
  const int32_t* c = node[t];
  return (c[0] == a && c[1] == b) || (c[1] == a && c[2] == b) || (c[2] == a && c[0] == b);
}

int32_t FirstUnplacedRim(int32_t* next, int32_t r) {
  int32_t root = r;
  while (next[root] != root) root = next[root];
  while (next[r] != root) {
    int32_t after = next[r];
    next[r] = root;
    r = after;
  }
  return root;
}

// Nodes of at most this many edges (nearly all) find the next edge by a
// scan of their few edges in list order, which picks the same edge as the
// search through the sorted triangles and the skip list.
const int32_t kScanDegree = 16;

// The lowest list position in [from, to) of an unplaced edge of triangle t;
// of an unplaced one-triangle edge for t = -1. Or -1.
int32_t ScanForEdge(const OrderScratch& s, int32_t t, int32_t from, int32_t to) {
  for (int32_t f = from; f < to; ++f)
    if (s.unchecked[f] && (s.tri1[f] == t || (t != -1 && s.tri0[f] == t))) return f;
  return -1;
}

// The walks below place the edges of a node's list after its first, into
// s.edg from position 1, starting in triangle `current`: from the current
// triangle to its other edge at the node, to the triangle beyond that edge,
// and so on; when the walk leaves the fan over an edge of one triangle, it
// goes on at the next unplaced one-triangle edge after the last placed, else
// the first from the start. Each returns how many edges are placed, the
// first included; fewer than degree when the walk gets stuck.

// For nodes of few edges: a scan of the list for every step.
int32_t WalkByScan(const OrderScratch& s, const int32_t* list, int32_t degree, int32_t current) {
  int32_t placed = 1;
  int32_t last = 0;  // list position of the edge placed last
  while (placed < degree) {
    int32_t next = ScanForEdge(s, current, current != -1 ? 1 : last + 1, degree);
    if (next < 0 && current == -1) next = ScanForEdge(s, -1, 1, last + 1);
    if (next < 0) break;
    s.edg[placed++] = list[next];
    s.unchecked[next] = 0;
    last = next;
    current = s.tri0[next] == current ? s.tri1[next] : s.tri1[next] == current ? s.tri0[next] : current;
  }
  return placed;
}

// For nodes of many edges: the next edge from the edges sorted by triangle,
// or from a skip list of the unplaced one-triangle edges.
int32_t WalkBySearch(const OrderScratch& s, const int32_t* list, int32_t degree, int32_t current) {
  int32_t rims = 0, pairs = 0;
  for (int32_t f = 0; f < degree; ++f) {
    s.byTri[pairs++] = {s.tri0[f], f};
    if (s.tri1[f] != -1) {
      s.byTri[pairs++] = {s.tri1[f], f};
    } else if (f > 0) {
      s.rimOf[f] = rims;
      s.rimPos[rims++] = f;
    }
  }
  std::sort(s.byTri, s.byTri + pairs, [](const TriangleAt& a, const TriangleAt& b) {
    return a.tri != b.tri ? a.tri < b.tri : a.position < b.position;
  });
  for (int32_t r = 0; r <= rims; ++r) s.rimNext[r] = r;

  int32_t placed = 1;
  int32_t last = 0;  // list position of the edge placed last
  while (placed < degree) {
    int32_t next = -1;
    if (current != -1) {
      // The current triangle's other side at this node: a triangle has two
      // sides at each of its corners, and the walk came in over one of them.
      const TriangleAt* p = std::lower_bound(s.byTri, s.byTri + pairs, current,
                                             [](const TriangleAt& a, int32_t t) { return a.tri < t; });
      for (; p < s.byTri + pairs && p->tri == current; ++p)
        if (p->position > 0 && s.unchecked[p->position]) {
          next = p->position;
          break;
        }
    } else {
      int32_t r = static_cast<int32_t>(std::upper_bound(s.rimPos, s.rimPos + rims, last) - s.rimPos);
      r = FirstUnplacedRim(s.rimNext, r);
      if (r == rims) r = FirstUnplacedRim(s.rimNext, 0);
      if (r < rims) next = s.rimPos[r];
    }
    if (next < 0) break;
    s.edg[placed++] = list[next];
    s.unchecked[next] = 0;
    if (s.tri1[next] == -1) s.rimNext[s.rimOf[next]] = s.rimOf[next] + 1;
    last = next;
    current = s.tri0[next] == current ? s.tri1[next] : s.tri1[next] == current ? s.tri0[next] : current;
  }
  return placed;
}

// Orders node i's list in place; false when the walk cannot place every edge
// (surfaces touching at the node).
bool OrderNode(int32_t i, const OrderScratch& s) {
  int32_t* list = ned + ned1[i];
  int32_t degree = ned1[i + 1] - ned1[i];
  if (degree == 0) return true;
  // A -1 slot (an edge from a node to itself) or an edge of more than two
  // triangles: the surfaces cannot be followed around this node.
  if (list[degree - 1] == -1) return true;
  for (int32_t f = 0; f < degree; ++f) {
    const EdgeRecord& edge = ed[list[f]];
    if (edge.tri[1] == kMoreTriangles) return true;
    s.tri0[f] = edge.tri[0];
    s.tri1[f] = edge.tri[1];  // -1 for an edge of one triangle
  }

  const int32_t me = i + 1;
  const EdgeRecord& first = ed[list[0]];
  int32_t other = first.nlo == me ? first.nhi : first.nlo;
  int32_t current = Follows(first.tri[0] - 1, me, other) ? first.tri[0] : first.tri[1];

  for (int32_t f = 1; f < degree; ++f) s.unchecked[f] = 1;
  s.edg[0] = list[0];
  int32_t placed = degree <= kScanDegree ? WalkByScan(s, list, degree, current) : WalkBySearch(s, list, degree, current);
  const bool complete = placed == degree;
  // Where the walk got stuck, the placed part stays first and the rest
  // follows in ascending order.
  for (int32_t f = 1; f < degree && placed < degree; ++f)
    if (s.unchecked[f]) s.edg[placed++] = list[f];
  memcpy(list + 1, s.edg + 1, static_cast<size_t>(degree - 1) * sizeof(int32_t));
  return complete;
}

}  // namespace

void OrderEdgesAroundNodes() {
  int32_t longest = 0;
  for (int32_t i = 0; i < nnode; ++i) longest = std::max(longest, ned1[i + 1] - ned1[i]);
  size_t n = static_cast<size_t>(longest);
  // Nodes are ordered independently, in parallel slices with scratch of their own.
  int workers = PartsFor(static_cast<size_t>(nnode), 65536);
  std::vector<OrderScratch> scratch(static_cast<size_t>(workers));
  for (OrderScratch& s : scratch) {
    s.unchecked = NewTable<int32_t>(n, " bytes of memory for unchecked in OrderEdgesAroundNodes");
    s.edg = NewTable<int32_t>(n, " bytes of memory for edg in OrderEdgesAroundNodes");
    s.tri0 = NewTable<int32_t>(n, " bytes of memory for tri0 in OrderEdgesAroundNodes");
    s.tri1 = NewTable<int32_t>(n, " bytes of memory for tri1 in OrderEdgesAroundNodes");
    s.byTri = NewTable<TriangleAt>(2 * n, " bytes of memory for byTri in OrderEdgesAroundNodes");
    s.rimPos = NewTable<int32_t>(n, " bytes of memory for rimPos in OrderEdgesAroundNodes");
    s.rimOf = NewTable<int32_t>(n, " bytes of memory for rimOf in OrderEdgesAroundNodes");
    s.rimNext = NewTable<int32_t>(n + 1, " bytes of memory for rimNext in OrderEdgesAroundNodes");
  }
  std::vector<int64_t> touching(static_cast<size_t>(workers), 0);
  ParallelParts(static_cast<size_t>(nnode), workers, [&](size_t begin, size_t end, int part) {
    for (size_t i = begin; i < end; ++i)
      if (!OrderNode(static_cast<int32_t>(i), scratch[static_cast<size_t>(part)])) ++touching[static_cast<size_t>(part)];
  });
  // One report for every node that could not be ordered; the text names no
  // node. What the stages before print comes first.
  int64_t reports = 0;
  for (int64_t count : touching) reports += count;
  if (reports > 0) FinishBeside();
  for (int64_t k = 0; k < reports; ++k) printf("Topologically unacceptable situation: two surfaces touch at...\n");
  for (OrderScratch& s : scratch)
    for (void* table : {static_cast<void*>(s.unchecked), static_cast<void*>(s.edg), static_cast<void*>(s.tri0),
                        static_cast<void*>(s.tri1), static_cast<void*>(s.byTri), static_cast<void*>(s.rimPos),
                        static_cast<void*>(s.rimOf), static_cast<void*>(s.rimNext)})
      FreeTable(table);
}
