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

struct Reference {
  std::vector<EdgeRecord> ed;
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
