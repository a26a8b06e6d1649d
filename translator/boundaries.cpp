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
// A face of one triangle with three different edges (nearly every face
// where little merges) needs no walk. The boundary edges of the other faces
// are gathered from the edge table, each as the side of the face's triangle
// it is, so that the edge table can be freed before the walks: the face
// lists, the node lists and the edge table are the largest tables, and the
// three never live at once. The faces are walked in parallel, each worker
// marking the edges it has still to walk in a bit set of its own; the
// reports of faces that are not simply connected are printed in face order.
// At nodes of high degree the next edge is found through an index of the
// face's boundary edges there instead of a scan of the node's whole list.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "translator/ostrel.h"
#include "translator/parallel.h"
#include "translator/run.h"

int32_t* bted = nullptr;
int32_t* bted1 = nullptr;

namespace {

// Calls visit(h, e, t) for every boundary edge e of every face h among the
// edges [begin, end), in edge order, t being the first of e's triangles that
// lies in h.
template <class Visit>
void ForEachBoundaryEdge(size_t begin, size_t end, Visit&& visit) {
  for (size_t e = begin; e < end; ++e) {
    const EdgeRecord& edge = ed[e];
    if (edge.tri[1] == kMoreTriangles) continue;
    int32_t t0 = edge.tri[0] - 1, h0 = hytid[t0];
    if (edge.tri[1] == -1) {
      visit(h0, static_cast<int32_t>(e), t0);
      continue;
    }
    int32_t t1 = edge.tri[1] - 1, h1 = hytid[t1];
    if (h0 == h1) continue;
    visit(h0, static_cast<int32_t>(e), t0);
    visit(h1, static_cast<int32_t>(e), t1);
  }
}

// Consecutive visits of one face gathered into one update of a shared
// counter or list: faces are large where they are few, so the workers
// seldom touch the same face at once.
template <class Flush>
struct FaceRun {
  Flush flush;  // flush(face, count)
  int32_t face = -1;
  int32_t count = 0;
  void Add(int32_t h) {
    if (h != face) {
      End();
      face = h;
    }
    ++count;
  }
  void End() {
    if (count > 0) flush(face, count);
    count = 0;
  }
};
template <class Flush>
FaceRun(Flush) -> FaceRun<Flush>;

void CountBoundaryEdges() {
  size_t faces = static_cast<size_t>(nhyt);
  bted1 = NewTable<int32_t>(faces + 1, " bytes of memory for bted1 in ExtractHypertriangleBoundaryNodes");
  memset(bted1, 0, (faces + 1) * sizeof(int32_t));
  const int parts = PartsFor(static_cast<size_t>(nedge), 65536);
  ParallelParts(static_cast<size_t>(nedge), parts, [parts](size_t begin, size_t end, int) {
    FaceRun run{[parts](int32_t h, int32_t count) {
      if (parts == 1) bted1[h + 1] += count;
      else std::atomic_ref<int32_t>(bted1[h + 1]).fetch_add(count, std::memory_order_relaxed);
    }};
    ForEachBoundaryEdge(begin, end, [&run](int32_t h, int32_t, int32_t) { run.Add(h); });
    run.End();
  });
  for (size_t h = 0; h < faces; ++h) bted1[h + 1] += bted1[h];
}

// A face of one triangle whose sides are three different edges, all on its
// boundary. Its list is its corners from the start of its lowest edge.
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

// The faces that are walked and their boundary edges, each as its side
// 3t + k: triangle t of the face, k its corner opposite the edge.
struct WalkedFaces {
  int32_t count = 0;
  int32_t* face = nullptr;    // the faces, ascending
  int32_t* start = nullptr;   // count + 1 offsets into side
  uint32_t* side = nullptr;   // each face's sides, in no particular order
};

void GatherWalkedFaces(WalkedFaces& w) {
  size_t faces = static_cast<size_t>(nhyt);
  // slot[h]: the position of face h among the walked faces, or -1.
  int32_t* slot = NewTable<int32_t>(faces, " bytes of memory for face slots in ExtractHypertriangleBoundaryNodes");
  int parts = PartsFor(faces, 65536);
  std::vector<int32_t> partStart(static_cast<size_t>(parts) + 1, 0);
  auto walked = [](int32_t h) { return bted1[h + 1] > bted1[h] && !IsPlainTriangle(h); };
  ParallelParts(faces, parts, [&](size_t begin, size_t end, int part) {
    int32_t n = 0;
    for (size_t h = begin; h < end; ++h) n += walked(static_cast<int32_t>(h));
    partStart[static_cast<size_t>(part) + 1] = n;
  });
  for (size_t p = 1; p < partStart.size(); ++p) partStart[p] += partStart[p - 1];
  w.count = partStart.back();
  size_t count = static_cast<size_t>(w.count);
  w.face = NewTable<int32_t>(count, " bytes of memory for walked faces in ExtractHypertriangleBoundaryNodes");
  w.start = NewTable<int32_t>(count + 1, " bytes of memory for walked face starts in ExtractHypertriangleBoundaryNodes");
  ParallelParts(faces, parts, [&](size_t begin, size_t end, int part) {
    int32_t i = partStart[static_cast<size_t>(part)];
    for (size_t h = begin; h < end; ++h) {
      if (!walked(static_cast<int32_t>(h))) {
        slot[h] = -1;
        continue;
      }
      w.face[i] = static_cast<int32_t>(h);
      w.start[i] = bted1[h + 1] - bted1[h];  // the face's length for now
      slot[h] = i++;
    }
  });
  int32_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    int32_t length = w.start[i];
    w.start[i] = total;
    total += length;
  }
  w.start[count] = total;
  w.side = NewTable<uint32_t>(static_cast<size_t>(total),
                              " bytes of memory for walked sides in ExtractHypertriangleBoundaryNodes");
  // Where the next side of each walked face goes: its start, moved on as
  // the workers reserve room for the runs they have gathered.
  std::vector<int32_t> cursor(w.start, w.start + count);
  ParallelFor(static_cast<size_t>(nedge), 65536, [&](size_t begin, size_t end, int) {
    std::vector<uint32_t> pending;
    FaceRun run{[&](int32_t h, int32_t n) {
      int32_t at = std::atomic_ref<int32_t>(cursor[static_cast<size_t>(slot[h])]).fetch_add(n, std::memory_order_relaxed);
      memcpy(w.side + at, pending.data(), static_cast<size_t>(n) * sizeof(uint32_t));
      pending.clear();
    }};
    ForEachBoundaryEdge(begin, end, [&](int32_t h, int32_t e, int32_t t) {
      if (slot[h] < 0) return;
      run.Add(h);
      int k = 0;
      while (eot[3 * t + k] != e) ++k;
      pending.push_back(3 * static_cast<uint32_t>(t) + static_cast<uint32_t>(k));
    });
    run.End();
  });
  FreeTable(slot);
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

// The two nodes (from 0) of side 3t + k: corner k+1 to corner k+2.
inline int32_t SideFrom(uint32_t side) { return node[side / 3][(side % 3 + 1) % 3] - 1; }
inline int32_t SideTo(uint32_t side) { return node[side / 3][(side % 3 + 2) % 3] - 1; }

// One worker's walks.
struct FaceWalk {
  const HubIndex* hubs;
  uint64_t* unwalked;  // bit e: edge e is a boundary edge of the face that is still to be walked
  struct Edge {
    int32_t edge;
    uint32_t side;
  };
  std::vector<Edge> edges;  // the face's boundary edges, ascending
  std::vector<FaceHubEntry> hubEntries;
  std::vector<size_t> cursor;
  std::string reports;  // the reports of the faces walked, in order

  bool Unwalked(int32_t e) const { return (unwalked[e >> 6] >> (e & 63)) & 1; }
  void Flip(int32_t e) { unwalked[e >> 6] ^= uint64_t{1} << (e & 63); }

  void Prepare(const uint32_t* sides, int32_t count) {
    edges.clear();
    for (int32_t i = 0; i < count; ++i) edges.push_back({eot[sides[i]], sides[i]});
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.edge < b.edge; });
    for (const Edge& e : edges) Flip(e.edge);
    hubEntries.clear();
    if (hubs->nodes.empty()) return;
    for (const Edge& e : edges)
      for (int32_t v : {SideFrom(e.side), SideTo(e.side)})
        if (IsHub(v)) hubEntries.push_back({v, PositionAtHub(*hubs, v, e.edge), e.edge});
    std::sort(hubEntries.begin(), hubEntries.end(), [](const FaceHubEntry& a, const FaceHubEntry& b) {
      return a.node != b.node ? a.node < b.node : a.position < b.position;
    });
    cursor.resize(hubEntries.size());
    for (size_t i = 0; i < hubEntries.size(); ++i) cursor[i] = i;
  }

  // The first unwalked boundary edge of the face in v's ordered list, or -1.
  int32_t NextEdgeAt(int32_t v) {
    if (!IsHub(v)) {
      for (int32_t f = ned1[v]; f < ned1[v + 1]; ++f)
        if (ned[f] >= 0 && Unwalked(ned[f])) return ned[f];
      return -1;
    }
    auto group = std::lower_bound(hubEntries.begin(), hubEntries.end(), v,
                                  [](const FaceHubEntry& a, int32_t n) { return a.node < n; });
    if (group == hubEntries.end() || group->node != v) return -1;
    size_t first = static_cast<size_t>(group - hubEntries.begin());
    size_t i = cursor[first];
    while (i < hubEntries.size() && hubEntries[i].node == v && !Unwalked(hubEntries[i].edge)) ++i;
    cursor[first] = i;
    return i < hubEntries.size() && hubEntries[i].node == v ? hubEntries[i].edge : -1;
  }

  size_t Find(int32_t e) const {
    return static_cast<size_t>(
        std::lower_bound(edges.begin(), edges.end(), e, [](const Edge& a, int32_t b) { return a.edge < b; }) -
        edges.begin());
  }

  // Where every node of the face's boundary begins one of its boundary edges
  // and ends one (nearly every face), the only boundary edge of the face at
  // the node where an edge ends, but for that edge, is the one that begins
  // there: after[i], the position of the edge after edge i, found without
  // the node lists. False for any other face.
  std::vector<std::pair<int32_t, size_t>> begins;  // (node, position), by node
  std::vector<int32_t> ends;                       // by node
  std::vector<size_t> after;
  bool FindEdgesAfter() {
    begins.clear();
    ends.clear();
    for (size_t i = 0; i < edges.size(); ++i) {
      begins.push_back({SideFrom(edges[i].side), i});
      ends.push_back(SideTo(edges[i].side));
    }
    std::sort(begins.begin(), begins.end());
    std::sort(ends.begin(), ends.end());
    for (size_t k = 0; k < begins.size(); ++k)
      if (begins[k].first != ends[k] || (k > 0 && ends[k] == ends[k - 1])) return false;
    after.resize(edges.size());
    for (size_t i = 0; i < edges.size(); ++i)
      after[i] = std::lower_bound(begins.begin(), begins.end(), std::pair<int32_t, size_t>(SideTo(edges[i].side), 0))->second;
    return true;
  }

  void Walk(int32_t h, const uint32_t* sides, int32_t count) {
    Prepare(sides, count);
    const bool simple = FindEdgesAfter();
    int32_t* list = bted + bted1[h];
    int32_t written = 0;
    size_t lowest = 0;
    while (written < count) {
      while (!Unwalked(edges[lowest].edge)) ++lowest;
      size_t i = lowest;
      for (;;) {
        list[written++] = SideFrom(edges[i].side);
        Flip(edges[i].edge);
        if (simple) {
          if (!Unwalked(edges[after[i]].edge)) break;
          i = after[i];
          continue;
        }
        int32_t next = NextEdgeAt(SideTo(edges[i].side));
        if (next < 0) break;
        i = Find(next);
      }
      if (written < count) {
        // The mean of the nodes walked so far, summed in walk order.
        double sum[3] = {0, 0, 0};
        for (int32_t j = 0; j < written; ++j)
          for (int c = 0; c < 3; ++c) sum[c] += x[list[j]][c];
        // "%f" of a coordinate near 1e308 alone takes more than 300 characters.
        const char* format = "Face %d at x,y,z=%f,%f,%f not simply connected!\n";
        double mean[3] = {sum[0] / written, sum[1] / written, sum[2] / written};
        size_t at = reports.size();
        reports.resize(at + static_cast<size_t>(snprintf(nullptr, 0, format, h + 1, mean[0], mean[1], mean[2])) + 1);
        snprintf(reports.data() + at, reports.size() - at, format, h + 1, mean[0], mean[1], mean[2]);
        reports.pop_back();
      }
    }
  }
};

// Walks the faces in parallel, in parts of about the same number of boundary
// edges, and prints the reports in face order.
void WalkFaces(const WalkedFaces& w) {
  if (w.count == 0) return;
  HubIndex hubs;
  BuildHubIndex(hubs);
  const int64_t total = w.start[w.count];
  const int parts = PartsFor(static_cast<size_t>(total), 1 << 14);
  const size_t words = (static_cast<size_t>(nedge) + 63) / 64;
  std::vector<FaceWalk> walks(static_cast<size_t>(parts));
  for (FaceWalk& walk : walks) {
    walk.hubs = &hubs;
    walk.unwalked = NewTable<uint64_t>(words, " bytes of memory for ehbf in ExtractHypertriangleBoundaryNodes");
    memset(walk.unwalked, 0, words * sizeof(uint64_t));
  }
  ParallelParts(static_cast<size_t>(parts), parts, [&](size_t, size_t, int part) {
    // The faces whose sides begin in this part's share of all sides.
    auto firstFace = [&](int p) {
      return std::lower_bound(w.start, w.start + w.count, total * p / parts) - w.start;
    };
    FaceWalk& walk = walks[static_cast<size_t>(part)];
    for (ptrdiff_t i = firstFace(part), end = firstFace(part + 1); i < end; ++i)
      walk.Walk(w.face[i], w.side + w.start[i], w.start[i + 1] - w.start[i]);
  });
  for (FaceWalk& walk : walks) {
    if (!walk.reports.empty()) FinishBeside();  // what the stages before print comes first
    fputs(walk.reports.c_str(), stdout);
    FreeTable(walk.unwalked);
  }
}

}  // namespace

int ExtractHypertriangleBoundaryNodes() {
  CountBoundaryEdges();
  WalkedFaces walked;
  GatherWalkedFaces(walked);
  FindEdgeNeighborsOfNode();
  StepDone("node edges");
  FreeTable(ed);
  ed = nullptr;

  size_t faces = static_cast<size_t>(nhyt);
  // Every entry is written by the walks below.
  bted = NewTable<int32_t>(static_cast<size_t>(bted1[faces]),
                           " bytes of memory for bted in ExtractHypertriangleBoundaryNodes");
  ParallelFor(faces, 65536, [](size_t begin, size_t end, int) {
    for (size_t h = begin; h < end; ++h)
      if (IsPlainTriangle(static_cast<int32_t>(h))) WalkPlainTriangle(static_cast<int32_t>(h));
  });
  WalkFaces(walked);
  FreeTable(walked.face);
  FreeTable(walked.start);
  FreeTable(walked.side);
  return 0;
}
