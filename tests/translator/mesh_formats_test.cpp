// ostrel on the mesh formats besides VRML, end to end: small files written
// here by hand, each with the mesh it holds written out as VRML (the shapes'
// points and faces as the reader must find them: welded STL corners numbered
// by first appearance, OBJ groups with the vertices they use), whose
// conversion gives the expected deck, FS file and console. Refused files
// give their one line and write nothing.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "tests/common/test_os.h"

namespace {

using namespace ostrel_test;

struct Conversion {
  int status;
  std::string out;
  std::optional<std::string> deck, nas;
};

// Converts `bytes` written as `name` with `args`; the outputs are read (time
// stamps masked) and removed.
Conversion Convert(const ScratchDir& s, const std::string& name, const std::string& bytes, const std::string& args = "") {
  s.Write(name, bytes);
  std::vector<std::string> arguments{"--no-wait", "-i", name, "-o", "out"};
  if (!args.empty()) arguments.push_back(args);
  ProgramRun run = RunProgram(OSTREL_PATH, arguments, "", s.dir());
  Conversion c{run.status, run.out, ReadFile(s.Path("out.dovrek")), ReadFile(s.Path("out.nas"))};
  if (c.deck) c.deck = MaskStamps(*c.deck);
  if (c.nas) c.nas = MaskStamps(*c.nas);
  std::filesystem::remove(s.Path("out.dovrek"));
  std::filesystem::remove(s.Path("out.nas"));
  std::filesystem::remove(s.Path(name));
  return c;
}

template <class T>
std::string Bytes(T value, bool big = false) {
  std::string b(sizeof value, '\0');
  memcpy(b.data(), &value, sizeof value);
  if (big) std::reverse(b.begin(), b.end());
  return b;
}

// A binary STL: the header, a count, and per facet its normal and corners.
std::string BinaryStl(const std::string& header, const std::vector<std::array<float, 12>>& facets, int64_t count = -1) {
  std::string stl = header;
  stl.resize(80, ' ');
  stl += Bytes(static_cast<uint32_t>(count < 0 ? facets.size() : count));
  for (const auto& f : facets) {
    for (float v : f) stl += Bytes(v);
    stl += std::string("\x07\x80", 2);  // attributes, a colour here
  }
  return stl;
}

std::string Wrl(const std::string& shapes) { return "#VRML V2.0 utf8\n" + shapes; }

const std::string kSquarePoints = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
const std::string kSquare = Wrl(Shape(kSquarePoints, "0 1 2 -1\n0 2 3 -1\n"));

struct Case {
  const char* name;
  std::string file;   // its name tells no format: the content does
  std::string bytes;
  std::string args;
  std::string mesh;   // the mesh as VRML; or, when it begins "Input", the refusal line
};

std::string PlyBigEndianWithExtras() {
  std::string ply =
      "ply\nformat binary_big_endian 1.0\ncomment a camera before the vertices, colours and normals among them\n"
      "element camera 1\nproperty float view_px\nproperty float view_py\nproperty uchar mode\n"
      "element vertex 4\nproperty uchar red\nproperty double x\nproperty float nx\nproperty double y\n"
      "property double z\nproperty short flags\n"
      "element face 2\nproperty int material\nproperty list uchar int vertex_indices\nproperty uchar flags\n"
      "end_header\n";
  ply += Bytes(1.5f, true) + Bytes(-2.5f, true) + "\x03";
  const double points[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (const auto& p : points)
    ply += std::string("\xff") + Bytes(p[0], true) + Bytes(0.0f, true) + Bytes(p[1], true) + Bytes(p[2], true) + Bytes(int16_t{-1}, true);
  for (const auto& f : {std::array<int32_t, 3>{0, 1, 2}, std::array<int32_t, 3>{0, 2, 3}}) {
    ply += Bytes(int32_t{7}, true) + "\x03";
    for (int32_t v : f) ply += Bytes(v, true);
    ply += "\x01";
  }
  return ply;
}

// Little-endian, integer coordinates, a list among the vertex's values and
// another before the face's indices, "vertex_index" with 4-byte counts.
std::string PlyLittleEndianWithLists() {
  std::string ply =
      "ply\r\nformat binary_little_endian 1.0\r\nelement vertex 4\r\nproperty list uchar float weights\r\n"
      "property int16 x\r\nproperty int16 y\r\nproperty int16 z\r\n"
      "element face 1\r\nproperty list uchar float texcoord\r\nproperty list uint uint vertex_index\r\n"
      "element edge 1\r\nproperty int vertex1\r\nproperty int vertex2\r\nend_header\r\n";
  const int16_t points[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    ply += static_cast<char>(i % 3);
    for (int k = 0; k < i % 3; ++k) ply += Bytes(0.5f);
    for (int16_t v : points[i]) ply += Bytes(v);
  }
  ply += std::string("\x02") + Bytes(0.0f) + Bytes(1.0f) + Bytes(uint32_t{4});
  for (uint32_t v : {0u, 1u, 2u, 3u}) ply += Bytes(v);
  ply += Bytes(int32_t{0}) + Bytes(int32_t{1});
  return ply;
}

// The square as a binary PLY whose header's lines end with a CR alone and
// whose format line comes after 5 KB of comments, before an element of no
// values and `junk` records.
std::string PlyWithLongHeader(const std::string& junk) {
  std::string ply = "ply\r";
  for (int i = 0; i < 80; ++i) ply += "comment scanner setting " + std::to_string(i) + " of a long header, written first\r";
  ply += "format binary_little_endian 1.0\relement junk " + junk +
         "\relement vertex 4\rproperty float x\rproperty float y\rproperty float z\r"
         "element face 2\rproperty list uchar int vertex_indices\rend_header\r";
  for (float v : {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}) ply += Bytes(v);
  for (const auto& face : {std::array<int32_t, 3>{0, 1, 2}, std::array<int32_t, 3>{0, 2, 3}}) {
    ply += '\x03';
    for (int32_t v : face) ply += Bytes(v);
  }
  return ply;
}

TEST(MeshFormats, EachFileGivesTheMeshItHolds) {
  const std::string facet = " facet normal 0 0 1\n  outer loop\n";
  const std::string end = "  endloop\n endfacet\n";
  const std::vector<std::array<float, 12>> squareFacets = {{0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 0},
                                                           {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 0}};
  const std::string obj =
      "# every corner form, negative indices, statements passed over\n"
      "mtllib part.mtl\n"
      "\tv 0 0 0\n"
      "v 1 0 0 1.0\n"
      "v 1 1 0 0.5 0.5 0.5\n"
      "v 0 1 \\\n  0\n"
      "v 5 5 5\n"
      "vt 0 0\nvn 0 0 1\nusemtl red\ns off\n"
      "f 1/1/1 2/1/1 3/1/1\n"
      "f -5/1 -3//1 -2 # a comment after the face\n"
      "l 1 2\np 1\n";
  const std::string quadObj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
  const std::string quadWrl = Wrl(Shape(kSquarePoints, "0 1 2 3 -1\n"));
  // A binary PLY of one vertex, up to its faces' data.
  const std::string kPointPly =
      std::string("ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                  "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n") +
      Bytes(0.0f) + Bytes(0.0f) + Bytes(0.0f);
  Case cases[] = {
      {"ASCII STL: several solids, CRLF, keywords in any case, -0 welded to 0", "part.dat",
       "solid first part\r\n facet normal 0 0 1\r\n  outer loop\r\n   vertex 0 0 0\r\n   vertex 1 0 0\r\n"
       "   vertex 1 1 0\r\n  endloop\r\n endfacet\r\n FACET NORMAL 0 0 1\r\n  OUTER LOOP\r\n   VERTEX -0 0 0\r\n"
       "   VERTEX 1 1 0\r\n   VERTEX 0 1 -0\r\n  ENDLOOP\r\n ENDFACET\r\nendsolid first part\r\n"
       "solid second\r\nfacet normal 0 0 1 outer loop vertex -0 0 5 vertex 1 0 5 vertex 1 1 5 endloop endfacet\r\n"
       "facet normal 0 0 1 outer loop vertex 0 0 5 vertex 1 1 5 vertex 0 1 5 endloop endfacet\r\nendsolid\r\n",
       "", Wrl(Shape("0 0 0\n1 0 0\n1 1 0\n0 1 -0\n", "0 1 2 -1\n0 2 3 -1\n") +
               Shape("-0 0 5\n1 0 5\n1 1 5\n0 1 5\n", "0 1 2 -1\n0 2 3 -1\n"))},
      {"ASCII STL: a solid of no facets is no block", "empty.stl",
       "solid none\nendsolid none\nsolid square\n" + facet + "vertex 1 1 0\nvertex 0 1 0\nvertex 0 0 0\n" + end + facet +
           "vertex 1 1 0\nvertex 0 0 0\nvertex 1 0 0\n" + end + "endsolid square\n",
       "", Wrl(Shape("1 1 0\n0 1 0\n0 0 0\n1 0 0\n", "0 1 2 -1\n0 2 3 -1\n"))},
      {"binary STL whose header begins with solid", "part.stl", BinaryStl("solid exported", squareFacets), "", kSquare},
      {"binary STL with a count that does not fit its size", "part.stl", BinaryStl("solid exported", squareFacets, 3), "",
       "Input rejected: part.stl byte 80: not a text file, nor a binary STL: a count of 3 triangles would need 234 "
       "bytes, the file has 184"},
      {"binary STL with a corner that is not finite", "part.stl",
       BinaryStl("", {{0, 0, 1, 0, 0, 0, 1, 0, 0, 1, INFINITY, 0}}), "",
       "Input rejected: part.stl byte 124: coordinate inf is not a finite number"},
      {"ASCII STL ending inside a solid", "part.stl", "solid a\n" + facet + "vertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\n" + end,
       "", "Input rejected: part.stl line 8: the file ends inside a solid"},
      {"ASCII STL facet of four corners", "part.stl",
       "solid a\n" + facet + "vertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nvertex 0 1 0\n" + end + "endsolid a\n", "",
       "Input rejected: part.stl line 7: a facet of more than three vertices"},
      {"ASCII STL corner of two coordinates", "part.stl",
       "solid a\n" + facet + "vertex 0 0 0\nvertex 1 0\nvertex 1 1 0\n" + end + "endsolid a\n", "",
       "Input rejected: part.stl line 6: coordinate vertex is not a number"},
      {"OBJ: all corner forms, negative indices, a continued line, passed-over statements", "part.obj", obj, "",
       Wrl(Shape(kSquarePoints + "5 5 5\n", "0 1 2 -1\n0 2 3 -1\n"))},
      {"OBJ: groups are blocks of the vertices they use", "part.obj",
       "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\nf 1 2 3\ng empty\no second\nf 2 5 6\nf 2 6 3\n"
       "g third\nf 4 1 3\n",
       "",
       Wrl(Shape("0 0 0\n1 0 0\n1 1 0\n", "0 1 2 -1\n") + Shape("1 0 0\n1 1 0\n2 0 0\n2 1 0\n", "0 2 3 -1\n0 3 1 -1\n") +
           Shape("0 0 0\n1 1 0\n0 1 0\n", "2 0 1 -1\n"))},
      {"OBJ quad without --triangulate", "part.obj", quadObj, "", "There are non-triangular faces..."},
      {"OBJ quad with --triangulate", "part.obj", quadObj, "--triangulate", quadWrl},
      {"OBJ gzip-compressed", "part.obj.gz", Gzip(obj), "", Wrl(Shape(kSquarePoints + "5 5 5\n", "0 1 2 -1\n0 2 3 -1\n"))},
      {"OBJ vertex 0", "part.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 0 1 2\n", "",
       "Input rejected: part.obj line 4: vertex 0 is not one of the 3 vertices"},
      {"OBJ vertex past the last", "part.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 4\n", "",
       "Input rejected: part.obj line 4: vertex 4 is not one of the 3 vertices"},
      {"OBJ vertex counted back past the first", "part.obj", "v 0 0 0\nv 1 0 0\nf -1 -2 -3\nv 1 1 0\n", "",
       "Input rejected: part.obj line 3: vertex -3 is not one of the 2 vertices defined before it"},
      {"OBJ face of two corners", "part.obj", "v 0 0 0\nv 1 0 0\nf 1 2\n", "",
       "Input rejected: part.obj line 3: a face has fewer than three corners"},
      {"OBJ face whose comment is glued to its second corner", "part.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2# 3\n", "",
       "Input rejected: part.obj line 4: a face has fewer than three corners"},
      {"OBJ vertex of two coordinates", "part.obj", "v 0 0\nv 1 0 0\n", "",
       "Input rejected: part.obj line 1: a point has fewer than three coordinates"},
      {"OBJ corner that is no vertex number", "part.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 x/2 3\n", "",
       "Input rejected: part.obj line 4: corner x/2 does not begin with a vertex number"},
      {"PLY big-endian doubles among other properties, uchar int lists, a camera first", "part.ply",
       PlyBigEndianWithExtras(), "", kSquare},
      {"PLY little-endian int16 coordinates, lists among the values, vertex_index", "part.ply",
       PlyLittleEndianWithLists(), "--triangulate", quadWrl},
      {"PLY ASCII with comments and a quad", "part.ply",
       "ply\nformat ascii 1.0\ncomment by hand\nobj_info none\nelement vertex 4\nproperty float x\nproperty float y\n"
       "property float z\nproperty uchar red\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
       "0 0 0 255\n1 0 0 255\n\n1 1 0 255\n0 1 0 255\n4 0 1 2 3\n",
       "--triangulate", quadWrl},
      {"PLY binary with a long header of CR line ends", "part.ply", PlyWithLongHeader("3"), "", kSquare},
      {"PLY header declaring 2^31 vertices in a few bytes", "part.ply",
       "ply\nformat binary_little_endian 1.0\nelement vertex 2147483648\nproperty float x\nproperty float y\n"
       "property float z\nend_header\n0000",
       "", "Input rejected: part.ply line 3: 2147483648 records of element vertex are more than the file holds"},
      {"PLY binary index past the vertices", "part.ply", kPointPly + "\x03" + Bytes(0) + Bytes(0) + Bytes(5), "",
       std::string("Input rejected: part.ply byte ") + std::to_string(kPointPly.size() + 9) + ": index 5 is not one of the 1 vertices"},
      {"PLY binary cut short", "part.ply", kPointPly + "\x03" + Bytes(0) + Bytes(0), "",
       std::string("Input rejected: part.ply byte ") + std::to_string(kPointPly.size()) + ": the file ends inside record 0 of element face"},
      {"PLY ASCII record of too few values", "part.ply",
       "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\nend_header\n"
       "0.5 0.5 0.5\n1.5 0.5\n",
       "", "Input rejected: part.ply line 9: a record of element vertex holds fewer values than its properties"},
      {"OFF as OpenSCAD writes it, comments, colours after faces", "part.off",
       "OFF 4 2 0\n# OpenSCAD\n0 0 0\n1 0 0 # a comment\n\n1 1 0\n0 1 0\n3 0 1 2 0.5 0.5 0.5 1\n3 0 2 3\n", "", kSquare},
      {"COFF with colours, the counts on their own line", "part.off",
       "# COFF\nCOFF\n\n4 1 4\n0 0 0 255 0 0 255\n1 0 0 255 0 0 255\n1 1 0 0 255 0 255\n0 1 0 0 0 255 255\n4 0 1 2 3\n",
       "--triangulate", quadWrl},
      {"NOFF and STOFF", "part.off", "STNOFF\n4 2 0\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n1 1 0 0 0 1 1 1\n0 1 0 0 0 1 0 1\n"
       "3 0 1 2\n3 0 2 3\n", "", kSquare},
      {"OFF of more vertices than the file holds", "part.off", "OFF\n1000000 1 0\n0 0 0\n", "",
       "Input rejected: part.off line 2: 1000000 vertices and 1 faces are more than the rest of the file holds"},
      {"OFF index past the vertices", "part.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n1 1 0\n3 0 1 3\n", "",
       "Input rejected: part.off line 6: index 3 is not one of the 3 vertices"},
      {"OFF face of fewer indices than its count", "part.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n1 1 0\n4 0 1 2\n", "--triangulate",
       "Input rejected: part.off line 6: a face of 4 corners lists fewer"},
      {"OFF ending before its faces", "part.off", "OFF\n3 2 0\n0 0 0\n1 0 0\n1 1 0\n3 0 1 2\n", "",
       "Input rejected: part.off line 6: the file ends after 1 of its 2 faces"},
  };
  ScratchDir s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Conversion got = Convert(s, c.file, c.bytes, c.args);
    if (c.mesh.rfind("#VRML", 0) != 0) {
      EXPECT_EQ(got.status, 1);
      EXPECT_EQ(got.out, kBanner + c.mesh + "\n");
      EXPECT_FALSE(got.deck || got.nas);
      continue;
    }
    const Conversion want = Convert(s, "mesh.wrl", c.mesh, c.args);
    ASSERT_EQ(want.status, 0) << want.out;
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.deck, want.deck);
    EXPECT_EQ(got.nas, want.nas);
  }
}

// An element of no values takes no bytes, however many records it declares:
// read without a table of its records (10^13 of them took 3.3 GB and 1.8 s).
TEST(MeshFormats, PlyElementOfNoValuesCostsNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
  GTEST_SKIP() << "needs a limit on the address space";
#else
  ScratchDir s;
  s.Write("part.ply", PlyWithLongHeader("10000000000000"));
  s.Write("mesh.wrl", kSquare);
  const ProgramRun want = RunProgram(OSTREL_PATH, {"--no-wait", "-i", "mesh.wrl", "-o", "out"}, "", s.dir());
  ASSERT_EQ(want.status, 0) << want.out;
  const std::string nas = MaskStamps(ReadFile(s.Path("out.nas")).value_or(""));
  const ProgramRun got = RunProgram("/usr/bin/prlimit", {"--as=1073741824", OSTREL_PATH, "--no-wait", "-i", "part.ply", "-o", "out"},
                                    "", s.dir());
  EXPECT_EQ(got.status, 0) << got.out;
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(MaskStamps(ReadFile(s.Path("out.nas")).value_or("")), nas);
#endif
}

// The normals of an STL are not used, but where most point against their
// facets' corners, the triangles are probably listed clockwise: a warning
// line says so. Zero normals (written by many exporters) count for neither.
TEST(MeshFormats, StlNormalsAgainstTheCornersGiveAWarning) {
  const std::array<float, 12> up = {0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 0}, down = {0, 0, -1, 0, 0, 0, 1, 0, 0, 1, 1, 0},
                              none = {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0};
  struct Facets {
    std::vector<std::array<float, 12>> facets;
    bool warned;
  } cases[] = {{{up, up, up}, false}, {{down, down, up}, true}, {{down, up, none}, false}, {{down, none, none}, false}};
  ScratchDir s;
  for (const Facets& c : cases) {
    const Conversion got = Convert(s, "part.stl", BinaryStl("", c.facets));
    EXPECT_EQ(got.status, 0);
    const std::string warning = std::string("Warning: the normals of ") + std::to_string(std::count(c.facets.begin(), c.facets.end(), down)) +
                                " of the " + std::to_string(c.facets.size()) +
                                " facets of part.stl point against their corners' order: its triangles are probably listed "
                                "clockwise\n";
    EXPECT_EQ(got.out.compare(kBanner.size(), warning.size(), warning) == 0, c.warned) << got.out;
  }
}

// A gzip stream is refused where it inflates beyond 128 times its size (and
// 1 MiB), which no mesh file needs (the most regular of them, a flat grid as
// an ASCII STL of numbers in exponent form, compresses 53 times), once
// inflating passes the bound, whatever size its trailer tells. A 1.9 MB file
// of 2 GB took 4.7 s and 2 GB of memory before.
TEST(MeshFormats, GzipBeyondWhatAMeshNeedsIsRefused) {
  ScratchDir s;
  const std::string bomb = Gzip("v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n" + std::string(20 << 20, '\n'));
  std::string lying = bomb;
  lying.replace(lying.size() - 4, 4, std::string(4, '\0'));  // a size of 0 in its trailer
  for (const std::string& gzip : {bomb, lying}) {
    const Conversion got = Convert(s, "part.obj.gz", gzip);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, kBanner + "Input rejected: part.obj.gz: its gzip data inflates to more than 128 times the file's size, "
                                 "which no mesh file does\n");
    EXPECT_FALSE(got.deck || got.nas);
  }
  std::string plate = "solid plate\n";
  for (int j = 0; j < 100; ++j)
    for (int i = 0; i < 100; ++i)
      plate += "facet normal 0 0 1\n outer loop\n  vertex " + std::to_string(i) + " " + std::to_string(j) +
               " 0\n  vertex " + std::to_string(i + 1) + " " + std::to_string(j) + " 0\n  vertex " +
               std::to_string(i + 1) + " " + std::to_string(j + 1) + " 0\n endloop\nendfacet\n";
  plate += "endsolid plate\n";
  const Conversion regular = Convert(s, "plate.stl.gz", Gzip(plate));
  EXPECT_EQ(regular.status, 0) << regular.out;
}

// One mesh in every format: a rough grid of quads with holes in it, its
// vertices listed in an order of their own, its coordinates exact in floats.
// VRML, OBJ, PLY (ASCII, and binary in either byte order) and OFF give
// byte-identical outputs; STL, whose corners are welded and numbered by first
// appearance, gives those of the VRML of the same mesh so renumbered. The
// files are large enough to be read in parallel parts; on one core the
// outputs are the same.
TEST(MeshFormats, OneMeshInEveryFormatGivesOneResult) {
  const int n = 260;
  std::vector<std::array<double, 3>> points;
  std::vector<int32_t> order((n + 1) * (n + 1));  // the place of grid point k in the file
  for (int k = 0; k < (n + 1) * (n + 1); ++k) order[k] = static_cast<int32_t>((static_cast<int64_t>(k) * 7919) % ((n + 1) * (n + 1)));
  points.resize(order.size());
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      points[order[j * (n + 1) + i]] = {i * 0.5, j * 0.25, ((i * 7 + j * 3) % 5) / 16.0 - 0.125};
  std::vector<std::array<int32_t, 4>> quads;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if ((i * 31 + j * 17) % 23 != 0)
        quads.push_back({order[j * (n + 1) + i], order[j * (n + 1) + i + 1], order[(j + 1) * (n + 1) + i + 1],
                         order[(j + 1) * (n + 1) + i]});
  auto number = [](double v) {
    char text[32];
    snprintf(text, sizeof text, "%.17g", v);
    return std::string(text);
  };
  auto pointText = [&](const std::array<double, 3>& p) { return number(p[0]) + " " + number(p[1]) + " " + number(p[2]); };
  std::string wrlPoints, wrlFaces, obj = "# grid\n", off = "OFF\n" + std::to_string(points.size()) + " " +
                                                           std::to_string(quads.size()) + " 0\n",
                                       plyAscii;
  for (const auto& p : points) {
    wrlPoints += pointText(p) + ",\n";
    obj += "v " + pointText(p) + "\n";
    off += pointText(p) + "\n";
    plyAscii += pointText(p) + "\n";
  }
  for (const auto& q : quads) {
    wrlFaces += std::to_string(q[0]) + " " + std::to_string(q[1]) + " " + std::to_string(q[2]) + " " + std::to_string(q[3]) + " -1\n";
    obj += "f " + std::to_string(q[0] + 1) + "/1 " + std::to_string(q[1] + 1) + "/1 " + std::to_string(q[2] + 1) + "/1 " +
           std::to_string(q[3] + 1) + "/1\n";
    off += "4 " + std::to_string(q[0]) + " " + std::to_string(q[1]) + " " + std::to_string(q[2]) + " " + std::to_string(q[3]) + "\n";
    plyAscii += "4 " + std::to_string(q[0]) + " " + std::to_string(q[1]) + " " + std::to_string(q[2]) + " " + std::to_string(q[3]) + "\n";
  }
  auto plyHeader = [&](const char* format, const char* type) {
    return std::string("ply\nformat ") + format + " 1.0\nelement vertex " + std::to_string(points.size()) + "\nproperty " + type +
           " x\nproperty " + type + " y\nproperty " + type + " z\nelement face " + std::to_string(quads.size()) +
           "\nproperty list uchar int vertex_indices\nend_header\n";
  };
  auto plyBinary = [&](bool big) {
    std::string ply = plyHeader(big ? "binary_big_endian" : "binary_little_endian", big ? "float" : "double");
    for (const auto& p : points)
      for (double v : p) ply += big ? Bytes(static_cast<float>(v), true) : Bytes(v);
    for (const auto& q : quads) {
      ply += '\x04';
      for (int32_t v : q) ply += Bytes(v, big);
    }
    return ply;
  };
  // STL: the triangles of the quads' fans, their corners written out.
  std::string stlAscii = "solid grid\n";
  std::vector<std::array<float, 12>> facets;
  std::vector<int32_t> renumbered(points.size(), -1);
  std::string firstPoints, firstFaces;
  int32_t nodes = 0;
  for (const auto& q : quads)
    for (int k = 1; k < 3; ++k) {
      const int32_t corners[3] = {q[0], q[k], q[k + 1]};
      std::array<float, 12> facet{0, 0, 0};
      stlAscii += "facet normal 0 0 0\nouter loop\n";
      for (int c = 0; c < 3; ++c) {
        const auto& p = points[corners[c]];
        stlAscii += "vertex " + pointText(p) + "\n";
        for (int i = 0; i < 3; ++i) facet[3 + 3 * c + i] = static_cast<float>(p[i]);
        if (renumbered[corners[c]] < 0) {
          renumbered[corners[c]] = nodes++;
          firstPoints += pointText(p) + "\n";
        }
        firstFaces += std::to_string(renumbered[corners[c]]) + " ";
      }
      firstFaces += "-1\n";
      stlAscii += "endloop\nendfacet\n";
      facets.push_back(facet);
    }
  stlAscii += "endsolid grid\n";

  ScratchDir s;
  const Conversion vrml = Convert(s, "grid.wrl", Wrl(Shape(wrlPoints, wrlFaces)), "--triangulate");
  ASSERT_EQ(vrml.status, 0) << vrml.out;
  const Conversion welded = Convert(s, "welded.wrl", Wrl(Shape(firstPoints, firstFaces)));
  ASSERT_EQ(welded.status, 0) << welded.out;
  ASSERT_NE(vrml.nas, welded.nas);  // the numbering differs indeed
  struct Form {
    const char* name;
    std::string bytes;
    const Conversion& want;
  } forms[] = {
      {"grid.obj", obj, vrml},
      {"grid.ply", plyHeader("ascii", "double") + plyAscii, vrml},
      {"grid.le.ply", plyBinary(false), vrml},
      {"grid.be.ply", plyBinary(true), vrml},
      {"grid.off", off, vrml},
      {"grid.stl", stlAscii, welded},
      {"grid.binary.stl", BinaryStl("solid grid", facets), welded},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    ASSERT_GT(f.bytes.size(), size_t{1} << 20);
    const Conversion got = Convert(s, f.name, f.bytes, "--triangulate");
    EXPECT_EQ(got.status, 0) << got.out;
    EXPECT_EQ(got.out, f.want.out);
    EXPECT_TRUE(got.deck == f.want.deck);
    EXPECT_TRUE(got.nas == f.want.nas);
#ifndef _WIN32
    s.Write(f.name, f.bytes);
    ProgramRun one = RunProgram("/usr/bin/taskset", {"-c", "0", OSTREL_PATH, "--no-wait", "--triangulate", "-i", f.name, "-o", "one"}, "", s.dir());
    EXPECT_EQ(one.status, 0);
    EXPECT_TRUE(MaskStamps(ReadFile(s.Path("one.nas")).value_or("")) == f.want.nas);
    EXPECT_TRUE(MaskStamps(ReadFile(s.Path("one.dovrek")).value_or("")) == f.want.deck);
#endif
  }
}

// A binary STL of more triangles than the tables hold, as a sparse file of
// 18 GB: refused at its count, with nothing read but its header.
TEST(MeshFormats, BinaryStlBeyondTheTrianglesLimitIsRefusedAtItsCount) {
#ifdef _WIN32
  GTEST_SKIP() << "a sparse file by truncate";
#else
  ScratchDir s;
  const uint32_t count = 357913942;
  s.Write("huge.stl", std::string(80, ' ') + Bytes(count));
  ASSERT_EQ(truncate(s.Path("huge.stl").c_str(), 84 + 50 * static_cast<off_t>(count)), 0);
  ProgramRun run = RunProgram(OSTREL_PATH, {"--no-wait", "-i", "huge.stl"}, "", s.dir());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kBanner + "Input rejected: huge.stl byte 80: more than 357913941 triangles\n");
#endif
}

}  // namespace
