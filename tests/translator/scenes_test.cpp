// ostrel on scenes beyond one IndexedFaceSet a Shape: instances, Switch and
// LOD, ccw FALSE, X3D's triangle sets, Inline, VRML 1.0, USEs that would
// multiply the model, and files that give no triangles. Every expected
// coordinate and corner is worked by hand in the comments.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using namespace ostrel_test;

std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// A Shape of one triangle (0,0,z) (1,0,z) (0,1,z).
std::string Triangle(const std::string& z) {
  return "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 " + z + ", 1 0 " + z + ", 0 1 " + z +
         "] } coordIndex [0 1 2 -1] } }\n";
}

// The GRID cards' coordinates, read from their 8-character fields.
std::vector<std::array<double, 3>> Grids(const std::string& nas) {
  std::vector<std::array<double, 3>> points;
  for (size_t at = nas.find("\nGRID"); at != std::string::npos; at = nas.find("\nGRID", at + 1)) {
    std::array<double, 3> p;
    for (int k = 0; k < 3; ++k) p[k] = atof(nas.substr(at + 1 + 24 + 8 * k, 8).c_str());
    points.push_back(p);
  }
  return points;
}

// The corners of the CTRIA3 cards.
std::vector<std::array<int, 3>> Triangles(const std::string& nas) {
  std::vector<std::array<int, 3>> triangles;
  for (size_t at = nas.find("\nCTRIA3"); at != std::string::npos; at = nas.find("\nCTRIA3", at + 1))
    triangles.push_back({atoi(nas.substr(at + 1 + 24, 8).c_str()), atoi(nas.substr(at + 1 + 32, 8).c_str()),
                         atoi(nas.substr(at + 1 + 40, 8).c_str())});
  return triangles;
}

size_t Blocks(const std::string& deck) {
  size_t n = 0;
  for (size_t at = deck.find("\npoly reg "); at != std::string::npos; at = deck.find("\npoly reg ", at + 1)) ++n;
  return n;
}

using Points = std::vector<std::array<double, 3>>;
using Corners = std::vector<std::array<int, 3>>;

// A group of two triangles defined under one Transform and used under two
// more: with --transforms six blocks, placed as
//   translation 10 0 0: (10,0,0) (11,0,0) (10,1,0) and (10,0,1) (11,0,1) (10,1,1)
//   translation 20 0 0: (20,0,0) (21,0,0) (20,1,0) and (20,0,1) (21,0,1) (20,1,1)
//   scale 2 3 4:        (0,0,0)  (2,0,0)  (0,3,0)  and (0,0,4)  (2,0,4)  (0,3,4);
// without, the two triangles as written and a line for the four left out.
// A Switch draws its whichChoice (none for -1), an LOD its first level;
// without --transforms all of them are read, each Shape once.
TEST(Scenes, InstancesArePlacedWhereTheyAreUsed) {
  Scratch s;
  s.Write("a.wrl", "#VRML V2.0 utf8\n"
                   "Transform { translation 10 0 0 children DEF Pair Group { children [\n" +
                       Triangle("0") + Triangle("1") +
                       "] } }\n"
                       "Transform { translation 20 0 0 children USE Pair }\n"
                       "Transform { scale 2 3 4 children USE Pair }\n");
  Result placed = s.Run("--transforms");
  EXPECT_EQ(placed.status, 0);
  ASSERT_TRUE(placed.nas && placed.deck);
  EXPECT_EQ(Grids(*placed.nas), (Points{{10, 0, 0}, {11, 0, 0}, {10, 1, 0}, {10, 0, 1}, {11, 0, 1}, {10, 1, 1},
                                        {20, 0, 0}, {21, 0, 0}, {20, 1, 0}, {20, 0, 1}, {21, 0, 1}, {20, 1, 1},
                                        {0, 0, 0},  {2, 0, 0},  {0, 3, 0},  {0, 0, 4},  {2, 0, 4},  {0, 3, 4}}));
  EXPECT_EQ(Blocks(*placed.deck), 6u);
  EXPECT_NE(placed.out.find("\n6 triangles consolidated"), std::string::npos) << placed.out;
  EXPECT_EQ(placed.out.find("left out"), std::string::npos) << placed.out;
  Result plain = s.Run();
  EXPECT_EQ(plain.status, 0);
  ASSERT_TRUE(plain.nas);
  EXPECT_EQ(Grids(*plain.nas), (Points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}}));
  EXPECT_NE(plain.out.find("\na.wrl: 4 instances of shapes left out; --transforms places them\n\n2 triangles consolidated"),
            std::string::npos)
      << plain.out;

  // The triangles' z tell the blocks apart: the Pair (0, 1), then the
  // Switch's choice 1 (the Pair again), nothing of the Switch at -1, the
  // LOD's first level (5); without --transforms every Shape once.
  s.Write("a.wrl", "#VRML V2.0 utf8\nDEF Pair Group { children [\n" + Triangle("0") + Triangle("1") + "] }\n" +
                       "Switch { whichChoice 1 choice [ " + Triangle("2") + " USE Pair " + Triangle("3") + " ] }\n" +
                       "Switch { choice [ " + Triangle("4") + " ] }\n" + "LOD { level [ " + Triangle("5") +
                       Triangle("6") + " ] }\n");
  auto zs = [](const Result& r) {
    std::vector<double> z;
    if (r.nas)
      for (const auto& p : Grids(*r.nas)) z.push_back(p[2]);
    return z;
  };
  EXPECT_EQ(zs(s.Run("--transforms")), (std::vector<double>{0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 5, 5, 5}));
  plain = s.Run();
  EXPECT_EQ(zs(plain), (std::vector<double>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6}));
  EXPECT_NE(plain.out.find("a.wrl: 2 instances of shapes left out"), std::string::npos) << plain.out;

  // Instances that no browser draws (in a Switch's other choices, as KiCad
  // writes them) are none that --transforms would place; nor is a VRML 1.0
  // face set used again with other points, which is read again.
  const std::string unchosen = "#VRML V2.0 utf8\nSwitch { whichChoice 0 choice [ Group { children [ DEF Pair Group { children [\n" +
                               Triangle("0") + Triangle("1") + "] } " + Triangle("2") + " ] } USE Pair Group { children USE Pair } ] }\n";
  const std::string repointed = "#VRML V1.0 ascii\nSeparator { Coordinate3 { point [0 0 0, 1 0 0, 0 1 0] }\n"
                                "DEF F IndexedFaceSet { coordIndex [0 1 2 -1] }\n"
                                "Coordinate3 { point [0 0 1, 1 0 1, 0 1 1] } USE F }\n";
  for (const std::string& wrl : {unchosen, repointed}) {
    s.Write("a.wrl", wrl);
    Result r = s.Run(), t = s.Run("--transforms");
    EXPECT_EQ(r.out.find("left out"), std::string::npos) << r.out;
    ASSERT_TRUE(r.nas && t.nas);
    EXPECT_EQ(Grids(*r.nas).size(), Grids(*t.nas).size());
  }

  // A Shape that USEs a face set is a Shape of its own, no instance.
  s.Write("a.wrl", "#VRML V2.0 utf8\nShape { geometry DEF F IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] }"
                   " coordIndex [0 1 2] } }\nTransform { translation 0 0 7 children Shape { geometry USE F } }\n");
  for (const char* args : {"", "--transforms"}) {
    Result r = s.Run(args);
    ASSERT_TRUE(r.nas) << args;
    EXPECT_EQ(Grids(*r.nas).size(), 6u) << args;
    EXPECT_EQ(Grids(*r.nas)[3][2], *args ? 7 : 0) << args;
    EXPECT_EQ(r.out.find("left out"), std::string::npos) << r.out;
  }
}

// ccw FALSE: the corners go clockwise, so each triangle is written the other
// way round. The cube with every triangle listed backwards (c b a) and ccw
// FALSE is the cube itself; a quad 0 1 2 3 is split as 0 1 2, 0 2 3 and each
// turned: 3 2 1 and 4 3 1 (nodes from 1); the concave polygon of
// PolygonsSplitWithTriangulate, cut by ear clipping into 2 3 4, 4 5 1, 4 1 2,
// gives 4 3 2, 1 5 4, 2 1 4.
TEST(Scenes, CcwFalseTurnsEveryTriangle) {
  Scratch s;
  s.Write("a.wrl", kCube);
  const Result cube = s.Run();
  const std::string backwards = Shape("0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n",
                                "2 3 0 -1\n1 2 0 -1\n6 5 4 -1\n7 6 4 -1\n5 1 0 -1\n4 5 0 -1\n"
                                "6 2 1 -1\n5 6 1 -1\n7 3 2 -1\n6 7 2 -1\n4 0 3 -1\n7 4 3 -1\n");
  const std::string faceSet = "geometry IndexedFaceSet {";
  const size_t at = backwards.find(faceSet) + faceSet.size();
  s.Write("a.wrl", "#VRML V2.0 utf8\n" + backwards.substr(0, at) + " ccw FALSE" + backwards.substr(at));
  const Result turned = s.Run();
  EXPECT_EQ(turned.out, cube.out);
  EXPECT_EQ(turned.deck, cube.deck);
  EXPECT_EQ(turned.nas, cube.nas);

  struct Case {
    std::string geometry;
    Corners triangles;
  } cases[] = {
      {"ccw FALSE coord Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0] } coordIndex [0 1 2 3]", {{3, 2, 1}, {4, 3, 1}}},
      {"ccw FALSE convex FALSE coord Coordinate { point [ 0 0 0, 4 0 0, 4 4 0, 2 1 0, 0 4 0 ] } coordIndex [ 0 1 2 3 4 ]",
       {{4, 3, 2}, {1, 5, 4}, {2, 1, 4}}},
  };
  for (const Case& c : cases) {
    s.Write("a.wrl", "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { " + c.geometry + " } }\n");
    Result r = s.Run("--triangulate");
    EXPECT_EQ(r.status, 0) << c.geometry;
    ASSERT_TRUE(r.nas) << c.geometry;
    EXPECT_EQ(Triangles(*r.nas), c.triangles) << c.geometry;
  }
}

// X3D's triangle nodes over seven points of a zigzag in the plane z = 0,
//   1 3 5        p0 (0,0) p1 (0,1) p2 (1,0) p3 (1,1)
//   0 2 4 6      p4 (2,0) p5 (2,1) p6 (3,0)
// as a strip of five triangles 1 2 3, 3 2 4, 3 4 5, 5 4 6, 5 6 7 (nodes
// from 1; every other one turned back, so all face one way and merge into
// one face), in fans, as triangles, and clockwise.
TEST(Scenes, X3dTriangleSets) {
  const std::string coord = "coord Coordinate { point [0 0 0, 0 1 0, 1 0 0, 1 1 0, 2 0 0, 2 1 0, 3 0 0] }";
  const Corners strip = {{1, 2, 3}, {3, 2, 4}, {3, 4, 5}, {5, 4, 6}, {5, 6, 7}};
  struct Case {
    std::string geometry;
    Corners triangles;
    int faces;
  } cases[] = {
      {"IndexedTriangleStripSet { index [0 1 2 3 4 5 6] " + coord + " }", strip, 1},
      {"IndexedTriangleStripSet { ccw FALSE index [0 1 2 3 4 5 6 -1] " + coord + " }",
       {{3, 2, 1}, {4, 2, 3}, {5, 4, 3}, {6, 4, 5}, {7, 6, 5}}, 1},
      {"TriangleStripSet { stripCount [7] " + coord + " }", strip, 1},
      {"TriangleStripSet { stripCount [4 3] " + coord + " }", {{1, 2, 3}, {3, 2, 4}, {5, 6, 7}}, 2},
      {"IndexedTriangleFanSet { index [0 1 2 3 -1 4 5 6] " + coord + " }", {{1, 2, 3}, {1, 3, 4}, {5, 6, 7}}, 3},
      {"TriangleFanSet { " + coord + " fanCount [4 3] }", {{1, 2, 3}, {1, 3, 4}, {5, 6, 7}}, 3},
      // The index beyond the last whole triangle, and the seventh point, are no triangle's.
      {"IndexedTriangleSet { index [0 1 2 2 1 3 4] " + coord + " }", {{1, 2, 3}, {3, 2, 4}}, 1},
      {"IndexedTriangleSet { ccw FALSE index [0 1 2 2 1 3] " + coord + " }", {{3, 2, 1}, {4, 2, 3}}, 1},
      {"TriangleSet { " + coord + " }", {{1, 2, 3}, {4, 5, 6}}, 2},
      {"TriangleSet { ccw FALSE " + coord + " }", {{3, 2, 1}, {6, 5, 4}}, 2},
  };
  Scratch s;
  for (const Case& c : cases) {
    s.Write("a.wrl", "#X3D V3.3 utf8\nPROFILE Interchange\nShape { geometry " + c.geometry + " }\n");
    Result r = s.Run();
    EXPECT_EQ(r.status, 0) << c.geometry;
    ASSERT_TRUE(r.nas) << c.geometry;
    EXPECT_EQ(Triangles(*r.nas), c.triangles) << c.geometry;
    EXPECT_EQ(Grids(*r.nas).size(), 7u) << c.geometry;
    EXPECT_EQ(r.out.substr(0, kBanner.size() + 1), kBanner + "\n") << r.out;  // no header warning
    EXPECT_NE(r.out.find(std::to_string(c.triangles.size()) + " triangles consolidated into " + std::to_string(c.faces) +
                         " polygones"),
              std::string::npos)
        << c.geometry << "\n" << r.out;
  }
  struct Refusal {
    std::string geometry;
    std::string message;
  } refusals[] = {
      {"IndexedTriangleFanSet { " + coord + "\nindex [0 1 -1] }", "line 4: a fan has fewer than three corners"},
      {"TriangleStripSet { " + coord + "\nstripCount [3 2] }", "line 4: a strip has fewer than three corners"},
      {"TriangleFanSet { " + coord + "\nfanCount [5 5] }", "line 4: the fans of this TriangleFanSet need more than its 7 points"},
      {"IndexedTriangleSet { " + coord + "\nindex [0 1 9] }", "line 4: index 9 is not one of its shape's 7 points"},
      // Counts whose triangles add up past what 64 bits hold (13 MB of them).
      {"TriangleFanSet { " + coord + "\nfanCount [" + Repeated("99999999999999 ", 900000) + "] }",
       "line 4: more than 357913941 triangles"},
  };
  for (const Refusal& c : refusals) {
    s.Write("a.wrl", "#X3D V4.0 utf8\nPROFILE Interchange\nShape { geometry " + c.geometry + " }\n");
    Result r = s.Run();
    EXPECT_EQ(r.status, 1) << c.geometry;
    EXPECT_EQ(r.out, kBanner + "Input rejected: a.wrl " + c.message + "\n") << c.geometry;
  }
}

// Inline: the first url that names a file that can be read (a remote one is
// none, nor a missing one), relative to the file that holds it, a file: url,
// gzip; its shapes at the Inline's place (z + 10 with --transforms). An
// Inline that cannot be read, one that would draw a file inside itself and
// one nested deeper than 16 files are a warning line each.
TEST(Scenes, InlinedFilesAreReadWhereTheyStand) {
  Scratch s;
  std::filesystem::create_directory(s.Path("parts"));
  s.Write("parts/b.wrl", "#VRML V2.0 utf8\n" + Triangle("1") + "Inline { url \"../a.wrl\" }\n");
  s.Write("parts/c.wrl.gz", Gzip("#VRML V2.0 utf8\n" + Triangle("2")));
  std::string folder = s.dir();  // as a file: url has it, with a slash before a drive letter
  for (char& c : folder)
    if (c == '\\') c = '/';
  if (folder[0] != '/') folder = "/" + folder;
  s.Write("a.wrl", "#VRML V2.0 utf8\n"
                   "Transform { translation 0 0 10 children Inline { url [ \"http://example.com/b.wrl\" \"missing.wrl\" \"parts/b.wrl\" ] } }\n"
                   "Inline { url \"parts/none.wrl\" }\n"
                   "Inline { url \"file://" +
                       folder + "/parts/c%2ewrl.gz\" }\n" + Triangle("3") + "Inline { url \"https://example.com/d.wrl\" }\n");
  const std::string warnings =
      "Inline left out: a.wrl line 3: \"parts/none.wrl\" cannot be opened\n"
      "Inline left out: a.wrl line 6: \"https://example.com/d.wrl\" is not a local file\n"
      "Inline left out: parts/b.wrl line 3: \"a.wrl\" inlines this file (a cycle)\n";
  Result placed = s.Run("--transforms");
  EXPECT_EQ(placed.status, 0);
  EXPECT_EQ(placed.out.substr(kBanner.size(), warnings.size()), warnings) << placed.out;
  ASSERT_TRUE(placed.nas);
  EXPECT_EQ(Grids(*placed.nas), (Points{{0, 0, 11}, {1, 0, 11}, {0, 1, 11}, {0, 0, 2}, {1, 0, 2}, {0, 1, 2},
                                        {0, 0, 3}, {1, 0, 3}, {0, 1, 3}}));
  Result plain = s.Run();
  EXPECT_EQ(plain.out.substr(kBanner.size(), warnings.size()), warnings) << plain.out;
  ASSERT_TRUE(plain.nas);
  EXPECT_EQ(Grids(*plain.nas).size(), 9u);
  EXPECT_EQ(Grids(*plain.nas)[0][2], 1);

  // A chain of files, each with a triangle and an Inline of the next: 16 are read.
  Scratch chain;
  for (int i = 1; i <= 18; ++i) {
    std::string name = "d", next = "d";
    name += std::to_string(i) + ".wrl";
    next += std::to_string(i + 1) + ".wrl";
    chain.Write(i == 1 ? std::string("a.wrl") : name,
                "#VRML V2.0 utf8\n" + Triangle(std::to_string(i)) + "Inline { url \"" + next + "\" }\n");
  }
  Result r = chain.Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nInline left out: d16.wrl line 3: \"d17.wrl\" would nest more than 16 files deep\n\n16 triangles"),
            std::string::npos)
      << r.out;

#ifndef _WIN32
  // An Inline of a large file of something else is left out before it is
  // read (a sparse file of 64 GB: "Could not find ..." and the run ended).
  Scratch large;
  large.Write("huge.bin", "");
  std::filesystem::resize_file(large.Path("huge.bin"), uint64_t{64} << 30);
  large.Write("a.wrl", "#VRML V2.0 utf8\nInline { url \"huge.bin\" }\n" + Triangle("0"));
  r = large.Run();
  EXPECT_EQ(r.status, 0);
  const std::string notAScene = "Inline left out: a.wrl line 2: \"huge.bin\" is not a VRML or X3D file\n";
  EXPECT_EQ(r.out.substr(kBanner.size(), notAScene.size()), notAScene);
#endif

  // Of two faults, the one in the file read first is refused, wherever the
  // texts lie in memory (the input mapped, or decompressed from gzip).
  Scratch faults;
  const std::string bad = "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] } coordIndex [0 1 ";
  faults.Write("b.wrl", "#VRML V2.0 utf8\n" + bad + "7] } }\n");
  const std::string input = "#VRML V2.0 utf8\n" + bad + "9] } }\nInline { url \"b.wrl\" }\n";
  faults.Write("a.wrl", input);
  faults.Write("c.wrl.gz", Gzip(input));
  for (const char* name : {"a.wrl", "c.wrl.gz"}) {
    r = faults.Run(std::string("-i ") + name);
    EXPECT_EQ(r.out, kBanner + "Input rejected: " + name + " line 2: index 9 is not one of its shape's 3 points\n");
  }

  // An inlined gzip file that inflates beyond the bound is refused by its name.
  Scratch bomb;
  bomb.Write("b.wrl.gz", Gzip("#VRML V2.0 utf8\n" + std::string(20 << 20, ' ')));
  bomb.Write("a.wrl", "#VRML V2.0 utf8\nInline { url \"b.wrl.gz\" }\n");
  r = bomb.Run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "Input rejected: b.wrl.gz: its gzip data inflates to more than 128 times the file's size, "
                             "which no mesh file does\n");
}

// VRML 1.0: a Coordinate3 gives its points to the face sets after it, a
// Separator keeps what changes inside it (a Coordinate3, a Translation) to
// itself, and a USEd Separator is drawn again with the state where it is
// used. With --transforms:
//   block 1: (0,0,0) (1,0,0) (0,1,0), triangle 1 2 3;
//   block 2: the second Coordinate3 10 on in x: (10,0,5) (12,0,5) (10,2,5)
//            (12,2,5), triangles 4 5 7 and 4 7 6;
//   block 3: the first points again, triangle 8 10 9;
//   block 4: Part, scaled by 2: (0,0,0) (2,0,0) (0,2,0);
//   block 5: Part again, after a Translation 0 0 100: (0,0,100) (2,0,100) (0,2,100).
// Without, blocks 1 to 4 as written and a line for the instance left out.
TEST(Scenes, Vrml1StateRules) {
  Scratch s;
  s.Write("a.wrl",
          "#VRML V1.0 ascii\n"
          "Separator {\n"
          "  renderCulling AUTO\n"
          "  Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n"
          "  IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n"
          "  Separator {\n"
          "    Translation { translation 10 0 0 }\n"
          "    Coordinate3 { point [ 0 0 5, 2 0 5, 0 2 5, 2 2 5 ] }\n"
          "    IndexedFaceSet { coordIndex [ 0, 1, 3, -1, 0, 3, 2, -1 ] materialIndex [ 0, 1 ] }\n"
          "  }\n"
          "  IndexedFaceSet { coordIndex [ 0, 2, 1, -1 ] }\n"
          "  DEF Part Separator { Scale { scaleFactor 2 2 2 } IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] } }\n"
          "  Translation { translation 0 0 100 }\n"
          "  USE Part\n"
          "  Cylinder { parts (SIDES | TOP) }\n"
          "  ShapeHints { vertexOrdering COUNTERCLOCKWISE faceType CONVEX }\n"
          "  Material { diffuseColor 1 0 0 }\n"
          "}\n");
  Result placed = s.Run("--transforms");
  EXPECT_EQ(placed.status, 0) << placed.out;
  ASSERT_TRUE(placed.nas && placed.deck);
  EXPECT_EQ(Grids(*placed.nas), (Points{{0, 0, 0},   {1, 0, 0},  {0, 1, 0},  {10, 0, 5},  {12, 0, 5},  {10, 2, 5},
                                        {12, 2, 5},  {0, 0, 0},  {1, 0, 0},  {0, 1, 0},   {0, 0, 0},   {2, 0, 0},
                                        {0, 2, 0},   {0, 0, 100}, {2, 0, 100}, {0, 2, 100}}));
  EXPECT_EQ(Triangles(*placed.nas), (Corners{{1, 2, 3}, {4, 5, 7}, {4, 7, 6}, {8, 10, 9}, {11, 12, 13}, {14, 15, 16}}));
  EXPECT_EQ(Blocks(*placed.deck), 5u);
  EXPECT_EQ(placed.out.find("File does not contain"), std::string::npos) << placed.out;
  Result plain = s.Run();
  ASSERT_TRUE(plain.nas);
  EXPECT_EQ(Grids(*plain.nas), (Points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 5}, {2, 0, 5}, {0, 2, 5}, {2, 2, 5},
                                       {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  EXPECT_NE(plain.out.find("a.wrl: 1 instance of shapes left out; --transforms places it\n\n5 triangles"), std::string::npos)
      << plain.out;
}

// USEs that would multiply the model are refused before anything is
// expanded: a group doubling at each of 40 levels (the visits pass 100
// times the 41 nodes and 121 uses, 16300, at a13: 2^14 - 1), and Shapes
// that USE one face set or one Coordinate 200 times (beyond 100 times its
// 3 points at the 101st Shape, line 102). 100 times is still read.
TEST(Scenes, UsesThatMultiplyTheModelAreRefused) {
  std::string doubling = "#VRML V2.0 utf8\nDEF a0 " + Triangle("0");
  for (int i = 1; i <= 40; ++i)
    doubling += "DEF a" + std::to_string(i) + " Group { children [ USE a" + std::to_string(i - 1) + " USE a" +
                std::to_string(i - 1) + " ] }\n";
  auto repeated = [](const std::string& first, const std::string& again, int times) {
    std::string text = "#VRML V2.0 utf8\n" + first;
    for (int i = 0; i < times; ++i) text += again;
    return text;
  };
  const std::string geometry = "Shape { geometry DEF F IndexedFaceSet { coord DEF C Coordinate { point [0 0 0, 1 0 0, 0 1 0] }"
                               " coordIndex [0 1 2] } }\n";
  struct Case {
    std::string wrl;
    std::string message;  // empty: read
  } cases[] = {
      {doubling, "line 15: its USEs would expand its scene of 41 nodes more than 100 times over"},
      {repeated(geometry, "Shape { geometry USE F }\n", 199), "line 102: its USEs would give more than 100 times the 3 points it holds"},
      {repeated(geometry, "Shape { geometry IndexedFaceSet { coord USE C coordIndex [0 1 2] } }\n", 199),
       "line 102: its USEs would give more than 100 times the 3 points it holds"},
      {repeated(geometry, "Shape { geometry USE F }\n", 99), ""},
  };
  for (const Case& c : cases)
    for (const char* args : {"", "--transforms"}) {
      Scratch s;
      s.Write("a.wrl", c.wrl);
      Result r = s.Run(args);
      if (c.message.empty()) {
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("\n100 triangles consolidated"), std::string::npos) << r.out;
        continue;
      }
      EXPECT_EQ(r.status, 1) << args;
      EXPECT_EQ(r.out, kBanner + "Input rejected: a.wrl " + c.message + "\n") << args;
      EXPECT_FALSE(r.deck);
    }
}

// A file that gives no triangles says why, and the run goes on as before.
TEST(Scenes, NoMeshIsNamed) {
  struct Case {
    std::string wrl;
    std::string line;
  } cases[] = {
      {"#VRML V2.0 utf8\nShape { geometry Sphere { } }\nShape { geometry DEF S Sphere { radius 2 } }\n"
       "Transform { children [ Shape { geometry Text { string \"x\" } } Shape { geometry USE S } ] }\nShape { }\n",
       "a.wrl holds no mesh ostrel reads: 3 Sphere, 1 Text\n"},
      {"#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0] } } }\n",
       "a.wrl holds no mesh ostrel reads: 1 IndexedFaceSet without triangles\n"},
      {"#VRML V1.0 ascii\nSeparator { Cube { } Cube { } AsciiText { string \"x\" } }\n",
       "a.wrl holds no mesh ostrel reads: 2 Cube, 1 AsciiText\n"},
      {"#VRML V2.0 utf8\n", "a.wrl holds no mesh ostrel reads\n"},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.Write("a.wrl", c.wrl);
    Result r = s.Run();
    EXPECT_EQ(r.status, 0) << c.wrl;
    EXPECT_EQ(r.out.substr(0, kBanner.size() + c.line.size() + 3), kBanner + c.line + "\n0 ") << c.wrl;
    EXPECT_TRUE(r.deck && r.nas) << c.wrl;
  }
}

// X3D headers and a byte order mark before the header give no warning, and
// a file whose lines end with a CR alone is refused at the right line.
TEST(Scenes, HeadersAndLineEnds) {
  Scratch plain;
  plain.Write("a.wrl", kCube);
  const Result cube = plain.Run();
  const std::string body = kCube.substr(kCube.find('\n') + 1);
  for (const std::string& header : {std::string("#X3D V3.3 utf8\n"), std::string("#X3D V4.0 utf8\n"),
                                    std::string("\xEF\xBB\xBF#VRML V2.0 utf8\n")}) {
    Scratch s;
    s.Write("a.wrl", header + body);
    Result r = s.Run();
    EXPECT_EQ(r.out, cube.out) << header;
    EXPECT_EQ(r.nas, cube.nas) << header;
  }
  Scratch s;
  s.Write("a.wrl", "#VRML V2.0 utf8\rShape {\r geometry IndexedFaceSet {\r coordIndex [ 0 1 2 -1 ]\r"
                   " coord Coordinate { point [ 0 0 0 ] }\r } }\r");
  EXPECT_EQ(s.Run().out, kBanner + "Input rejected: a.wrl line 4: index 1 is not one of its shape's 1 points\n");

  // Warnings named onward, then one back at line 2, with every kind of line end.
  for (const std::string eol : {"\n", "\r\n", "\r"}) {
    s.Write("a.wrl", "#VRML V2.0 utf8" + eol + "Inline { url \"a.wrl\" }" + eol + eol + "Inline { url \"http://x/b.wrl\" }" +
                         eol + "Inline { url \"missing.wrl\" }" + eol + Triangle("0"));
    const std::string warnings = "Inline left out: a.wrl line 4: \"http://x/b.wrl\" is not a local file\n"
                                 "Inline left out: a.wrl line 5: \"missing.wrl\" cannot be opened\n"
                                 "Inline left out: a.wrl line 2: \"a.wrl\" inlines this file (a cycle)\n";
    EXPECT_EQ(s.Run().out.substr(kBanner.size(), warnings.size()), warnings);
  }
}

}  // namespace
