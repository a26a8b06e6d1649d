// The stages of ReadVrml (reader.cpp), in the order it runs them:
//   input.cpp       the input's text: the file mapped, or a gzip file
//                   decompressed into one buffer;
//   scene.cpp       the VRML 2.0 grammar (and X3D's classic encoding) walked
//                   once, serially: each Shape whose geometry is an
//                   IndexedFaceSet becomes a block, each point or index array
//                   is noted as a range of the text, not yet read;
//   arrays.cpp      the arrays cut into slices and read in parallel: counted
//                   first, so that the tables are allocated once at their
//                   final sizes, then converted into them;
//   triangulate.cpp polygons split into triangles.
// Every problem with the input is refused with RejectAt, naming the line of
// the text where it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- The input's text (input.cpp) -------------------------------------------
struct InputText {
  const char* begin = nullptr;
  const char* end = nullptr;
  void* mapped = nullptr;  // the mapping of the file, or null
  size_t mappedBytes = 0;
  char* buffer = nullptr;  // the decompressed text of a gzip file, or null
};

// Opens the input file: false when it cannot be opened. A text that a run
// ended early left open is given back first. A gzip file (first
// bytes 1F 8B) is decompressed; `damage` then tells what is wrong with its
// data, if anything.
bool OpenInputText(const char* path, InputText* text, std::string* damage);

// Gives the text's memory back: called as soon as the arrays are read, so that
// the mapped file does not stay resident for the later stages.
void CloseInputText(InputText* text);

// ---- Limits of the tables, for every input format ----------------------------
const int64_t kMaxPoints = INT32_MAX;
// Every count derived from the triangles (sides, edges, edge ends at nodes,
// boundary entries) stays within 32 bits below this.
const int64_t kMaxTriangles = INT32_MAX / 6;

// ---- Refusals (reader.cpp) --------------------------------------------------
// Refuses the input with "Input rejected: NAME line N: WHAT", N being the line
// of `at` in the text, and ends the run.
[[noreturn]] void RejectAt(const char* at, const std::string& what);
// The same for a text that ends too early: the line of its last character.
[[noreturn]] void RejectAtEnd(const std::string& what);
// A piece of the input as a message quotes it: at most 32 characters, '?'
// for any that cannot be shown.
std::string Quoted(std::string_view text);
// The line on which `at` stands, counted from 1.
int64_t LineOf(const char* at);

// ---- The scene (scene.cpp) --------------------------------------------------
// White space of the grammar: blanks, tabs, line ends and commas.
inline bool IsBlank(char c) {
  return c == ' ' || c == ',' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f';
}

// An array value as it stands in the text: the numbers between its brackets.
struct ArrayText {
  const char* begin;  // first character after "["
  const char* end;    // its "]" (or the end of an unbracketed single value)
  bool comments;      // holds a "#": comments to skip
  bool points;        // a point array (else an index array)
};

struct FaceSet {
  int32_t points = -1;   // the point array of its coord, or -1
  int32_t indices = -1;  // its coordIndex array, or -1
  bool convex = true;
};

// An affine map of points: p' = m[.][0..2] p + m[.][3].
struct Placement {
  double m[3][4];
};

struct Scene {
  std::vector<ArrayText> arrays;
  std::vector<FaceSet> faceSets;
  std::vector<int32_t> blocks;  // the face set of each block, in the order of the Shapes
  // With `transforms`: where the Transform nodes around each block's Shape
  // place its points, one per block; else empty.
  std::vector<Placement> placements;
  std::vector<const char*> placedAt;  // the Shape of each placement, for refusals
};

// Walks the whole text; refuses input that does not follow the grammar.
// With `transforms`, the fields of Transform nodes are read as well and
// every block gets its placement.
void ReadScene(const char* begin, const char* end, bool transforms, Scene* scene);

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
