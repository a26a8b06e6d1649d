// The tables that the stages build, on fixtures small enough to check whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ostrel.h"
#include "tests/common/system.h"

namespace {

// Each test reads its own a.wrl in a scratch directory and frees every table
// afterwards, since the stages keep them in process-wide variables.
class Stages : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchFolder("ostrel-stages-");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    for (void* table : {(void*)x, (void*)node, (void*)iflag, (void*)ed, (void*)sideEdge, (void*)eot, (void*)hytid,
                        (void*)hyt, (void*)hyt1, (void*)bted, (void*)bted1, (void*)ned, (void*)ned1})
      free(table);
    x = nullptr, node = nullptr, iflag = nullptr, ed = nullptr, sideEdge = nullptr, eot = nullptr;
    hytid = hyt = hyt1 = bted = bted1 = ned = ned1 = nullptr;
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  void Read(const std::string& points, const std::string& faces) {
    std::ofstream("a.wrl") << "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet {\ncoord Coordinate { point [\n"
                           << points << "] }\ncoordIndex [\n" << faces << "]\n} }\n";
    ReadVrml();
  }
  std::vector<int32_t> NodeEdges(int32_t i) { return std::vector<int32_t>(ned + ned1[i], ned + ned1[i + 1]); }

  std::string dir_;
  std::filesystem::path previous_;
};

//   4 --- 3      two triangles 1 2 3 and 1 3 4, wound alike:
//   |  /  |      the diagonal 1-3 is shared and listed once,
//   1 --- 2      with both triangles and a cosine of 1
TEST_F(Stages, SquareEdgeTable) {
  Read("0 0 0\n1 0 0\n1 1 0\n0 1 0\n", "0 1 2 -1\n0 2 3 -1\n");
  GetEdges();
  struct Expected {
    int32_t nlo, nhi, count, tri0, tri1;
    double cosine;
  } expected[] = {{1, 2, 1, 1, -1, -1.0}, {1, 3, 2, 1, 2, 1.0}, {1, 4, 1, 2, -1, -1.0},
                  {2, 3, 1, 1, -1, -1.0}, {3, 4, 1, 2, -1, -1.0}};
  ASSERT_EQ(nedge, 5);
  for (int e = 0; e < nedge; ++e) {
    EXPECT_EQ(ed[e].nlo, expected[e].nlo) << e;
    EXPECT_EQ(ed[e].nhi, expected[e].nhi) << e;
    EXPECT_EQ(ed[e].count, expected[e].count) << e;
    EXPECT_EQ(ed[e].tri[0], expected[e].tri0) << e;
    EXPECT_EQ(ed[e].tri[1], expected[e].tri1) << e;
    EXPECT_EQ(ed[e].tri[2], -1) << e;
    EXPECT_DOUBLE_EQ(ed[e].cosine, expected[e].cosine) << e;
  }
  FindOppositeNodesOfEdges();
  FindEdgesOfTriangles();
  EXPECT_EQ(ed[1].opp[0], 1);
  EXPECT_EQ(ed[1].opp[1], 3);
  EXPECT_EQ(std::vector<int32_t>(eot, eot + 6), (std::vector<int32_t>{3, 1, 0, 4, 2, 1}));
}

//        3
//      / | \        an open fan around node 1: triangles 1 2 3, 1 3 4, 1 4 5;
//     4  |  2       the list of node 1 runs from its lowest edge (1-2) around the
//      \ | /        fan in the winding of that edge's triangle, to the far rim
//   5 -- 1          edge 1-5
TEST_F(Stages, OpenFanIsOrderedFromTheLowestEdgeAroundToTheRim) {
  Read("0 0 0\n1 1 0\n0 2 0\n-1 1 0\n-1 0 0\n", "0 1 2 -1\n0 2 3 -1\n0 3 4 -1\n");
  GetEdges();
  AssemblePiecewiseLinearComplexes(1.0);
  std::vector<int32_t> centre = NodeEdges(0);
  std::vector<std::pair<int32_t, int32_t>> nodes;
  for (int32_t e : centre) nodes.push_back({ed[e].nlo, ed[e].nhi});
  EXPECT_EQ(nodes, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {1, 3}, {1, 4}, {1, 5}}));
  // The whole fan is one planar face, bounded by the rim 1-2-3-4-5.
  ASSERT_EQ(nhyt, 1);
  EXPECT_EQ(std::vector<int32_t>(bted, bted + bted1[1]), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

// Triangles that name a node twice and an edge of six triangles: every slot
// that a later stage reads is defined, and every edge of a node is listed
// exactly once in its range.
TEST_F(Stages, DegenerateTrianglesLeaveEveryTableDefined) {
  Read("0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 1 1\n-1 0 0\n2 2 2\n3 1 0\n",
       "0 0 1 -1\n0 1 2 -1\n1 0 3 -1\n0 1 4 -1\n1 0 5 -1\n0 1 6 -1\n1 0 7 -1\n2 2 2 -1\n");
  GetEdges();
  AssemblePiecewiseLinearComplexes(1.0);
  for (int32_t e = 0; e < nedge; ++e) {
    EXPECT_GE(ed[e].count, 1);
    EXPECT_LE(ed[e].count, 4);
  }
  for (int32_t i = 0; i < 3 * ntri; ++i) {
    EXPECT_GE(eot[i], 0);
    EXPECT_LT(eot[i], nedge);
  }
  std::vector<int> listed(static_cast<size_t>(nedge), 0);
  for (int32_t i = 0; i < nnode; ++i) {
    std::set<int32_t> seen;
    for (int32_t e : NodeEdges(i)) {
      if (e < 0) continue;
      EXPECT_TRUE(seen.insert(e).second) << "edge " << e << " twice at node " << i;
      EXPECT_TRUE(ed[e].nlo == i + 1 || ed[e].nhi == i + 1);
      ++listed[static_cast<size_t>(e)];
    }
  }
  for (int32_t e = 0; e < nedge; ++e) EXPECT_EQ(listed[static_cast<size_t>(e)], ed[e].nlo == ed[e].nhi ? 1 : 2);
  for (int32_t h = 0; h < nhyt; ++h)
    for (int32_t j = bted1[h]; j < bted1[h + 1]; ++j) EXPECT_TRUE(bted[j] >= 0 && bted[j] < nnode);
}

}  // namespace
