// AssemblePiecewiseLinearComplexes: merges triangles into hypertriangles,
// the planar faces of the deck, by a breadth-first flood fill across edges
// whose dihedral cosine exceeds the cosine of the merge angle; then writes
// the FS file, extracts the faces' boundaries and prints the summary.
#include <cmath>
#include <cstdio>

#include "translator/ostrel.h"
#include "translator/parallel.h"
#include "translator/run.h"

double cosmerge = 1.0;
int32_t* eot = nullptr;
int32_t* hytid = nullptr;
int32_t* hyt = nullptr;
int32_t* hyt1 = nullptr;
int32_t nhyt = 0;

void FindOppositeNodesOfEdges() {
  ParallelFor(static_cast<size_t>(nedge), 65536, [](size_t begin, size_t end, int) {
    for (size_t e = begin; e < end; ++e) {
      EdgeRecord& edge = ed[e];
      for (int32_t j = 0; j < edge.count; ++j) {
        const int32_t* corners = node[edge.tri[j] - 1];
        // A triangle that names a node twice may have no corner off the edge.
        edge.opp[j] = -1;
        for (int k = 0; k < 3; ++k) {
          if (corners[k] != edge.nlo && corners[k] != edge.nhi) {
            edge.opp[j] = corners[k] - 1;
            break;
          }
        }
      }
    }
  });
}

void FindEdgesOfTriangles() {
  size_t entries = size_t{3} * static_cast<size_t>(ntri);
  eot = NewTable<int32_t>(entries, " eot in FindEdgesOfTriangles");
  // Side k of triangle t runs from corner k to corner k+1 and so lies
  // opposite corner k+2. Taking each slot from the side itself gives every
  // slot exactly one edge, also for triangles that name a node twice.
  ParallelFor(static_cast<size_t>(ntri), 65536, [](size_t begin, size_t end, int) {
    for (size_t t = begin; t < end; ++t) {
      const int32_t* sides = sideEdge + 3 * t;
      eot[3 * t + 2] = sides[0];
      eot[3 * t + 0] = sides[1];
      eot[3 * t + 1] = sides[2];
    }
  });
  FreeTable(sideEdge);
  sideEdge = nullptr;
}

static void GrowHypertriangles() {
  for (int32_t t = 0; t < ntri; ++t) hytid[t] = -1;
  nhyt = 0;
  hyt1[0] = 0;
  for (int32_t seed = 0; seed < ntri; ++seed) {
    if (hytid[seed] != -1) continue;
    int32_t h = nhyt;
    int32_t* list = hyt + hyt1[h];
    int32_t length = 0;
    list[length++] = seed;
    hytid[seed] = h;
    for (int32_t i = 0; i < length; ++i) {
      int32_t q = list[i];
      for (int k = 0; k < 3; ++k) {
        const EdgeRecord& edge = ed[eot[3 * q + k]];
        // Only an edge of exactly two triangles has a cosine above -1.
        if (!(cosmerge < edge.cosine)) continue;
        int32_t m = edge.tri[0] - 1;
        if (m == q) m = edge.tri[1] - 1;
        if (hytid[m] == -1) {
          list[length++] = m;
          hytid[m] = h;
        }
      }
    }
    hyt1[h + 1] = hyt1[h] + length;
    nhyt = h + 1;
  }
}

void AssemblePiecewiseLinearComplexes(double angle) {
  cosmerge = cos(angle * 0.01745329252);
  FindOppositeNodesOfEdges();
  FindEdgesOfTriangles();
  size_t triangles = static_cast<size_t>(ntri);
  hytid = NewTable<int32_t>(triangles, " bytes of memory for hytid in AssemblePiecewiseLinearComplexes");
  hyt1 = NewTable<int32_t>(triangles + 1, " bytes of memory for hyt1 in AssemblePiecewiseLinearComplexes");
  // Every triangle enters exactly one list, so hyt has its final size already.
  hyt = NewTable<int32_t>(triangles, " bytes of memory for hyt in AssemblePiecewiseLinearComplexes");
  GrowHypertriangles();
  hyt1 = ResizeTable(hyt1, static_cast<size_t>(nhyt) + 1,
                     " bytes of memory for rallocating hyt1 AssemblePiecewiseLinearComplexes in ReadVrml");

  StepDone("merge");
  WriteFsFile(1.0);
  StepDone("fs file");
  ExtractHypertriangleBoundaryNodes();
  StepDone("boundaries");

  printf("\n");
  printf("%d triangles consolidated into %d polygones.  Merge angle: %g deg.\n", ntri, nhyt, angle);
  printf("\n");
}
