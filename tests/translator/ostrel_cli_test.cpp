// ostrel end to end: run in a scratch directory holding a.wrl, with standard
// input at its end, and compare the console text, the exit status and both
// output files (time stamps masked).
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <map>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "tests/common/test_os.h"

namespace {

using namespace ostrel_test;

// Ends the console text of a run that got as far as the deck, even one whose input was missing.
// Refused input ends without it, as the exact comparison in RejectedInput shows. The spelling is
// compared letter for letter.
const std::string kClosing = "\nSuccessful termination of OSTREV.  Hit <RETURN> to close...\n";
// A unit square cut along the diagonal 0-2. The commas after the points also check that the reader
// takes them as separators.
const std::string kSquare = "#VRML V2.0 utf8\n" + Shape("0 0 0,\n1 0 0,\n1 1 0,\n0 1 0,\n", "0 1 2 -1\n0 2 3 -1\n");

TEST(OstrelCli, SquareGivesTheDeckOfOneFace) {
  Scratch s;
  s.Write("a.wrl", kSquare);
  Result r = s.Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner +
                       "\n2 triangles consolidated into 1 polygones.  Merge angle: 1 deg.\n\n"
                       "Translating input into a dovrek POLY file ...\n" +
                       kClosing);
  // The face lists nodes 0, 3, 2, 1, the reverse of the order in which the triangles go round the
  // square. The diagonal 0-2 lies between two triangles of the same face, so it is no boundary and
  // adds no line; the four rim edges give four vertices, the first of them on the face line
  // itself.
  EXPECT_EQ(r.deck,
            ";\n"
            "; DOVREK input deck produced by Quillmaker OSTREL\n"
            "; geometry built: <time>\n"
            "; merge angle of triangles into faces: 1.000000e+00\n"
            ";\n"
            "; block 1\n"
            "poly reg         1 mat   1 con   1 &\n"
            "face ID         1  0.000000e+00 0.000000e+00 0.000000e+00 &\n"
            "                   0.000000e+00 1.000000e+00 0.000000e+00 &\n"
            "                   1.000000e+00 1.000000e+00 0.000000e+00 &\n"
            "                   1.000000e+00 0.000000e+00 0.000000e+00 &\n"
            " \n"
            " \n"
            "ret\n");
  // Fields are eight characters wide with no blank between them, so three zeros read as
  // 0.0000000.0000000.000000. Nodes are numbered from 1: the input triangle 0 2 3 becomes 1 3 4,
  // here in the input's own winding, unlike in the deck. The field before the nodes is the face,
  // which is 1 for both triangles.
  EXPECT_EQ(r.nas,
            "$\n$ FS file, MORVIK version\n$ mesh built: <time>\n$\nBEGIN BULK\n$  CORD DATA\n$  GRID DATA\n"
            "GRID           1        0.0000000.0000000.000000\n"
            "GRID           2        1.0000000.0000000.000000\n"
            "GRID           3        1.0000001.0000000.000000\n"
            "GRID           4        0.0000001.0000000.000000\n"
            "$  CTRIA3 DATA\n"
            "CTRIA3         1       1       1       2       3\n"
            "CTRIA3         2       1       1       3       4\n"
            "PSHELL         1       00.000000       01.000000       00.8333330.000000\n");
}

TEST(OstrelCli, CubeGivesSixFacesOfFourNodes) {
  Scratch s;
  s.Write("a.wrl", kCube);
  Result r = s.Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("12 triangles consolidated into 6 polygones.  Merge angle: 1 deg.\n"), std::string::npos);
  ASSERT_TRUE(r.deck);
  std::istringstream lines(*r.deck);
  std::string line;
  int faces = 0, vertexLines = 0;
  // A vertex line is one that ends in " &" and is not the poly line. The face line carries its
  // first vertex, so it is counted in both totals: six faces of four vertices make 24. The length
  // check comes first because the deck has lines of a single blank, for which size() - 2 would
  // wrap round and compare would throw.
  while (std::getline(lines, line)) {
    if (line.rfind("face ID", 0) == 0) ++faces;
    if (line.size() > 3 && line.compare(line.size() - 2, 2, " &") == 0 && line.rfind("poly", 0) != 0) ++vertexLines;
  }
  EXPECT_EQ(faces, 6);
  EXPECT_EQ(vertexLines, 24);
  // There is one PSHELL card for each face, so card 6 must be there and card 7 must not.
  EXPECT_NE(r.nas->find("PSHELL         6"), std::string::npos);
  EXPECT_EQ(r.nas->find("PSHELL         7"), std::string::npos);
}

// Everything merged into one closed face: a face without a boundary writes no lines.
TEST(OstrelCli, ClosedSurfaceMergedIntoOneFaceWritesNoFaceLines) {
  Scratch s;
  s.Write("a.wrl", kCube);
  Result r = s.Run("180");
  EXPECT_NE(r.out.find("12 triangles consolidated into 1 polygones.  Merge angle: 180 deg.\n"), std::string::npos);
  ASSERT_TRUE(r.deck);
  // With the whole cube in one face, each of the 18 edges lies between two triangles of that face
  // and none is a boundary. The poly line is therefore followed directly by the closing lines.
  EXPECT_NE(r.deck->find(";\n; block 1\npoly reg         1 mat   1 con   1 &\n \n \nret\n"), std::string::npos);
}

TEST(OstrelCli, MergeAngleArgument) {
  // The longest leading part that is a decimal number is the angle: 2.5abc gives 2.5, 1e gives 1
  // because its exponent has no digits, and 0x10 gives 0 because reading stops at the x. Leading
  // blanks, signs and negative values are taken. Text without a number, inf, nan and two angles at
  // once fall back to the default of 1 degree.
  struct Case {
    const char* args;
    const char* line;
  } cases[] = {
      {"", "1.000000e+00"},   {"10", "1.000000e+01"},   {"abc", "1.000000e+00"}, {"10 20", "1.000000e+00"},
      {"2.5abc", "2.500000e+00"}, {"' 3'", "3.000000e+00"}, {"-7", "-7.000000e+00"}, {".5", "5.000000e-01"},
      {"1e", "1.000000e+00"}, {"1e2x", "1.000000e+02"}, {"0x10", "0.000000e+00"}, {"inf", "1.000000e+00"},
      {"nan", "1.000000e+00"}, {"+4", "4.000000e+00"},
  };
  // One directory serves all the cases because a successful run replaces both outputs; the angle
  // is looked for in the console and in the deck, which print it separately.
  Scratch s;
  s.Write("a.wrl", kSquare);
  for (const Case& c : cases) {
    Result r = s.Run(c.args);
    EXPECT_NE(r.out.find(std::string("Merge angle of triangles into faces: ") + c.line + " deg.\n"), std::string::npos)
        << c.args;
    EXPECT_NE(r.deck->find(std::string("; merge angle of triangles into faces: ") + c.line + "\n"), std::string::npos)
        << c.args;
  }
}

// An input that cannot be read (missing, a folder, a FIFO) is reported and
// nothing is written: the outputs of an earlier run stay as they were.
TEST(OstrelCli, InputThatCannotBeOpenedWritesNothing) {
  Scratch s;
  s.Write("a.wrl", kSquare);
  const Result earlier = s.Run();
  ASSERT_EQ(earlier.status, 0);
  const std::string deck = ReadFile(s.Path("a.dovrek")).value_or(""), nas = ReadFile(s.Path("a.nas")).value_or("");
  std::filesystem::remove(s.Path("a.wrl"));
  std::vector<std::string> kinds = {"missing"};
#ifndef _WIN32
  kinds.push_back("folder");
  kinds.push_back("fifo");
#endif
  for (const std::string& kind : kinds) {
    if (kind == "folder") std::filesystem::create_directory(s.Path("a.wrl"));
#ifndef _WIN32
    if (kind == "fifo") {
      ASSERT_EQ(mkfifo(s.Path("a.wrl").c_str(), 0644), 0);
    }
#endif
    Result r = s.Run();
    EXPECT_EQ(r.status, 1) << kind;
    EXPECT_EQ(r.out, kBanner + "Could not open VRML 2.0 input a.wrl\n") << kind;
    EXPECT_EQ(ReadFile(s.Path("a.dovrek")), deck) << kind;
    EXPECT_EQ(ReadFile(s.Path("a.nas")), nas) << kind;
    std::filesystem::remove(s.Path("a.wrl"));
  }
}

TEST(OstrelCli, WrongHeaderIsAWarningOnly) {
  Scratch s;
  s.Write("a.wrl", "#Inventor V2.1 ascii\n" + kSquare.substr(kSquare.find('\n') + 1));
  Result r = s.Run();
  EXPECT_EQ(r.status, 0);
  std::string expected = kBanner + " File does not contain #VRML 2.0 on first line \n2 triangles";
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);
}

// Input the reader cannot take is refused, naming the line, before any output is written.
TEST(OstrelCli, RejectedInput) {
  const std::string points = "0 0 0\n1 0 0\n0 1 0\n";
  const std::string gzipped = Gzip(kSquare);
  std::string deep = "#VRML V2.0 utf8\n";
  for (int i = 0; i < 501; ++i) deep += "Group { children [\n";
  // Deeper than that, with a DEF at every level, as deep as once overflowed
  // the stack under the address sanitizer: the limit counts every step.
  std::string deepDefs = "#VRML V2.0 utf8\n", deepLists = "#VRML V2.0 utf8\n";
  for (int i = 0; i < 900; ++i) deepDefs += "DEF g" + std::to_string(i) + " Group { children [\n";
  for (int i = 0; i < 900; ++i) deepLists += "Group { children [ 1\n";
  struct Case {
    std::string wrl;
    std::string message;
  } cases[] = {
      {"#VRML V2.0 utf8\n" + Shape(points, "0 1 2 3 -1\n"), "There are non-triangular faces...\n"},
      {"#VRML V2.0 utf8\n" + Shape(points, "0 1 7 -1\n0 1 2 0\n"), "There are non-triangular faces...\n"},
      {"#VRML V2.0 utf8\n" + Shape(points, "0 1 2 -1\n0 1 -1\n"),
       "Input rejected: a.wrl line 13: a face has fewer than three corners\n"},
      {"#VRML V2.0 utf8\n" + Shape(points, "0 1 2 -1\n-1\n"),
       "Input rejected: a.wrl line 13: a face has fewer than three corners\n"},
      {"#VRML V2.0 utf8\nShape {\n  geometry IndexedFaceSet {\n    coord Coordinate {\n",
       "Input rejected: a.wrl line 4: the file ends inside the Coordinate node begun at line 4\n"},
      {"#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coordIndex [\n0 1 2 -1\n",
       "Input rejected: a.wrl line 3: the file ends inside the index array begun at line 2\n"},
      {"#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0 # ] } } }\n",
       "Input rejected: a.wrl line 2: the file ends inside the point array begun at line 2\n"},
      {"#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0 ] }\n} }\n} }\n",
       "Input rejected: a.wrl line 4: unexpected \"}\"\n"},
      {"#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { } }\nShape geometry\n",
       "Input rejected: a.wrl line 3: a \"{\" must follow \"Shape\", not \"geometry\"\n"},
      {"#VRML V2.0 utf8\nShape {\n  geometry USE faces\n}\n",
       "Input rejected: a.wrl line 3: USE faces names no node defined before it\n"},
      {"#VRML V2.0 utf8\nWorldInfo { title \"never closed }\n",
       "Input rejected: a.wrl line 2: the file ends inside the string begun at line 2\n"},
      {deep, "Input rejected: a.wrl line 502: nodes and lists nested more than 1000 deep\n"},
      {deepDefs, "Input rejected: a.wrl line 335: nodes and lists nested more than 1000 deep\n"},
      {deepLists, "Input rejected: a.wrl line 502: nodes and lists nested more than 1000 deep\n"},
      {"#VRML V2.0 utf8\n" + Shape("0 0 0\n1 0\n0 1 0\n", "0 1 2 -1\n"),
       "Input rejected: a.wrl line 9: a point has fewer than three coordinates\n"},
      {"#VRML V2.0 utf8\n" + Shape("0 0 0\n1 0 1e999\n0 1 0\n", "0 1 2 -1\n"),
       "Input rejected: a.wrl line 7: coordinate 1e999 is not a finite number\n"},
      {"#VRML V2.0 utf8\n" + Shape("0 0 0\n1 0 nan\n0 1 0\n", "0 1 2 -1\n"),
       "Input rejected: a.wrl line 7: coordinate nan is not a number\n"},
      {"#VRML V2.0 utf8\n" + Shape("0 0 0\n1 0 1.5.5\n0 1 0\n", "0 1 2 -1\n"),
       "Input rejected: a.wrl line 7: coordinate 1.5.5 is not a number\n"},
      {"#VRML V2.0 utf8\n" + Shape(points, "0 1 3 -1\n"),
       "Input rejected: a.wrl line 12: index 3 is not one of its shape's 3 points\n"},
      // The second shape's faces are read after the first one's were refused part-way.
      {"#VRML V2.0 utf8\n" + Shape(points, "0 1 3 -1\n") + Shape(points, "0 1 2 -1\n"),
       "Input rejected: a.wrl line 12: index 3 is not one of its shape's 3 points\n"},
      {"#VRML V2.0 utf8\n" + Shape(points, "0 -2 2 -1\n"),
       "Input rejected: a.wrl line 12: index -2 is not one of its shape's 3 points\n"},
      {"#VRML V2.0 utf8\n" + Shape(points, "0 1 99999999999 -1\n"),
       "Input rejected: a.wrl line 12: index 99999999999 is not one of its shape's 3 points\n"},
      {"#VRML V2.0 utf8\n" + Shape(points, "0 1.0 2 -1\n"),
       "Input rejected: a.wrl line 12: index 1.0 is not an integer\n"},
      {"#VRML V2.0 utf8\nShape {\n" + std::string("\0", 1) + "\n", "Input rejected: a.wrl line 3: a NUL byte: this is not a text file\n"},
      {"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03not deflate data at all",
       "Input rejected: a.wrl line 1: the gzip data is damaged or incomplete\n"},
      {gzipped.substr(0, gzipped.size() / 2), "Input rejected: a.wrl line 1: the gzip data is damaged or incomplete\n"},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.Write("a.wrl", c.wrl);
    Result r = s.Run();
    EXPECT_EQ(r.status, 1) << c.wrl;
    EXPECT_EQ(r.out, kBanner + c.message) << c.wrl;
    EXPECT_FALSE(r.deck) << c.wrl;
    EXPECT_FALSE(r.nas) << c.wrl;
  }
}

// Index arrays of plain triangles are read 64 bytes at a time: wherever a
// face, a fault or a line end falls among those blocks (the array is moved
// on by up to 63 blanks), the triangles and the refusals are those the text
// holds. The probe face stands on line 20, between six plain faces on
// either side.
TEST(OstrelCli, FacesReadAlikeWhereverTheyFallInTheText) {
  const std::string points = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n";
  const std::string plain = "0 1 2 -1\n1 3 2 -1\n0 1 2 -1\n1 3 2 -1\n0 1 2 -1\n1 3 2 -1\n";
  struct Probe {
    std::string face;
    std::string corners;  // the probe's corners as CTRIA3 fields, or "" where the input is refused
    std::string message;  // the refusal after the banner
    bool last = false;    // the probe ends the array, without the plain faces after it
  } probes[] = {
      {"0 1 2 -1", "       1       2       3", ""},
      {"1,3 ,2,\n-1,", "       2       4       3", ""},
      {"001 3" + std::string(70, ' ') + "2\t-1", "       2       4       3", ""},
      {"3 2 1 -1" + std::string(63, ','), "       4       3       2", ""},
      {"1 3 2", "       2       4       3", "", true},
      {"0 1 4 -1", "", "Input rejected: a.wrl line 20: index 4 is not one of its shape's 4 points\n"},
      {"0 1 -2 -1", "", "Input rejected: a.wrl line 20: index -2 is not one of its shape's 4 points\n"},
      {"0 1 -1", "", "Input rejected: a.wrl line 20: a face has fewer than three corners\n"},
      {"0 1.0 2 -1", "", "Input rejected: a.wrl line 20: index 1.0 is not an integer\n"},
      {"0 1 2 3 -1", "", "There are non-triangular faces...\n"},
      {"0 1 2 -11 -1", "", "There are non-triangular faces...\n"},
      {"0 1 2 -3 1 3 2 -1", "", "There are non-triangular faces...\n"},
      {"0 1 2 -12 1 3 2 -1", "", "There are non-triangular faces...\n"},
      {"0 1 2-1 1 3 2 -1", "", "Input rejected: a.wrl line 20: index 2-1 is not an integer\n"},
      {"0 1 - -1", "", "Input rejected: a.wrl line 20: index - is not an integer\n"},
      {"0 1 2 -1-1", "", "Input rejected: a.wrl line 20: index -1-1 is not an integer\n"},
  };
  for (const Probe& probe : probes) {
    // The moves that put a block's first byte anywhere from two bytes before
    // the probe to two after it (an array this small is one slice, whose
    // blocks begin at its first byte).
    std::set<size_t> shifts;
    const size_t before = 1 + plain.size();
    for (size_t j = 0; j < probe.face.size() + 5; ++j) shifts.insert((128 - (before + j - 2) % 64) % 64);
    for (size_t shift : shifts) {
      SCOPED_TRACE(probe.face + ", moved by " + std::to_string(shift));
      Scratch s;
      const std::string after = probe.last ? "" : plain;
      s.Write("a.wrl", "#VRML V2.0 utf8\n" + Shape(points, std::string(shift, ' ') + "\n" + plain + probe.face + "\n" + after));
      Result r = s.Run();
      if (probe.corners.empty()) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kBanner + probe.message);
        continue;
      }
      ASSERT_EQ(r.status, 0);
      ASSERT_TRUE(r.nas);
      std::string corners;
      for (size_t at = r.nas->find("\nCTRIA3 "); at != std::string::npos; at = r.nas->find("\nCTRIA3 ", at + 1))
        corners += r.nas->substr(at + 25, 24) + "\n";
      const std::string sides = "       1       2       3\n       2       4       3\n";
      const std::string sidesAfter = probe.last ? "" : sides + sides + sides;
      EXPECT_EQ(corners, sides + sides + sides + probe.corners + "\n" + sidesAfter);
    }
  }
}

// A polygon in the plane z = 0 whose corner 3 points inwards:
//
//   4           2
//   |\         /|
//   | \   3   / |
//   |  \_/ \_/  |      0 (0,0)  1 (4,0)  2 (4,4)  3 (2,1)  4 (0,4)
//   0-----------1
//
// As a convex face set it is split as a fan from corner 0: 0 1 2, 0 2 3 and
// 0 3 4, the middle one turned the other way, so three faces. With convex
// FALSE the ears are cut: corner 0's and 1's hold corner 3, so the first ear
// is 1 2 3, then 3 4 0 (corner 3 is concave and no ear), and 3 0 1 is left:
// one face.
TEST(OstrelCli, PolygonsSplitWithTriangulate) {
  // Builds the expected card from numbers counted from 1, so the polygon's corner 0 is written as
  // node 1 and corner 4 as node 5.
  auto ctria3 = [](int id, int face, int a, int b, int c) {
    char line[64];
    snprintf(line, sizeof line, "CTRIA3  %8d%8d%8d%8d%8d\n", id, face, a, b, c);
    return std::string(line);
  };
  // The fan gives three faces because the doubled signed areas of its triangles are 16, -4 and 8:
  // the middle one, 0 2 3, faces the other way and cannot merge with its neighbours. In the ear
  // case all three triangles carry face 1, which shows that they are turned alike.
  struct Case {
    const char* convex;
    std::string triangles;
  } cases[] = {
      {"", ctria3(1, 1, 1, 2, 3) + ctria3(2, 2, 1, 3, 4) + ctria3(3, 3, 1, 4, 5)},
      {"convex TRUE", ctria3(1, 1, 1, 2, 3) + ctria3(2, 2, 1, 3, 4) + ctria3(3, 3, 1, 4, 5)},
      {"convex FALSE", ctria3(1, 1, 2, 3, 4) + ctria3(2, 1, 4, 5, 1) + ctria3(3, 1, 4, 1, 2)},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.Write("a.wrl", "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { " + std::string(c.convex) +
                         " coord Coordinate { point [ 0 0 0, 4 0 0, 4 4 0, 2 1 0, 0 4 0 ] }"
                         " coordIndex [ 0 1 2 3 4 ] } }\n");
    // Without the option a polygon is refused whatever its convex field says.
    EXPECT_EQ(s.Run().out, kBanner + "There are non-triangular faces...\n") << c.convex;
    Result r = s.Run("--triangulate");
    EXPECT_EQ(r.status, 0) << c.convex;
    ASSERT_TRUE(r.nas) << c.convex;
    // The cards are matched from the section's heading to the first PSHELL, which fixes their
    // number and order and not just their presence.
    EXPECT_NE(r.nas->find("$  CTRIA3 DATA\n" + c.triangles + "PSHELL"), std::string::npos) << c.convex << "\n" << *r.nas;
  }
}

// Transform nodes, applied with --transforms, worked by hand as
// p' = T C R SR S SR^-1 C^-1 p on the triangle (0,0,0) (1,0,0) (0,1,0):
// - inner (scale 2 3 1 about the centre 1 0 0): (-1,0,0) (1,0,0) (-1,3,0), then
//   outer (a quarter turn about z, (x,y) -> (-y,x), then 10 20 30 on):
//   (10,19,30) (10,21,30) (7,19,30);
// - outer alone: (10,20,30) (10,21,30) (9,20,30), its fields after its children;
// - scale 2 along the axis an eighth of a turn from x, u = (1,1,0)/sqrt 2,
//   i.e. p + (u.p) u: (0,0,0) (1.5,0.5,0) (0.5,1.5,0);
// - no Transform: the triangle itself;
// - the USEd outer, an instance of its two shapes, moved 5 5 5 on from there:
//   (15,24,35) (15,26,35) (12,24,35) and (15,25,35) (15,26,35) (14,25,35).
// Without --transforms the instance is left out, and a line says so.
TEST(OstrelCli, TransformsPlaceTheirShapes) {
  const std::string scene =
      "#VRML V2.0 utf8\n"
      "DEF outer Transform {\n"
      "  children [\n"
      "    Transform {\n"
      "      children Shape { geometry IndexedFaceSet {\n"
      "        coord DEF tri Coordinate { point [0 0 0, 1 0 0, 0 1 0] } coordIndex [0 1 2 -1] } }\n"
      "      scale 2 3 1 center 1 0 0\n"
      "    }\n"
      "    Shape { geometry IndexedFaceSet { coord USE tri coordIndex [0 1 2 -1] } }\n"
      "  ]\n"
      "  translation 10 20 30\n"
      "  rotation 0 0 1 1.5707963267948966\n"
      "}\n"
      "Transform { scale 2 1 1 scaleOrientation 0 0 1 0.7853981633974483\n"
      "  children Shape { geometry IndexedFaceSet { coord USE tri coordIndex [0 1 2 -1] } } }\n"
      "Shape { geometry IndexedFaceSet { coord USE tri coordIndex [0 1 2 -1] } }\n"
      "Transform { translation 5 5 5 children USE outer }\n";
  // The GRID cards' coordinates as their 8-character fields.
  auto grid = [](const std::vector<const char*>& points) {
    std::string lines = "$  GRID DATA\n";
    char line[80];
    for (size_t i = 0; i < points.size(); ++i) {
      snprintf(line, sizeof line, "GRID    %8zu        %s\n", i + 1, points[i]);
      lines += line;
    }
    return lines + "$  CTRIA3 DATA\n";
  };
  const char* const x0 = "0.0000000.0000000.000000";
  const char* const x1 = "1.0000000.0000000.000000";
  const std::vector<const char*> placed = {
      "10.0000019.0000030.00000", "10.0000021.0000030.00000", "7.00000019.0000030.00000",
      "10.0000020.0000030.00000", "10.0000021.0000030.00000", "9.00000020.0000030.00000",
      x0, "1.5000000.5000000.000000", "0.5000001.5000000.000000", x0, x1, "0.0000001.0000000.000000",
      "15.0000024.0000035.00000", "15.0000026.0000035.00000", "12.0000024.0000035.00000",
      "15.0000025.0000035.00000", "15.0000026.0000035.00000", "14.0000025.0000035.00000"};
  std::vector<const char*> unplaced;
  for (int shape = 0; shape < 4; ++shape) unplaced.insert(unplaced.end(), {x0, x1, "0.0000001.0000000.000000"});
  Scratch s;
  s.Write("a.wrl", scene);
  for (const auto& [args, points] : {std::pair{"--transforms", placed}, std::pair{"", unplaced}}) {
    Result r = s.Run(args);
    EXPECT_EQ(r.status, 0) << args;
    ASSERT_TRUE(r.nas) << args;
    EXPECT_NE(r.nas->find(grid(points)), std::string::npos) << args << "\n" << *r.nas;
    const bool leftOut = r.out.find("\na.wrl: 2 instances of shapes left out; --transforms places them\n") != std::string::npos;
    EXPECT_EQ(leftOut, *args == '\0') << r.out;
  }

  // Transforms that move nothing (as KiCad writes around every shape) leave
  // the points as the text has them, down to a zero's sign.
  s.Write("a.wrl", "#VRML V2.0 utf8\nTransform { translation 0 0 0 rotation 0 0 1 0 scale 1 1 1 children\n"
                   "  Shape { geometry IndexedFaceSet { coord Coordinate { point [-0.0 0 0, 1 0 0, 0 1 0] } coordIndex [0 1 2] } } }\n");
  const Result plain = s.Run(), placedAsIs = s.Run("--transforms");
  ASSERT_TRUE(plain.nas && placedAsIs.nas);
  EXPECT_NE(plain.nas->find("GRID           1        -0.00000"), std::string::npos) << *plain.nas;
  EXPECT_EQ(*placedAsIs.nas, *plain.nas);

  const std::string shape = "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 10 0 0, 0 1 0] } coordIndex [0 1 2] } }";
  struct Refusal {
    std::string wrl;
    std::string message;
  } refusals[] = {
      {"Transform { translation 1 2 children [] }",
       "line 2: the translation of a Transform takes 3 numbers, not \"children\""},
      {"Transform { rotation 0 0 1 half }", "line 2: the rotation of a Transform takes 4 numbers, not \"half\""},
      {"Transform { children [\n" + shape + "\n] scale 1e308 1 1 }",
       "line 3: a point of this Shape is not finite once its Transform nodes are applied"},
  };
  for (const Refusal& c : refusals) {
    s.Write("a.wrl", "#VRML V2.0 utf8\n" + c.wrl + "\n");
    Result r = s.Run("--transforms");
    EXPECT_EQ(r.status, 1) << c.wrl;
    EXPECT_EQ(r.out, kBanner + "Input rejected: a.wrl " + c.message + "\n") << c.wrl;
  }
}

// A model large enough to be read and written in many slices, in parallel:
// a flat plate that merges into one face, a rough grid where almost every
// triangle is a face of its own (the deck in many blocks of lines, faces
// split between them) and a small shape after them. The same files with one
// core, two and all of them, and every row there; in the line layout, all on
// one line, and with comments (where slices are cut at line ends only).
TEST(OstrelCli, LargeModelIsTheSameOnOneCoreAndOnMany) {
  const int n = 300;  // the plate: n x n squares
  std::string points, faces;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) points += std::to_string(i) + " " + std::to_string(j) + " 0.5,\n";
  auto square = [](std::string& out, int a, int b, int c, int d) {
    out += std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " -1\n" + std::to_string(a) + " " +
           std::to_string(c) + " " + std::to_string(d) + " -1\n";
  };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) square(faces, j * (n + 1) + i, j * (n + 1) + i + 1, j * (n + 1) + i + n + 2, j * (n + 1) + i + n + 1);
  const int m = 150;  // the rough grid: m x m squares, heights from a fixed sequence
  std::string roughPoints, roughFaces;
  std::vector<std::string> vertexText;  // printf's deck text of each rough node
  uint32_t state = 1;
  for (int j = 0; j <= m; ++j)
    for (int i = 0; i <= m; ++i) {
      state = state * 1103515245u + 12345u;
      std::string z = std::to_string((state >> 16) % 1000 / 1000.0);
      roughPoints += std::to_string(i) + " " + std::to_string(j) + " " + z + "\n";
      char text[128];
      snprintf(text, sizeof text, "%e %e %e &\n", static_cast<double>(i), static_cast<double>(j), strtod(z.c_str(), nullptr));
      vertexText.push_back(text);
    }
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i)
      square(roughFaces, j * (m + 1) + i, j * (m + 1) + i + 1, j * (m + 1) + i + m + 2, j * (m + 1) + i + m + 1);
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
  };
  auto shape = [&](int layout, const std::string& p, const std::string& f) {
    if (layout == 1)
      return "Shape{geometry IndexedFaceSet{coord Coordinate{point[" + replaced(p, "\n", " ") + "]}coordIndex[" +
             replaced(f, "\n", ",") + "]}}\n";
    if (layout == 2) return Shape(replaced(p, "\n", " # ]\n"), replaced(f, "-1\n", "-1 # ]\n"));
    return Shape(p, f);
  };
  for (int layout = 0; layout < 3; ++layout) {
    SCOPED_TRACE(layout);
    Scratch s;
    s.Write("a.wrl", "#VRML V2.0 utf8\n" + shape(layout, points, faces) + shape(layout, roughPoints, roughFaces) +
                         shape(layout, "0 0 0\n1 0 0\n0 1 0\n", "0 1 2 -1\n"));
    Result many = s.Run();
    EXPECT_EQ(many.status, 0);
#ifndef _WIN32  // on one core and on two: taskset
    for (const char* cores : {"taskset -c 0 ", "taskset -c 0,1 "}) {
      Result fewer = s.Run("", cores);
      EXPECT_EQ(fewer.out, many.out) << cores;
      EXPECT_EQ(fewer.deck, many.deck) << cores;
      EXPECT_EQ(fewer.nas, many.nas) << cores;
    }
#endif
    ASSERT_TRUE(many.nas);
    EXPECT_NE(many.nas->find("\nGRID       90601        300.0000300.00000.500000\nGRID       90602"), std::string::npos);
    EXPECT_NE(many.nas->find("\nCTRIA3    180000       1   90299   90601   90600\nCTRIA3"), std::string::npos);
    // The plate's boundary: 4 x n nodes, one vertex line each.
    size_t plate = many.deck->find("face ID         1  "), rough = many.deck->find("; block 2\n");
    ASSERT_NE(rough, std::string::npos);
    size_t vertexLines = 0;
    for (size_t at = many.deck->find(" &\n", plate); at < rough; at = many.deck->find(" &\n", at + 1)) ++vertexLines;
    EXPECT_EQ(vertexLines, 4u * n);
    // Nearly every rough triangle a face of its own, with its three nodes.
    size_t roughFaceLines = 0;
    for (size_t at = many.deck->find("face ID", rough); at != std::string::npos; at = many.deck->find("face ID", at + 1))
      ++roughFaceLines;
    EXPECT_GT(roughFaceLines, 2u * m * m * 9 / 10);
    // Every face of one rough triangle lists the triangle's corners the other
    // way round, from any of them: the triangles from the FS file, the text of
    // their corners from printf.
    std::map<int, std::vector<std::array<int, 3>>> trianglesOfFace;
    for (size_t at = many.nas->find("\nCTRIA3"); at != std::string::npos; at = many.nas->find("\nCTRIA3", at + 1)) {
      auto field = [&](int k) { return std::stoi(many.nas->substr(at + 1 + 8 * k, 8)); };
      trianglesOfFace[field(2)].push_back({field(3), field(4), field(5)});
    }
    std::map<int, std::vector<std::string>> linesOfFace;
    int face = 0;
    for (size_t at = rough, end; at < many.deck->size(); at = end + 1) {
      end = many.deck->find('\n', at);
      std::string line = many.deck->substr(at, end + 1 - at);
      if (line.compare(0, 7, "face ID") == 0) {
        face = std::stoi(line.substr(16));
        linesOfFace[face].push_back(line.substr(line.find("  ", 16) + 2));
      } else if (line.compare(0, 19, std::string(19, ' ')) == 0) {
        linesOfFace[face].push_back(line.substr(19));
      }
    }
    const int firstRough = (n + 1) * (n + 1) + 1;
    size_t checked = 0;
    for (const auto& [f, triangles] : trianglesOfFace) {
      if (triangles.size() != 1 || triangles[0][0] < firstRough || triangles[0][0] >= firstRough + (m + 1) * (m + 1))
        continue;
      const std::array<int, 3>& t = triangles[0];
      std::vector<std::string> reversed = {vertexText[t[0] - firstRough], vertexText[t[2] - firstRough],
                                           vertexText[t[1] - firstRough]};
      const std::vector<std::string>& lines = linesOfFace[f];
      ASSERT_EQ(lines.size(), 3u) << "face " << f;
      bool rotation = false;
      for (int r = 0; r < 3; ++r)
        rotation |= lines[0] == reversed[r] && lines[1] == reversed[(r + 1) % 3] && lines[2] == reversed[(r + 2) % 3];
      EXPECT_TRUE(rotation) << "face " << f << ": " << lines[0] << lines[1] << lines[2];
      ++checked;
    }
    EXPECT_GT(checked, 2u * m * m * 8 / 10);
    EXPECT_NE(many.deck->find("; block 3\npoly reg         3 mat   1 con   1 &\nface ID    "), std::string::npos);
  }
}

// Index-first shapes are checked against the point count read after them.
TEST(OstrelCli, IndexArrayBeforePointArray) {
  Scratch s;
  s.Write("a.wrl",
          "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet {\ncoordIndex [\n0, 1, 2, -1,\n0, 2, 3, -1,\n]\n"
          "coord Coordinate { point [\n0 0 0,\n1 0 0,\n1 1 0,\n0 1 0,\n] } } }\n");
  Result r = s.Run();
  EXPECT_EQ(r.status, 0);
  Scratch plain;
  plain.Write("a.wrl", kSquare);
  // The points and triangles are those of kSquare, so once the stamps are masked the order of the
  // two arrays must leave no trace in the deck.
  EXPECT_EQ(r.deck, plain.Run().deck);
}

TEST(OstrelCli, UnwritableDeckStillWritesTheFsFile) {
  Scratch s;
  s.Write("a.wrl", kSquare);
  // A directory under the output's name makes creating the file fail for any user, root included,
  // where taking away permissions would not stop root.
  std::filesystem::create_directory(s.dir() + "/a.dovrek");
  Result r = s.Run();
  EXPECT_EQ(r.status, 1);
  // The error is printed before the progress line and the run continues, so the status of 1 comes
  // with a complete FS file.
  EXPECT_NE(r.out.find("\nerror opening dovrek file for output\nTranslating input into a dovrek POLY file ...\n"),
            std::string::npos);
  ASSERT_TRUE(r.nas);
  EXPECT_NE(r.nas->find("PSHELL         1"), std::string::npos);
}

// An output that is a symbolic link stays one, and a replaced file keeps its
// permissions.
TEST(OstrelCli, OutputsReplaceTheTargetOfALinkAndKeepTheirMode) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permissions and symbolic links";
#else
  Scratch s;
  s.Write("a.wrl", kSquare);
  mkdir((s.dir() + "/decks").c_str(), 0755);
  s.Write("decks/square.dovrek", "old deck\n");
  chmod((s.dir() + "/decks/square.dovrek").c_str(), 0640);
  // The target is relative to the directory that holds the link, so it leads to
  // decks/square.dovrek whatever the current directory is.
  ASSERT_EQ(symlink("decks/square.dovrek", (s.dir() + "/a.dovrek").c_str()), 0);
  s.Write("a.nas", "old bulk data\n");
  // The modes 0640 and 0604 differ from each other and from the 0644 that a new file gets under
  // the common umask of 022, so a file replaced without carrying its mode over would be noticed.
  chmod((s.dir() + "/a.nas").c_str(), 0604);
  Result r = s.Run();
  EXPECT_EQ(r.status, 0);
  struct stat link, deck, nas;
  // lstat looks at the link itself and would show a regular file if the run had replaced it. The
  // stat calls below look at the files that hold the data.
  ASSERT_EQ(lstat((s.dir() + "/a.dovrek").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(stat((s.dir() + "/decks/square.dovrek").c_str(), &deck), 0);
  EXPECT_EQ(deck.st_mode & 0777, 0640u);
  ASSERT_EQ(stat((s.dir() + "/a.nas").c_str(), &nas), 0);
  EXPECT_EQ(nas.st_mode & 0777, 0604u);
  EXPECT_NE(r.deck->find("poly reg         1"), std::string::npos);
  EXPECT_NE(r.nas->find("PSHELL         1"), std::string::npos);
#endif
}

TEST(OstrelCli, WideCoordinatesKeepTheirValueInFsFields) {
  Scratch s;
  s.Write("a.wrl", "#VRML V2.0 utf8\n" + Shape("123456789 -12345678 12345678\n1 0 0\n0 1 0\n", "0 1 2 -1\n"));
  Result r = s.Run();
  ASSERT_TRUE(r.nas);
  // A number too wide for eight characters gets an exponent without the letter e: 123456789
  // becomes 1.2346+8, and -12345678, nine characters with its sign, becomes -1.235+7. 12345678
  // fits exactly and is written whole, without a decimal point.
  EXPECT_NE(r.nas->find("GRID           1        1.2346+8-1.235+712345678\n"), std::string::npos);
}


// The command line for scripts: options, and outputs named after the input.
TEST(OstrelCli, HelpVersionAndUsageErrorsWriteNothing) {
  struct Case {
    const char* args;
    int status;
    const char* out;  // the start of standard output
    const char* err;  // the start of standard error
  } cases[] = {
      {"--help", 0, "Usage: ostrel [OPTIONS] [ANGLE]\n", ""},
      {"-h 10", 0, "Usage: ostrel [OPTIONS] [ANGLE]\n", ""},
      {"--version", 0, "ostrel version 2.0 (HALVEX tools " HALVEX_VERSION ")\n", ""},
      {"--frobnicate", 2, "", "ostrel: unknown option --frobnicate\nUsage: ostrel [OPTIONS] [ANGLE]\n"},
      {"-x 10", 2, "", "ostrel: unknown option -x\nUsage:"},
      {"10 -i", 2, "", "ostrel: option -i needs a file name\nUsage:"},
      {"--no-wait=yes", 2, "", "ostrel: option --no-wait takes no value\nUsage:"},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.Write("a.wrl", kSquare);
    Result r = s.Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out.substr(0, strlen(c.out)), c.out) << c.args;
    EXPECT_EQ(r.err.substr(0, strlen(c.err)), c.err) << c.args;
    EXPECT_TRUE(*c.out == '\0' ? r.out.empty() : r.err.empty()) << c.args;
    EXPECT_FALSE(r.deck) << c.args;
    EXPECT_FALSE(r.nas) << c.args;
  }
}

TEST(OstrelCli, InputAndOutputNames) {
  Scratch plain;
  plain.Write("a.wrl", kSquare);
  // Each case below must give the same console text and files as this run on a.wrl with the same
  // angle.
  const Result square = plain.Run("10");
  // The base of the outputs is the input's path without .wrl or .wrl.gz. A dot in a folder name,
  // as in models/v1.2/part, or at the start of the file name, as in .hidden, begins no ending to
  // cut off. With -o the given base is used whatever the input is called, and "--" ends the
  // options.
  struct Case {
    const char* args;
    const char* input;     // where the square is written
    const char* outputs;   // the base of the outputs written
  } cases[] = {
      {"-i models/part.wrl 10", "models/part.wrl", "models/part"},
      {"--input=models/part.wrl.gz 10", "models/part.wrl.gz", "models/part"},
      {"--input models/v1.2/part 10", "models/v1.2/part", "models/v1.2/part"},
      {"-i models/.hidden 10", "models/.hidden", "models/.hidden"},
      {"10 -o out/deck", "a.wrl", "out/deck"},
      {"-i models/part.wrl -o 'out/with blank' 10", "models/part.wrl", "out/with blank"},
      {"-- 10", "a.wrl", "a"},
  };
  for (const Case& c : cases) {
    Scratch s;
    std::filesystem::create_directories(s.Path("models/v1.2"));
    std::filesystem::create_directory(s.Path("out"));
    const std::string input = c.input;
    // The input is compressed when its name ends in .gz. The length is checked first because
    // size() - 3 would wrap round for a shorter name.
    s.Write(input, input.size() > 3 && input.compare(input.size() - 3, 3, ".gz") == 0 ? Gzip(kSquare) : kSquare);
    Result r = s.Run(c.args);
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_EQ(r.out, square.out) << c.args;
    EXPECT_EQ(MaskStamps(ReadFile(s.Path(std::string(c.outputs) + ".dovrek")).value_or("")), square.deck) << c.args;
    EXPECT_EQ(MaskStamps(ReadFile(s.Path(std::string(c.outputs) + ".nas")).value_or("")), square.nas) << c.args;
  }
  Scratch s;
  std::filesystem::create_directory(s.Path("models"));
  s.Write("models/bad.wrl", "#VRML V2.0 utf8\nShape {\n");
  Result bad = s.Run("-i models/bad.wrl");
  EXPECT_EQ(bad.out, kBanner + "Input rejected: models/bad.wrl line 2: the file ends inside the Shape node begun at line 2\n");
  Result missing = s.Run("-i models/none.wrl --no-wait");
  EXPECT_EQ(missing.status, 1);
  // The 41 characters compared are the message up to models/none, and the substring starts right
  // after the banner.
  EXPECT_EQ(missing.out.substr(kBanner.size(), 41), "Could not open VRML 2.0 input models/none");
  EXPECT_FALSE(ReadFile(s.Path("models/bad.dovrek")));
}

// Without --no-wait the run reads a character from standard input at the
// end (and after a missing input); with it, standard input is left alone.
TEST(OstrelCli, NoWaitLeavesStandardInputAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "what is left of standard input is read through a POSIX shell's pipe";
#else
  Scratch s;
  s.Write("a.wrl", kSquare);
  for (const char* args : {"", "--no-wait", "-i missing.wrl", "-i missing.wrl --no-wait"}) {
    // The braces let ostrel and cat share one pipe, so cat copies to left.txt exactly what ostrel
    // did not take. The program's own output goes to /dev/null and cannot mix with it. The
    // semicolon runs cat even when ostrel fails for want of its input.
    std::string command = "cd '" + s.dir() + "' && printf 'abc' | { '" OSTREL_PATH "' " + args +
                          " > /dev/null; cat; } > left.txt";
    // This shows only that a shell could be started, since the status is that of cat at the end of
    // the pipeline and not ostrel's.
    ASSERT_EQ(std::system(command.c_str()) == -1, false);
    const bool waits = strstr(args, "--no-wait") == nullptr;
    // A run that waits is expected to leave nothing of the three characters, not the last two.
    EXPECT_EQ(ReadFile(s.Path("left.txt")), waits ? "" : "abc") << args;
  }
#endif
}

}  // namespace
