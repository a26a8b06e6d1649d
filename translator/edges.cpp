// GetEdges: the table of distinct edges with their triangles, and the edge
// of every triangle side (eot).
//
// The three sides of every triangle are the candidates, side 3t+k running
// from corner k to corner (k+1) mod 3. They are put in order of their smaller
// node by a stable counting sort, so sides with the same smaller node keep
// their triangle order. Within each run of one smaller node, the sides are
// gathered into edges by their larger node: edges in the order in which each
// larger node first occurs in the run, triangles in side order. A short run
// is searched directly; a long one through a lookup table indexed by the
// larger node, which keeps the work linear however long the run.
//
// The nodes are split into consecutive ranges, one per worker: each worker
// sorts and gathers the sides whose smaller node lies in its range, so the
// order is that of one worker. Several workers count their edges first, so
// that each knows where its edges begin in the table.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "translator/ostrel.h"
#include "translator/parallel.h"
#include "translator/run.h"

EdgeRecord* ed = nullptr;
int32_t nedge = 0;
int32_t* eot = nullptr;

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

// The number of node ranges: each is a slice of the nnode + 2 entries of
// runStart (ParallelParts), and a worker's.
int SortParts() { return PartsFor(static_cast<size_t>(ntri), 1 << 16); }

// Calls visit(side, low, high) for every side of every triangle, in side order.
template <class Visit>
inline void ForEachSide(Visit&& visit) {
  for (size_t t = 0; t < static_cast<size_t>(ntri); ++t) {
    const int32_t* c = node[t];
    for (size_t k = 0; k < 3; ++k) {
      int32_t a = c[k], b = c[k == 2 ? 0 : k + 1];
      visit(3 * t + k, std::min(a, b), std::max(a, b));
    }
  }
}

void SortSidesByLowNode() {
  size_t sides = size_t{3} * static_cast<size_t>(ntri);
  size_t entries = static_cast<size_t>(nnode) + 2;
  int parts = SortParts();
  runStart = NewTable<int64_t>(entries, " bytes of memory for runStart in GetEdges");
  sortedSides = NewTable<SortedSide>(sides, " bytes of memory for sortedSides in GetEdges");
  // Each worker counts the sides of its nodes; its sides begin after those
  // of the ranges before it.
  std::vector<int64_t> partStart(static_cast<size_t>(parts) + 1, 0);
  ParallelParts(entries, parts, [&](size_t begin, size_t end, int part) {
    int64_t* count = runStart;
    memset(count + begin, 0, (end - begin) * sizeof(int64_t));
    ForEachSide([&](size_t, int32_t low, int32_t) {
      if (static_cast<size_t>(low) - begin < end - begin) ++count[low];
    });
    int64_t total = 0;
    for (size_t n = begin; n < end; ++n) total += count[n];
    partStart[static_cast<size_t>(part) + 1] = total;
  });
  for (size_t p = 1; p < partStart.size(); ++p) partStart[p] += partStart[p - 1];
  ParallelParts(entries, parts, [&](size_t begin, size_t end, int part) {
    int64_t total = partStart[static_cast<size_t>(part)];
    for (size_t n = begin; n < end; ++n) {
      int64_t count = runStart[n];
      runStart[n] = total;
      total += count;
    }
    // Scatter in side order, which keeps equal keys in side order;
    // runStart[n] then holds the end of run n, that is the start of run n + 1.
    ForEachSide([&](size_t side, int32_t low, int32_t high) {
      if (static_cast<size_t>(low) - begin < end - begin)
        sortedSides[runStart[low]++] = {static_cast<uint32_t>(side), high};
    });
    for (size_t n = end - 1; n > begin; --n) runStart[n] = runStart[n - 1];
    runStart[begin] = partStart[static_cast<size_t>(part)];
  });
}

}  // namespace

void BuildTriangleEdge() {
  ed = NewTable<EdgeRecord>(static_cast<size_t>(nedge), " bytes of memory for structure ed in BuildTriangleEdge");
}

namespace {

// Runs of at most this many sides are gathered by searching the run's edges.
const int64_t kShortRun = 24;

// Gathers the runs of smaller nodes [lowBegin, lowEnd) into edges numbered
// from firstEdge, in order, and returns how many there are. Filling, it also
// writes their records and the edge of every side into eot: side k of a
// triangle, from corner k to corner k+1, lies opposite corner k+2; else it
// only counts. `edgeOfHigh` is the lookup table of long runs, made on
// first need: edgeOfHigh[n] is the edge of the current run whose larger node
// is n, or -1.
template <bool kFill>
int32_t GatherRuns(int32_t lowBegin, int32_t lowEnd, int32_t firstEdge, std::vector<int32_t>& edgeOfHigh) {
  int32_t next = firstEdge;
  int32_t highs[kShortRun];
  for (int32_t low = lowBegin; low < lowEnd; ++low) {
    const SortedSide* run = sortedSides + runStart[low];
    const SortedSide* runEnd = sortedSides + runStart[low + 1];
    const int32_t runFirst = next;
    const bool shortRun = runEnd - run <= kShortRun;
    if (!shortRun && edgeOfHigh.empty()) edgeOfHigh.assign(static_cast<size_t>(nnode) + 1, -1);
    for (const SortedSide* s = run; s < runEnd; ++s) {
      int32_t e;
      if (shortRun) {
        e = runFirst;
        while (e < next && highs[e - runFirst] != s->high) ++e;
        if (e == next) highs[e - runFirst] = s->high;
      } else {
        int32_t& known = edgeOfHigh[static_cast<size_t>(s->high)];
        if (known < 0) known = next;
        e = known;
      }
      if (kFill) {
        const int32_t tri = static_cast<int32_t>(s->side / 3) + 1;
        if (e == next) {
          ed[e] = EdgeRecord{low, s->high, {tri, -1}};
        } else {
          int32_t& second = ed[e].tri[1];
          second = second == -1 ? tri : kMoreTriangles;
        }
        eot[s->side % 3 == 0 ? s->side + 2 : s->side - 1] = e;
      }
      if (e == next) ++next;
    }
    if (!shortRun)
      for (const SortedSide* s = run; s < runEnd; ++s) edgeOfHigh[static_cast<size_t>(s->high)] = -1;
  }
  return next - firstEdge;
}

}  // namespace

void MergeDuplicateEdges() {
  size_t sides = size_t{3} * static_cast<size_t>(ntri);
  eot = NewTable<int32_t>(sides, " bytes of memory for eot in GetEdges");
  int parts = SortParts();
  if (parts == 1) {
    // One worker gathers and fills in one pass, into room for every side as
    // an edge of its own: only the part that the edges fill is touched, and
    // the table is shrunk to it afterwards.
    nedge = static_cast<int32_t>(sides);
    BuildTriangleEdge();
    std::vector<int32_t> edgeOfHigh;
    nedge = GatherRuns<true>(1, nnode + 1, 0, edgeOfHigh);
    ed = ResizeTable(ed, static_cast<size_t>(nedge), " bytes of memory for ed in GetEdges");
  } else {
    // The workers count their edges, then fill them in at their place.
    size_t entries = static_cast<size_t>(nnode) + 2;
    // The smaller nodes of a worker's range: its runStart entries within [1, nnode].
    auto lows = [entries](size_t begin, size_t end) {
      return std::pair<int32_t, int32_t>(static_cast<int32_t>(std::max<size_t>(begin, 1)),
                                         static_cast<int32_t>(std::min(end, entries - 1)));
    };
    std::vector<int32_t> partEdges(static_cast<size_t>(parts) + 1, 0);
    ParallelParts(entries, parts, [&](size_t begin, size_t end, int part) {
      auto [lowBegin, lowEnd] = lows(begin, end);
      std::vector<int32_t> table;
      partEdges[static_cast<size_t>(part) + 1] = GatherRuns<false>(lowBegin, lowEnd, 0, table);
    });
    for (size_t p = 1; p < partEdges.size(); ++p) partEdges[p] += partEdges[p - 1];
    nedge = partEdges.back();
    BuildTriangleEdge();
    ParallelParts(entries, parts, [&](size_t begin, size_t end, int part) {
      auto [lowBegin, lowEnd] = lows(begin, end);
      std::vector<int32_t> table;
      GatherRuns<true>(lowBegin, lowEnd, partEdges[static_cast<size_t>(part)], table);
    });
  }
  FreeTable(sortedSides);
  FreeTable(runStart);
  sortedSides = nullptr;
  runStart = nullptr;
}

void GetEdges() {
  SortSidesByLowNode();
  MergeDuplicateEdges();
  StepDone("edges");
}
