// A second, plain implementation of every stage after the reader, written
// the way the stages are first described: candidate sides sorted by a
// stable sort and gathered by scanning forward in each run, the edges
// around a node ordered by repeated sweeps, each face's boundary edges
// walked from the lowest one, property numbers collected by linear search,
// numbers formatted by printf. It shares no code with the
// translator; the fuzz targets compare the two table by table.
//
// Quadratic in places, so it is meant for models of a few hundred triangles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "translator/ostrel.h"

// An edge as first described: up to four triangles (numbers from 1, -1
// beyond count), the corner of each off the edge (a node from 0), and the
// dot product of the first two's unit normals when there are exactly two.
struct ReferenceEdge {
  int32_t nlo, nhi;
  int32_t tri[4];
  int32_t opp[4];
  int32_t count;
  double cosine;
};

struct Reference {
  std::vector<ReferenceEdge> ed;
  std::vector<int32_t> eot, hytid, hyt, hyt1, bted, bted1, ned, ned1;
  // What the stages after the reader print: topology reports, the summary
  // and the deck's progress line.
  std::string console;
  // Both output files, with "<time>" for the time stamp.
  std::string deck, nas;
};

// Runs the plain stages on the mesh tables that ReadVrml filled (x, node,
// iflag, nnode, ntri).
Reference RunReference(double angle);
