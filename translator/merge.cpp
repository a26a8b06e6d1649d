// AssemblePiecewiseLinearComplexes: merges triangles into hypertriangles,
// the planar faces of the deck, across edges of two triangles whose unit
// normals' dot product exceeds the cosine of the merge angle; then writes
// the FS file, extracts the faces' boundaries and prints the summary.
//
// A hypertriangle is a connected set of triangles under those edges, so it
// is found by union-find over the edges, which the workers share: every link
// hangs the larger of two roots under the smaller, so each set's root ends
// as its lowest triangle, whatever order the links come in. The sets are
// then numbered in order of their roots, which numbers the faces in order
// of their lowest triangle, as a flood fill from the lowest unmerged
// triangle does.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "translator/ostrel.h"
#include "translator/parallel.h"
#include "translator/run.h"

double cosmerge = 1.0;
int32_t* hytid = nullptr;
int32_t* hyt = nullptr;
int32_t* hyt1 = nullptr;
int32_t nhyt = 0;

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

namespace {

// The parent of every triangle during the union-find, kept in hytid: a
// parent is never above its child, and a root is its own parent. With
// several workers every access is atomic; a worker may see an older parent,
// which is still an ancestor.
template <bool kShared>
struct Parents {
  static int32_t Load(int32_t t) {
    if (!kShared) return hytid[t];
    return std::atomic_ref<int32_t>(hytid[t]).load(std::memory_order_relaxed);
  }
  static void Store(int32_t t, int32_t parent) {
    if (!kShared) hytid[t] = parent;
    else std::atomic_ref<int32_t>(hytid[t]).store(parent, std::memory_order_relaxed);
  }
  // Hangs root a under b, unless a has stopped being a root.
  static bool Link(int32_t a, int32_t b) {
    if (!kShared) {
      hytid[a] = b;
      return true;
    }
    return std::atomic_ref<int32_t>(hytid[a]).compare_exchange_strong(a, b, std::memory_order_relaxed);
  }
  // The root of t, halving the path on the way.
  static int32_t Root(int32_t t) {
    for (;;) {
      int32_t parent = Load(t);
      if (parent == t) return t;
      int32_t grand = Load(parent);
      if (grand == parent) return parent;
      Store(t, grand);
      t = grand;
    }
  }
  static void Unite(int32_t a, int32_t b) {
    for (;;) {
      a = Root(a);
      b = Root(b);
      if (a == b) return;
      if (a < b) std::swap(a, b);
      if (Link(a, b)) return;
    }
  }
};

inline bool Merges(const Normal* normals, const EdgeRecord& edge) {
  if (edge.tri[1] <= 0) return false;
  const Normal& a = normals[edge.tri[0] - 1];
  const Normal& b = normals[edge.tri[1] - 1];
  return cosmerge < a.y * b.y + a.x * b.x + a.z * b.z;
}

void MergeTriangles() {
  size_t triangles = static_cast<size_t>(ntri), edges = static_cast<size_t>(nedge);
  Normal* normals = NewTable<Normal>(triangles, " bytes of memory for normals in AssemblePiecewiseLinearComplexes");
  ParallelFor(triangles, 65536, [normals](size_t begin, size_t end, int) {
    for (size_t t = begin; t < end; ++t) {
      normals[t] = TriangleNormal(static_cast<int32_t>(t));
      hytid[t] = static_cast<int32_t>(t);
    }
  });
  const int parts = PartsFor(edges, 65536);
  if (parts == 1) {
    for (size_t e = 0; e < edges; ++e)
      if (Merges(normals, ed[e])) Parents<false>::Unite(ed[e].tri[0] - 1, ed[e].tri[1] - 1);
    FreeTable(normals);
    return;
  }
  // Each worker first joins the edges of its slice whose two triangles lie
  // in its own slice of the triangles, whose parents no other worker touches
  // then, without atomic operations; on a mesh numbered with any locality
  // that is nearly all. The other edges, marked in a bit set, are joined
  // after that by all workers together.
  const size_t words = (edges + 63) / 64;
  uint64_t* across = NewTable<uint64_t>(words, " bytes of memory for edges across parts in AssemblePiecewiseLinearComplexes");
  memset(across, 0, words * sizeof(uint64_t));
  ParallelParts(edges, parts, [&](size_t begin, size_t end, int part) {
    const int32_t low = static_cast<int32_t>(triangles * static_cast<size_t>(part) / static_cast<size_t>(parts));
    const int32_t high = static_cast<int32_t>(triangles * static_cast<size_t>(part + 1) / static_cast<size_t>(parts));
    for (size_t e = begin; e < end; ++e) {
      const EdgeRecord& edge = ed[e];
      if (!Merges(normals, edge)) continue;
      int32_t a = edge.tri[0] - 1, b = edge.tri[1] - 1;
      if (a >= low && a < high && b >= low && b < high)
        Parents<false>::Unite(a, b);
      else
        std::atomic_ref<uint64_t>(across[e / 64]).fetch_or(uint64_t{1} << (e % 64), std::memory_order_relaxed);
    }
  });
  ParallelParts(words, parts, [&](size_t begin, size_t end, int) {
    for (size_t w = begin; w < end; ++w)
      for (uint64_t bits = across[w]; bits; bits &= bits - 1) {
        const EdgeRecord& edge = ed[64 * w + static_cast<size_t>(std::countr_zero(bits))];
        Parents<true>::Unite(edge.tri[0] - 1, edge.tri[1] - 1);
      }
  });
  FreeTable(across);
  FreeTable(normals);
}

// Numbers the sets in order of their roots: hytid[t] becomes the number of
// t's set, and hyt and hyt1 list every set's triangles in ascending order.
void NumberHypertriangles() {
  size_t triangles = static_cast<size_t>(ntri);
  hyt = NewTable<int32_t>(triangles, " bytes of memory for hyt in AssemblePiecewiseLinearComplexes");
  // Every triangle points at its root; each part counts its roots.
  int parts = PartsFor(triangles, 65536);
  std::vector<int32_t> partFaces(static_cast<size_t>(parts) + 1, 0);
  ParallelParts(triangles, parts, [&](size_t begin, size_t end, int part) {
    int32_t roots = 0;
    for (size_t t = begin; t < end; ++t) {
      int32_t root = Parents<true>::Root(static_cast<int32_t>(t));
      Parents<true>::Store(static_cast<int32_t>(t), root);
      roots += root == static_cast<int32_t>(t);
    }
    partFaces[static_cast<size_t>(part) + 1] = roots;
  });
  for (size_t p = 1; p < partFaces.size(); ++p) partFaces[p] += partFaces[p - 1];
  nhyt = partFaces.back();
  // hyt, for now: the number of the set at each root.
  ParallelParts(triangles, parts, [&](size_t begin, size_t end, int part) {
    int32_t h = partFaces[static_cast<size_t>(part)];
    for (size_t t = begin; t < end; ++t)
      if (hytid[t] == static_cast<int32_t>(t)) hyt[t] = h++;
  });
  ParallelParts(triangles, parts, [](size_t begin, size_t end, int) {
    for (size_t t = begin; t < end; ++t) hytid[t] = hyt[hytid[t]];
  });
  // A counting sort of the triangles by set, the sets split into ranges, one
  // a worker: each worker reads every triangle and places those of its
  // sets, so each set lists its triangles in ascending order. Within a
  // worker's range, hyt1[h] holds the count of set h, then its start, then
  // its end while its triangles are placed, and is moved back after.
  size_t faces = static_cast<size_t>(nhyt);
  hyt1 = NewTable<int32_t>(faces + 1, " bytes of memory for hyt1 in AssemblePiecewiseLinearComplexes");
  const int sortParts = PartsFor(triangles, 65536);
  hyt1[faces] = ntri;
  if (sortParts > 1 && faces * static_cast<size_t>(sortParts) <= triangles / 16) {
    // Few sets: the triangles split into slices instead, one a worker,
    // each counting the sets of its slice and placing its triangles after
    // those of the slices before it, so that every worker reads only its own.
    std::vector<int32_t> next(faces * static_cast<size_t>(sortParts), 0);  // set h of part p at [p * faces + h]
    ParallelParts(triangles, sortParts, [&](size_t begin, size_t end, int part) {
      int32_t* count = next.data() + faces * static_cast<size_t>(part);
      for (size_t t = begin; t < end; ++t) ++count[hytid[t]];
    });
    int32_t total = 0;
    for (size_t h = 0; h < faces; ++h) {
      hyt1[h] = total;
      for (size_t p = 0; p < static_cast<size_t>(sortParts); ++p) {
        const int32_t count = next[p * faces + h];
        next[p * faces + h] = total;
        total += count;
      }
    }
    ParallelParts(triangles, sortParts, [&](size_t begin, size_t end, int part) {
      int32_t* at = next.data() + faces * static_cast<size_t>(part);
      for (size_t t = begin; t < end; ++t) hyt[at[hytid[t]]++] = static_cast<int32_t>(t);
    });
    return;
  }
  std::vector<int32_t> partStart(static_cast<size_t>(sortParts) + 1, 0);
  auto ofRange = [](size_t t, size_t begin, size_t end) { return static_cast<size_t>(hytid[t]) - begin < end - begin; };
  ParallelParts(faces, sortParts, [&](size_t begin, size_t end, int part) {
    for (size_t h = begin; h < end; ++h) hyt1[h] = 0;
    for (size_t t = 0; t < triangles; ++t)
      if (ofRange(t, begin, end)) ++hyt1[hytid[t]];
    int32_t total = 0;
    for (size_t h = begin; h < end; ++h) total += hyt1[h];
    partStart[static_cast<size_t>(part) + 1] = total;
  });
  for (size_t p = 1; p < partStart.size(); ++p) partStart[p] += partStart[p - 1];
  ParallelParts(faces, sortParts, [&](size_t begin, size_t end, int part) {
    if (begin == end) return;
    int32_t start = partStart[static_cast<size_t>(part)];
    for (size_t h = begin; h < end; ++h) {
      int32_t count = hyt1[h];
      hyt1[h] = start;
      start += count;
    }
    for (size_t t = 0; t < triangles; ++t)
      if (ofRange(t, begin, end)) hyt[hyt1[hytid[t]]++] = static_cast<int32_t>(t);
    for (size_t h = end - 1; h > begin; --h) hyt1[h] = hyt1[h - 1];
    hyt1[begin] = partStart[static_cast<size_t>(part)];
  });
}

}  // namespace

void AssemblePiecewiseLinearComplexes(double angle) {
  cosmerge = cos(angle * 0.01745329252);
  hytid = NewTable<int32_t>(static_cast<size_t>(ntri), " bytes of memory for hytid in AssemblePiecewiseLinearComplexes");
  MergeTriangles();
  NumberHypertriangles();

  StepDone("merge");
  WriteFsFile(1.0);
  ExtractHypertriangleBoundaryNodes();
  FinishBeside();
  StepDone("boundaries");

  printf("\n");
  printf("%d triangles consolidated into %d polygones.  Merge angle: %g deg.\n", ntri, nhyt, angle);
  printf("\n");
}
