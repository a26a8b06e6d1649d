// The tables that the stages build, on fixtures small enough to check whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "translator/ostrel.h"
#include "translator/run.h"
#include "translator/reader.h"
#include "tests/common/test_os.h"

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
    for (void* table : {(void*)x, (void*)node, (void*)iflag, (void*)ed, (void*)eot, (void*)hytid, (void*)hyt,
                        (void*)hyt1, (void*)bted, (void*)bted1, (void*)ned, (void*)ned1})
      FreeTable(table);
    x = nullptr, node = nullptr, iflag = nullptr, ed = nullptr, eot = nullptr;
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
//   1 --- 2      with both triangles
TEST_F(Stages, SquareEdgeTable) {
  Read("0 0 0\n1 0 0\n1 1 0\n0 1 0\n", "0 1 2 -1\n0 2 3 -1\n");
  GetEdges();
  struct Expected {
    int32_t nlo, nhi, tri0, tri1;
  } expected[] = {{1, 2, 1, -1}, {1, 3, 1, 2}, {1, 4, 2, -1}, {2, 3, 1, -1}, {3, 4, 2, -1}};
  ASSERT_EQ(nedge, 5);
  for (int e = 0; e < nedge; ++e) {
    EXPECT_EQ(ed[e].nlo, expected[e].nlo) << e;
    EXPECT_EQ(ed[e].nhi, expected[e].nhi) << e;
    EXPECT_EQ(ed[e].tri[0], expected[e].tri0) << e;
    EXPECT_EQ(ed[e].tri[1], expected[e].tri1) << e;
  }
  EXPECT_EQ(std::vector<int32_t>(eot, eot + 6), (std::vector<int32_t>{3, 1, 0, 4, 2, 1}));
}

// Two triangles hinged on the x axis, the second turned 30 degrees out of the
// plane of the first (its unit normal is (0, sin 30, cos 30)): one face when
// the merge angle is above 30 degrees, two below it and when the second is
// wound the other way round. Three triangles in a chain of two hinges of 20
// degrees make one face at 21 degrees: merging does not look at the angle
// between triangles that share no edge.
TEST_F(Stages, TrianglesMergeAcrossEdgesWithinTheAngle) {
  const std::string hinge = "0 0 0\n1 0 0\n0 1 0\n0 -0.8660254037844387 0.5\n";
  // The second turned 20 degrees from the first about the x axis, the third
  // 20 degrees from the second about their shared side 1-4 (28 degrees from the first).
  const std::string chain = "0 0 0\n1 0 0\n0 1 0\n0 -0.9396926207859084 0.3420201433256687\n"
                            "-0.9396926207859083 0.116977778440511 0.3213938048432698\n";
  struct Case {
    const std::string& points;
    const char* faces;
    double angle;
    int32_t faceCount;
  } cases[] = {
      {hinge, "0 1 2 -1\n1 0 3 -1\n", 31, 1}, {hinge, "0 1 2 -1\n1 0 3 -1\n", 29, 2},
      {hinge, "0 1 2 -1\n0 1 3 -1\n", 31, 2}, {chain, "0 1 2 -1\n1 0 3 -1\n3 0 4 -1\n", 21, 1},
      {chain, "0 1 2 -1\n1 0 3 -1\n3 0 4 -1\n", 19, 3},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Read(c.points, c.faces);
    GetEdges();
    AssemblePiecewiseLinearComplexes(c.angle);
    EXPECT_EQ(nhyt, c.faceCount) << c.faces << " at " << c.angle;
  }
}

//        3
//      / | \        an open fan around node 1: triangles 1 2 3, 1 3 4, 1 4 5;
//     4  |  2       the list of node 1 runs from its lowest edge (1-2) around the
//      \ | /        fan in the winding of that edge's triangle, to the far rim
//   5 -- 1          edge 1-5
TEST_F(Stages, OpenFanIsOrderedFromTheLowestEdgeAroundToTheRim) {
  Read("0 0 0\n1 1 0\n0 2 0\n-1 1 0\n-1 0 0\n", "0 1 2 -1\n0 2 3 -1\n0 3 4 -1\n");
  GetEdges();
  const std::vector<EdgeRecord> edges(ed, ed + nedge);
  AssemblePiecewiseLinearComplexes(1.0);
  std::vector<int32_t> centre = NodeEdges(0);
  std::vector<std::pair<int32_t, int32_t>> nodes;
  for (int32_t e : centre) nodes.push_back({edges[e].nlo, edges[e].nhi});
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
  const std::vector<EdgeRecord> edges(ed, ed + nedge);
  for (const EdgeRecord& e : edges)
    EXPECT_TRUE(e.tri[1] == -1 || e.tri[1] == kMoreTriangles || (e.tri[1] >= 1 && e.tri[1] <= ntri));
  AssemblePiecewiseLinearComplexes(1.0);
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
      EXPECT_TRUE(edges[e].nlo == i + 1 || edges[e].nhi == i + 1);
      ++listed[static_cast<size_t>(e)];
    }
  }
  for (int32_t e = 0; e < nedge; ++e) EXPECT_EQ(listed[static_cast<size_t>(e)], edges[e].nlo == edges[e].nhi ? 1 : 2);
  for (int32_t h = 0; h < nhyt; ++h)
    for (int32_t j = bted1[h]; j < bted1[h + 1]; ++j) EXPECT_TRUE(bted[j] >= 0 && bted[j] < nnode);
}

// Numbers in every form the grammar allows, between every kind of
// separator, also in the last bytes before a bracket: each coordinate is
// the double strtod reads, each index the integer it was written from.
TEST_F(Stages, NumbersReadInEveryForm) {
  std::mt19937 random(20261221);
  auto digits = [&](int n) {
    std::string d;
    for (int i = 0; i < n; ++i) d += static_cast<char>('0' + random() % 10);
    return d;
  };
  const char* separators[] = {" ", ",", "\n", "\t", ", ", " ,\r\n", "  ", "\v", "\f"};
  auto separator = [&] { return std::string(separators[random() % 9]); };
  std::string points;
  std::vector<double> coordinates;
  const int kPoints = 4000;
  for (int i = 0; i < 3 * kPoints; ++i) {
    std::string text = random() % 3 == 0 ? "-" : random() % 8 == 0 ? "+" : "";
    std::string whole = digits(static_cast<int>(random() % 11)), fraction = digits(static_cast<int>(random() % 21));
    if (whole.empty() && fraction.empty()) whole = "7";
    text += whole;
    if (!fraction.empty() || random() % 4 == 0) text += "." + fraction;
    if (random() % 3 == 0) text += (random() % 2 ? "e" : "E") + std::string(random() % 2 ? "-" : "+") + digits(1 + static_cast<int>(random() % 2));
    coordinates.push_back(strtod(text.c_str(), nullptr));
    points += text + separator();
  }
  std::string faces;
  std::vector<int32_t> corners;
  const int kTriangles = 4000;
  for (int t = 0; t < kTriangles; ++t) {
    for (int k = 0; k < 3; ++k) {
      int32_t v = static_cast<int32_t>(random() % kPoints);
      corners.push_back(v + 1);
      char hex[16];
      snprintf(hex, sizeof hex, "0x%X", v);
      int form = static_cast<int>(random() % 6);
      faces += form == 0 ? std::string(hex) : form == 1 ? "+" + std::to_string(v) : form == 2 ? "000000000" + std::to_string(v) : std::to_string(v);
      faces += separator();
    }
    // The last face goes without its -1.
    if (t + 1 < kTriangles) faces += std::string(random() % 4 ? "-1" : random() % 2 ? "-01" : "-0x1") + separator();
  }
  Read(points, faces);
  ASSERT_EQ(nnode, kPoints);
  ASSERT_EQ(ntri, kTriangles);
  for (int i = 0; i < 3 * kPoints; ++i)  // bit for bit, so that -0 is told from 0
    ASSERT_EQ(std::bit_cast<uint64_t>(x[i / 3][i % 3]), std::bit_cast<uint64_t>(coordinates[static_cast<size_t>(i)])) << i;
  for (int i = 0; i < 3 * kTriangles; ++i) ASSERT_EQ(node[i / 3][i % 3], corners[static_cast<size_t>(i)]) << i;
}

// Ear clipping. A polygon without area (its corners at one point, or on one
// line) is split as a fan at once: the corners that do not turn once took a
// lap of the polygon each, quadratic in its size (80,000 corners at one point
// took 5.8 s). A polygon of many such corners that does have an area, a
// triangle with points along its sides, still gives n - 2 triangles of its
// corners, wound as it is.
TEST_F(Stages, EarClippingOfPolygonsWithoutTurns) {
  const int n = 30000;
  struct Case {
    const char* name;
    std::function<std::array<double, 3>(int)> point;
    bool fan;
  } cases[] = {
      {"one point", [](int) { return std::array<double, 3>{1, 2, 3}; }, true},
      {"one line", [](int i) { return std::array<double, 3>{0.5 * i, 0.25 * i, 2}; }, true},
      {"one line back and forth", [](int i) { return std::array<double, 3>{double(i % 7), 0, 0}; }, true},
      {"a triangle of points along its sides", [](int i) {
         const int side = i / (n / 3), k = i % (n / 3);
         const double f = double(k) / (n / 3);
         return side == 0 ? std::array<double, 3>{f, 0, 0} : side == 1 ? std::array<double, 3>{1 - f, f, 0}
                                                                       : std::array<double, 3>{0, 1 - f, 0};
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    x = static_cast<double(*)[3]>(malloc(sizeof(double[3]) * n));
    std::vector<int32_t> corners(n);
    for (int i = 0; i < n; ++i) {
      const std::array<double, 3> p = c.point(i);
      std::copy(p.begin(), p.end(), x[i]);
      corners[i] = i + 1;
    }
    std::vector<std::array<int32_t, 3>> out(n - 2);
    EarScratch scratch;
    ClipEars(corners.data(), n, reinterpret_cast<int32_t(*)[3]>(out.data()), scratch);
    if (c.fan) {
      for (int k = 0; k < n - 2; ++k) ASSERT_EQ(out[k], (std::array<int32_t, 3>{1, k + 2, k + 3})) << k;
    } else {
      // Every triangle of three distinct corners, turning as the polygon
      // does (or not at all), and every corner used.
      std::vector<bool> used(n + 1, false);
      for (const auto& t : out) {
        ASSERT_TRUE(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]);
        const double* a = x[t[0] - 1];
        const double* b = x[t[1] - 1];
        const double* d = x[t[2] - 1];
        ASSERT_GE((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]), -1e-12);
        for (int32_t v : t) used[v] = true;
      }
      EXPECT_EQ(std::count(used.begin() + 1, used.end(), true), n);
    }
    free(x);
    x = nullptr;
  }
}

}  // namespace
