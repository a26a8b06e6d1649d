// ExtractHypertriangleBoundaryNodes: the boundary of every hypertriangle as
// a list of nodes, found by walking its boundary edges from node to node.
//
// A boundary edge of hypertriangle h is an edge of one triangle that lies in
// h, or of two triangles of which exactly one lies in h. Each loop of the walk
// starts at the lowest-numbered unwalked boundary edge; every edge is entered
// in its own triangle's corner order, and at the node where it ends the walk
// takes the first unwalked boundary edge of h in that node's ordered edge
// list. A face whose boundary edges are not used up by one loop is reported,
// and its further loops follow in the same list.
//
// The work per face is proportional to its size: its boundary edges come
// from its own triangles, and at nodes of high degree the next edge is found
// through an index of the face's boundary edges there instead of a scan of
// the node's whole list.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "translator/ostrel.h"
#include "translator/parallel.h"
#include "translator/run.h"

int32_t* bted = nullptr;
int32_t* bted1 = nullptr;

namespace {

int32_t* ehbf = nullptr;  // per edge: h while it is an unwalked boundary edge of the face h being walked, else -1

bool IsBoundaryOf(const EdgeRecord& edge, int32_t h) {
  if (edge.count == 1) return hytid[edge.tri[0] - 1] == h;
  if (edge.count == 2) return (hytid[edge.tri[0] - 1] == h) != (hytid[edge.tri[1] - 1] == h);
  return false;
}

// Nodes whose edge lists are longer than this are searched through an index.
const int32_t kHubDegree = 32;

inline bool IsHub(int32_t v) { return ned1[v + 1] - ned1[v] > kHubDegree; }

// For every hub node, its edges sorted by edge number with their positions
// in the node's ordered list.
struct EdgeAt {
  int32_t edge;
  int32_t position;
};
struct HubIndex {
  std::vector<int32_t> nodes;  // the hub nodes, ascending
  std::vector<size_t> start;   // nodes.size() + 1 offsets into pairs
  std::vector<EdgeAt> pairs;
};

void BuildHubIndex(HubIndex& hubs) {
  hubs.start.push_back(0);
  for (int32_t v = 0; v < nnode; ++v) {
    if (!IsHub(v)) continue;
    hubs.nodes.push_back(v);
    size_t begin = hubs.pairs.size();
    for (int32_t f = ned1[v]; f < ned1[v + 1]; ++f) hubs.pairs.push_back({ned[f], f - ned1[v]});
    std::sort(hubs.pairs.begin() + static_cast<ptrdiff_t>(begin), hubs.pairs.end(),
              [](const EdgeAt& a, const EdgeAt& b) { return a.edge < b.edge; });
    hubs.start.push_back(hubs.pairs.size());
  }
}

int32_t PositionAtHub(const HubIndex& hubs, int32_t v, int32_t edge) {
  size_t hub = static_cast<size_t>(std::lower_bound(hubs.nodes.begin(), hubs.nodes.end(), v) - hubs.nodes.begin());
  auto begin = hubs.pairs.begin() + static_cast<ptrdiff_t>(hubs.start[hub]);
  auto end = hubs.pairs.begin() + static_cast<ptrdiff_t>(hubs.start[hub + 1]);
  return std::lower_bound(begin, end, edge, [](const EdgeAt& a, int32_t e) { return a.edge < e; })->position;
}

// The boundary edges of the face being walked that end at hub nodes, in
// order of node and list position; cursor[i] at the first entry of a node's
// group is where its unwalked edges may begin.
struct FaceHubEntry {
  int32_t node;
  int32_t position;
  int32_t edge;
};

struct FaceWalk {
  int32_t h;
  std::vector<int32_t> edges;  // the face's boundary edges, ascending
  std::vector<FaceHubEntry> hubEntries;
  std::vector<size_t> cursor;
};

void PrepareFace(FaceWalk& w, const HubIndex& hubs) {
  w.edges.clear();
  w.hubEntries.clear();
  for (int32_t i = hyt1[w.h]; i < hyt1[w.h + 1]; ++i) {
    int32_t q = hyt[i];
    for (int k = 0; k < 3; ++k) {
      int32_t e = eot[3 * q + k];
      if (ehbf[e] == w.h || !IsBoundaryOf(ed[e], w.h)) continue;
      ehbf[e] = w.h;
      w.edges.push_back(e);
    }
  }
  std::sort(w.edges.begin(), w.edges.end());
  if (hubs.nodes.empty()) return;
  for (int32_t e : w.edges) {
    int32_t ends[2] = {ed[e].nlo - 1, ed[e].nhi - 1};
    for (int32_t v : ends)
      if (IsHub(v)) w.hubEntries.push_back({v, PositionAtHub(hubs, v, e), e});
  }
  std::sort(w.hubEntries.begin(), w.hubEntries.end(), [](const FaceHubEntry& a, const FaceHubEntry& b) {
    return a.node != b.node ? a.node < b.node : a.position < b.position;
  });
  w.cursor.resize(w.hubEntries.size());
  for (size_t i = 0; i < w.hubEntries.size(); ++i) w.cursor[i] = i;
}

// The first unwalked boundary edge of the face in v's ordered list, or -1.
int32_t NextEdgeAt(FaceWalk& w, int32_t v) {
  if (!IsHub(v)) {
    for (int32_t f = ned1[v]; f < ned1[v + 1]; ++f)
      if (ned[f] >= 0 && ehbf[ned[f]] == w.h) return ned[f];
    return -1;
  }
  auto group = std::lower_bound(w.hubEntries.begin(), w.hubEntries.end(), v,
                                [](const FaceHubEntry& a, int32_t n) { return a.node < n; });
  if (group == w.hubEntries.end() || group->node != v) return -1;
  size_t first = static_cast<size_t>(group - w.hubEntries.begin());
  size_t i = w.cursor[first];
  while (i < w.hubEntries.size() && w.hubEntries[i].node == v) {
    if (ehbf[w.hubEntries[i].edge] == w.h) break;
    ++i;
  }
  w.cursor[first] = i;
  return i < w.hubEntries.size() && w.hubEntries[i].node == v ? w.hubEntries[i].edge : -1;
}

void WalkFace(FaceWalk& w) {
  const int32_t h = w.h;
  const int32_t boundaryEdges = bted1[h + 1] - bted1[h];
  int32_t* list = bted + bted1[h];
  int32_t written = 0;
  size_t lowest = 0;
  while (written < boundaryEdges) {
    while (ehbf[w.edges[lowest]] != h) ++lowest;
    int32_t e = w.edges[lowest];
    while (e >= 0) {
      const EdgeRecord& edge = ed[e];
      int32_t t = hytid[edge.tri[0] - 1] == h ? edge.tri[0] - 1 : edge.tri[1] - 1;
      int k = 0;
      while (eot[3 * t + k] != e) ++k;
      // The edge runs from corner k+1 to corner k+2 of its triangle.
      int32_t from = node[t][(k + 1) % 3] - 1;
      int32_t to = node[t][(k + 2) % 3] - 1;
      list[written++] = from;
      ehbf[e] = -1;
      e = NextEdgeAt(w, to);
    }
    if (written < boundaryEdges) {
      // The mean of the nodes walked so far, summed in walk order.
      double sum[3] = {0, 0, 0};
      for (int32_t i = 0; i < written; ++i)
        for (int c = 0; c < 3; ++c) sum[c] += x[list[i]][c];
      printf("Face %d at x,y,z=%f,%f,%f not simply connected!\n", h + 1, sum[0] / written, sum[1] / written,
             sum[2] / written);
    }
  }
}

// A face of one triangle whose sides are three different edges, all on its
// boundary: nearly every face where nothing merges. Its walk needs no search:
// from the start of its lowest edge around its corners.
bool IsPlainTriangle(int32_t h) {
  if (hyt1[h + 1] - hyt1[h] != 1 || bted1[h + 1] - bted1[h] != 3) return false;
  const int32_t* e = eot + 3 * hyt[hyt1[h]];
  return e[0] != e[1] && e[1] != e[2] && e[0] != e[2];
}

void WalkPlainTriangle(int32_t h) {
  int32_t t = hyt[hyt1[h]];
  const int32_t* e = eot + 3 * t;
  int k = e[0] < e[1] ? (e[0] < e[2] ? 0 : 2) : (e[1] < e[2] ? 1 : 2);
  // The edge opposite corner k runs from corner k+1 to corner k+2.
  int32_t* list = bted + bted1[h];
  list[0] = node[t][(k + 1) % 3] - 1;
  list[1] = node[t][(k + 2) % 3] - 1;
  list[2] = node[t][k] - 1;
}

}  // namespace

int ExtractHypertriangleBoundaryNodes() {
  size_t edges = static_cast<size_t>(nedge);
  size_t faces = static_cast<size_t>(nhyt);
  bted1 = NewTable<int32_t>(faces + 1, " bytes of memory for bted1 in ExtractHypertriangleBoundaryNodes");
  memset(bted1, 0, (faces + 1) * sizeof(int32_t));
  for (size_t e = 0; e < edges; ++e) {
    const EdgeRecord& edge = ed[e];
    if (edge.count == 1) {
      ++bted1[hytid[edge.tri[0] - 1] + 1];
    } else if (edge.count == 2) {
      int32_t a = hytid[edge.tri[0] - 1], b = hytid[edge.tri[1] - 1];
      if (a != b) {
        ++bted1[a + 1];
        ++bted1[b + 1];
      }
    }
  }
  for (size_t h = 0; h < faces; ++h) bted1[h + 1] += bted1[h];

  size_t entries = static_cast<size_t>(bted1[faces]);
  // Every entry is written by the walk below.
  bted = NewTable<int32_t>(entries, " bytes of memory for bted in ExtractHypertriangleBoundaryNodes");

  FindEdgeNeighborsOfNode();
  StepDone("node edges");

  // After the node lists, which need more room for a while.
  ehbf = NewTable<int32_t>(edges, " bytes of memory for ehbf in ExtractHypertriangleBoundaryNodes");
  memset(ehbf, 0xff, edges * sizeof(int32_t));

  // The plain triangles touch nothing but their own lists: in parallel.
  ParallelFor(faces, 65536, [](size_t begin, size_t end, int) {
    for (size_t h = begin; h < end; ++h)
      if (IsPlainTriangle(static_cast<int32_t>(h))) WalkPlainTriangle(static_cast<int32_t>(h));
  });
  HubIndex hubs;
  BuildHubIndex(hubs);
  FaceWalk w;
  for (int32_t h = 0; h < nhyt; ++h) {
    if (bted1[h + 1] == bted1[h] || IsPlainTriangle(h)) continue;
    w.h = h;
    PrepareFace(w, hubs);
    WalkFace(w);
  }
  FreeTable(ehbf);
  ehbf = nullptr;
  return 0;
}
