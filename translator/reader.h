// The stages of ReadVrml (reader.cpp), in the order it runs them:
//   input.cpp       the input's text: the file mapped, or a gzip file
//                   decompressed into one buffer; and which reader it goes to,
//                   by its content;
//   scene.cpp       the VRML 2.0 grammar (and X3D's classic encoding, and
//                   VRML 1.0) walked once, serially, with the files it
//                   inlines: each shape whose geometry is a mesh becomes a
//                   block, each point or index array is noted as a range of
//                   the text, not yet read;
//   arrays.cpp      the arrays cut into slices and read in parallel: counted
//                   first, so that the tables are allocated once at their
//                   final sizes, then converted into them;
//   triangulate.cpp polygons split into triangles.
// Files of the other mesh formats (STL, OBJ, PLY, OFF) go to their own
// readers instead of the scene and the arrays (formats.h).
// Every problem with the input is refused with RejectAt, naming the line of
// the text where it stands (or, in binary data, its byte offset).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fileio/fileio.h"
#include "translator/os.h"
#include "translator/parallel.h"

// ---- The input's text (input.cpp) -------------------------------------------
struct InputText {
  const char* begin = nullptr;
  const char* end = nullptr;
  void* mapped = nullptr;  // the mapping of the file, or null
  size_t mappedBytes = 0;
  char* buffer = nullptr;  // the decompressed text of a gzip file, or null
  fileio::InputFile file = {-1, 0};  // the file, open while it is mapped
  FileStamp stamp;                   // its stamp when it was opened
  bool changed = false;              // it changed while it was mapped
};

// Opens the input file: false when it cannot be opened (missing, unreadable,
// or not a regular file). A text that a run ended early left open is given
// back first. A gzip file (first bytes 1F 8B) is decompressed; `damage` then
// tells what is wrong with its data, if anything. A gzip file that inflates
// to more than kMaxInflation times its size (and 1 MiB) is refused: no mesh
// file compresses that well, and its text would take memory out of all
// proportion to the file.
bool OpenInputText(const char* path, InputText* text, std::string* damage);
const int kMaxInflation = 128;

// Whether the file was cut, grown or written to since it was opened, while
// its text was read from the mapping (a read past a cut end gives zeros).
bool InputChanged(InputText* text);

// Gives the text's memory back: called as soon as the arrays are read, so that
// the mapped file does not stay resident for the later stages.
void CloseInputText(InputText* text);

// Gives back the mapping of a text that a run ended early left open; its
// table, if it has one, went with the run's others.
void AbandonInputText(InputText* text);

// As OpenInputText, but the file is read into a table, not mapped: for the
// files an input inlines, whose texts stay while the input's is mapped (and
// guarded: one mapping at a time). False also when the file cannot be read
// whole.
bool ReadInputText(const char* path, InputText* text, std::string* damage);

// The formats read, told by the text's content whatever the file's name.
enum class InputFormat { kVrml, kBinaryStl, kAsciiStl, kObj, kPly, kOff };
InputFormat FormatOf(const char* begin, const char* end);

#ifdef OSTREL_RUN_HOOKS
// Called once the input is mapped and its stamp taken (the failure tests cut
// the file there).
extern void (*InputMappedHook)(const char* path);
#endif

// ---- Limits of the tables, for every input format ----------------------------
const int64_t kMaxPoints = INT32_MAX;
// Every count derived from the triangles (sides, edges, edge ends at nodes,
// boundary entries) stays within 32 bits below this.
const int64_t kMaxTriangles = INT32_MAX / 6;

// ---- Refusals and warnings (reader.cpp) -------------------------------------
// Refuses the input with "Input rejected: NAME line N: WHAT", NAME being the
// file whose text holds `at` (the input, or a file it inlines) and N the line
// of `at` in it (with placesInBytes "NAME byte N: WHAT", N its offset), and
// ends the run. An input that changed while it was read is refused as
// "Input rejected: NAME changed while it was read" instead.
[[noreturn]] void RejectAt(const char* at, const std::string& what);
extern bool placesInBytes;  // set by the readers of binary data
// "Input rejected: NAME: WHAT", for what has no place in the text; NAME is
// the input's, or the one given (a file the input inlines).
[[noreturn]] void RejectInput(const std::string& what);
[[noreturn]] void RejectInput(const char* name, const std::string& what);
// The same for a text that ends too early: the line of its last character;
// `end` is the end of the text (the input's, or an inlined file's).
[[noreturn]] void RejectAtEnd(const std::string& what);
[[noreturn]] void RejectAtEnd(const char* end, const std::string& what);

// Whether `a` stands before `b` in the texts of the run: in the same text
// before it, or in a text read earlier (the input first, then the files it
// inlines in the order they are met), whatever their places in memory.
bool EarlierInTheTexts(const char* a, const char* b);

// A problem with the input found by one of several parts of work: the
// earliest in the texts is the one refused.
struct Problem {
  const char* at = nullptr;  // null: no problem
  std::string what;
  bool nonTriangular = false;  // a face of more than three corners, not to be split
  void Keep(const Problem& other) {
    if (other.at && (!at || EarlierInTheTexts(other.at, at))) *this = other;
  }
};
// Refuses the problem: "There are non-triangular faces...", or RejectAt.
[[noreturn]] void Refuse(const Problem& p);

// Runs work(item, problem) for items [0, n), on every worker when
// `parallel`; the first problem in the text. The workers take the items one
// at a time in order, so that one given slow items holds up no other.
template <class Work>
Problem EachItem(size_t n, bool parallel, Work work) {
  int parts = parallel ? WorkerCount() : 1;
  std::vector<Problem> problems(static_cast<size_t>(parts));
  std::atomic<size_t> next{0};
  ParallelParts(static_cast<size_t>(parts), parts, [&](size_t, size_t, int part) {
    for (size_t i = next++; i < n; i = next++) work(i, problems[static_cast<size_t>(part)]);
  });
  Problem first;
  for (const Problem& p : problems) first.Keep(p);
  return first;
}
// The first place in [begin, end) that find(from, to) gives for a part of
// it (null: none there), the parts searched in parallel where the range is
// long: a search that runs to the end of a large text, the first touch of a
// mapped file's pages included, takes as many cores as there are.
template <class Find>
const char* FirstInParts(const char* begin, const char* end, Find find) {
  const size_t size = static_cast<size_t>(end - begin);
  const int parts = PartsFor(size, size_t{1} << 22);
  std::vector<const char*> found(static_cast<size_t>(parts), nullptr);
  ParallelParts(size, parts, [&](size_t from, size_t to, int part) {
    found[static_cast<size_t>(part)] = find(begin + from, begin + to);
  });
  for (const char* at : found)
    if (at) return at;
  return nullptr;
}
// The first NUL byte of [begin, end), or null.
inline const char* FirstNul(const char* begin, const char* end) {
  return FirstInParts(begin, end, [](const char* from, const char* to) {
    return static_cast<const char*>(memchr(from, '\0', static_cast<size_t>(to - from)));
  });
}

// A piece of the input as a message quotes it: at most 32 characters, '?'
// for any that cannot be shown.
std::string Quoted(std::string_view text);
// The line on which `at` stands, counted from 1 (a CR alone ends a line too).
int64_t LineOf(const char* at);
// "NAME line N" for `at`, as the messages name a place.
std::string PlaceOf(const char* at);

// ---- The texts of the scene (reader.cpp) ------------------------------------
// The grammar a text follows, from its first line.
enum class Grammar { Vrml1, Vrml2 };

// An inlined file, opened and checked as the input is (gzip, NUL bytes, a
// byte order mark), which must begin with a VRML or X3D header.
struct SceneText {
  const char* begin;
  const char* end;
  Grammar grammar;
  std::string path;      // as it was opened, for messages
  std::string identity;  // the same for every path that reaches the file
};
// What every path to a file has in common (its canonical path), or an empty
// text when there is no such file.
std::string FileIdentity(const std::string& path);
// False, saying why in `why`, when the file cannot be opened or is not VRML.
// The text stays until the arrays are read.
bool OpenInlinedText(const std::string& path, SceneText* text, std::string* why);

// ---- The scene (scene.cpp) --------------------------------------------------
// White space of the grammar: blanks, tabs, line ends and commas.
inline bool IsBlank(char c) {
  return c == ' ' || c == ',' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f';
}

// How the numbers of an array are read.
enum class ArrayKind : uint8_t {
  Points,       // x y z, x y z, ...
  Polygons,     // faces ended by -1 (IndexedFaceSet)
  Triangles,    // three indices a triangle (IndexedTriangleSet)
  Fans,         // fans ended by -1 (IndexedTriangleFanSet)
  Strips,       // strips ended by -1 (IndexedTriangleStripSet)
  FanCounts,    // the points of each fan, which follow one another (TriangleFanSet)
  StripCounts,  // the same for strips (TriangleStripSet)
};

// An array value as it stands in the text: the numbers between its brackets.
struct ArrayText {
  const char* begin;  // first character after "["
  const char* end;    // its "]" (or the end of an unbracketed single value)
  bool comments;      // holds a "#": comments to skip
  ArrayKind kind;
};

// The geometry nodes read as meshes.
enum class Geometry : uint8_t {
  IndexedFaceSet,
  IndexedTriangleSet,
  IndexedTriangleFanSet,
  IndexedTriangleStripSet,
  TriangleSet,  // no index array: every three points a triangle
  TriangleFanSet,
  TriangleStripSet,
};
const char* GeometryName(Geometry g);

struct FaceSet {
  Geometry geometry = Geometry::IndexedFaceSet;
  int32_t points = -1;   // the point array of its coord, or -1 (VRML 1.0: the block's own)
  int32_t indices = -1;  // its index or count array, or -1
  bool convex = true;
  bool ccw = true;  // FALSE: the corners go clockwise, and every triangle is turned
};

// An affine map of points: p' = m[.][0..2] p + m[.][3].
struct Placement {
  double m[3][4];
};

struct SceneBlock {
  int32_t faceSet;
  int32_t points;       // its point array, or -1
  bool ownPoints;       // the first block of these points (a VRML 1.0 face set's, its points)
  const char* at;       // its Shape (VRML 1.0: its face set), for refusals
  const char* usedAt;   // the USE or Inline that placed it, or `at`
};

struct Scene {
  std::vector<ArrayText> arrays;
  std::vector<FaceSet> faceSets;
  // One per Shape as a browser draws the scene with `transforms` (every
  // instance, a Switch's choice, an LOD's first level), else one per Shape
  // written, in the order the Shapes stand in the file.
  std::vector<SceneBlock> blocks;
  // With `transforms`: where the Transform nodes around each block place
  // its points, one per block; else empty.
  std::vector<Placement> placements;
  int64_t instancesLeftOut = 0;  // without `transforms`: the instances not read
  // The geometry of the Shapes that is not read as a mesh, by node type in
  // the order each first stands.
  std::vector<std::pair<std::string_view, int64_t>> otherGeometry;
};

// Walks the text and the files it inlines; refuses input that does not
// follow the grammar, or whose USEs would expand the scene more than
// kMaxExpansion times. With `transforms`, the fields of Transform nodes are
// read as well and every block gets its placement.
void ReadScene(const SceneText& input, bool transforms, Scene* scene);

// The most a scene's USEs and Inlines may multiply its nodes, points and
// triangles: more is refused, not expanded.
const int64_t kMaxExpansion = 100;

// ---- Arrays (arrays.cpp) ----------------------------------------------------
// Counts the numbers of every array and the faces of every index array (each
// at least three corners, exactly three unless `polygons`), then fills x
// (each block's points placed by its placement, where the scene has them),
// node and iflag. Sets nnode and ntri.
void ReadArrays(const Scene& scene, bool polygons);

// ---- Polygons (triangulate.cpp) ---------------------------------------------
// Splits the polygon of `n` nodes (numbers from 1 into x) into n - 2
// triangles, written to `out`: by ear clipping in the plane that fits the
// polygon best, so that a concave polygon gives triangles inside it.
// `scratch` is the caller's, reused from polygon to polygon.
struct EarScratch {
  std::vector<double> u, v;  // the corners in that plane
  std::vector<size_t> prev, next;
};
void ClipEars(const int32_t* corners, size_t n, int32_t (*out)[3], EarScratch& scratch);

// The triangles of a polygon of n >= 3 nodes as a fan: (c0, c1, c2),
// (c0, c2, c3), ..., (c0, cn-2, cn-1).
inline void Fan(const int32_t* corners, size_t n, int32_t (*out)[3]) {
  for (size_t k = 1; k + 1 < n; ++k, ++out) {
    (*out)[0] = corners[0];
    (*out)[1] = corners[k];
    (*out)[2] = corners[k + 1];
  }
}
