// GetEdges: the table of distinct edges with their triangles and the cosine
// between the normals of each edge's two triangles.
//
// The three sides of every triangle are the candidates, side 3t+k running
// from corner k to corner (k+1) mod 3. They are put in order of their smaller
// node by a stable counting sort, so sides with the same smaller node keep
// their triangle order. Within each run of one smaller node, the sides are
// gathered into edges by their larger node: edges in the order in which each
// larger node first occurs in the run, triangles in side order. A lookup
// table indexed by the larger node makes this linear however long the run.
#include <cmath>
#include <cstring>

#include "ostrel.h"
#include "parallel.h"
#include "run.h"

EdgeRecord* ed = nullptr;
int32_t nedge = 0;
int32_t* sideEdge = nullptr;

namespace {

// The sides in order of their smaller node, each with its larger node so
// that the grouping need not look the triangle up again, and where each
// node's run starts (runStart[n] for node number n, runStart[nnode + 1] =
// 3 x ntri).
struct SortedSide {
  uint32_t side;
  int32_t high;
};
SortedSide* sortedSides = nullptr;
int64_t* runStart = nullptr;

inline int32_t SideLow(size_t side) {
  const int32_t* corners = node[side / 3];
  int32_t a = corners[side % 3], b = corners[(side % 3 + 1) % 3];
  return a < b ? a : b;
}

inline int32_t SideHigh(size_t side) {
  const int32_t* corners = node[side / 3];
  int32_t a = corners[side % 3], b = corners[(side % 3 + 1) % 3];
  return a < b ? b : a;
}

void SortSidesByLowNode() {
  size_t sides = size_t{3} * static_cast<size_t>(ntri);
  size_t nodes = static_cast<size_t>(nnode);
  runStart = NewTable<int64_t>(nodes + 2, " bytes of memory for runStart in GetEdges");
  memset(runStart, 0, (nodes + 2) * sizeof(int64_t));
  for (size_t s = 0; s < sides; ++s) ++runStart[SideLow(s)];
  int64_t total = 0;
  for (size_t n = 0; n <= nodes + 1; ++n) {
    int64_t count = runStart[n];
    runStart[n] = total;
    total += count;
  }
  sortedSides = NewTable<SortedSide>(sides, " bytes of memory for sortedSides in GetEdges");
  // Scatter in side order, which keeps equal keys in side order; runStart[n]
  // then holds the end of run n, that is the start of run n + 1.
  for (size_t s = 0; s < sides; ++s)
    sortedSides[runStart[SideLow(s)]++] = {static_cast<uint32_t>(s), SideHigh(s)};
  for (size_t n = nodes + 1; n > 0; --n) runStart[n] = runStart[n - 1];
  runStart[0] = 0;
}

}  // namespace

void BuildTriangleEdge() {
  // Room for every side as an edge of its own; only the part that the edges
  // fill is ever touched, and the table is shrunk to it afterwards.
  ed = NewTable<EdgeRecord>(size_t{3} * static_cast<size_t>(ntri),
                            " bytes of memory for structure ed in BuildTriangleEdge");
}

Normal TriangleNormal(int32_t t) {
  const double* p1 = x[node[t][0] - 1];
  const double* p2 = x[node[t][1] - 1];
  const double* p3 = x[node[t][2] - 1];
  double u[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  double v[3] = {p3[0] - p2[0], p3[1] - p2[1], p3[2] - p2[2]};
  double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  // The tiny term keeps a zero-area triangle from dividing by zero: its
  // normal comes out as (0, 0, 0).
  double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] + 1e-40);
  return {n[0] / length, n[1] / length, n[2] / length};
}

void MergeDuplicateEdges() {
  size_t sides = size_t{3} * static_cast<size_t>(ntri);
  sideEdge = NewTable<int32_t>(sides, " bytes of memory for sideEdge in GetEdges");
  // edgeOfHigh[n]: the edge of the current run whose larger node is n, or -1.
  int32_t* edgeOfHigh = NewTable<int32_t>(static_cast<size_t>(nnode) + 1, " bytes of memory for edgeOfHigh in GetEdges");
  memset(edgeOfHigh, 0xff, (static_cast<size_t>(nnode) + 1) * sizeof(int32_t));
  nedge = 0;
  for (int32_t low = 1; low <= nnode; ++low) {
    const SortedSide* run = sortedSides + runStart[low];
    const SortedSide* runEnd = sortedSides + runStart[low + 1];
    for (const SortedSide* s = run; s < runEnd; ++s) {
      int32_t high = s->high;
      int32_t e = edgeOfHigh[high];
      if (e < 0) {
        e = nedge++;
        edgeOfHigh[high] = e;
        ed[e] = EdgeRecord{low, high, {-1, -1, -1, -1}, {-1, -1, -1, -1}, 0, 0.0};
      }
      EdgeRecord& edge = ed[e];
      if (edge.count < 4) edge.tri[edge.count++] = static_cast<int32_t>(s->side / 3) + 1;
      sideEdge[s->side] = e;
    }
    for (const SortedSide* s = run; s < runEnd; ++s) edgeOfHigh[s->high] = -1;
  }
  FreeTable(edgeOfHigh);
  FreeTable(sortedSides);
  FreeTable(runStart);
  sortedSides = nullptr;
  runStart = nullptr;

  ParallelFor(static_cast<size_t>(nedge), 65536, [](size_t begin, size_t end, int) {
    for (size_t e = begin; e < end; ++e) {
      EdgeRecord& edge = ed[e];
      if (edge.count == 2) {
        Normal a = TriangleNormal(edge.tri[0] - 1);
        Normal b = TriangleNormal(edge.tri[1] - 1);
        edge.cosine = a.y * b.y + a.x * b.x + a.z * b.z;
      } else {
        edge.cosine = -1.0;
      }
    }
  });
}

void GetEdges() {
  BuildTriangleEdge();
  SortSidesByLowNode();
  MergeDuplicateEdges();
  ed = ResizeTable(ed, static_cast<size_t>(nedge), " bytes of memory for ed in GetEdges");
  StepDone("edges");
}
