// The readers of the mesh formats besides VRML, one source each, which
// ReadVrml hands the input's text to (reader.cpp; which one, input.cpp
// tells by the content):
//   stl.cpp  STL, binary and ASCII: each solid a block, the corners of its
//            facets welded into nodes where their coordinates are equal,
//            numbered by first appearance;
//   obj.cpp  Wavefront OBJ: one block whose nodes are all the vertices, or,
//            with `o`/`g` lines, one block per group whose nodes are the
//            vertices its faces use;
//   ply.cpp  PLY, ASCII and binary of either byte order: one block;
//   off.cpp  OFF and its variants: one block.
// Each fills x, node, iflag, nnode and ntri as the VRML reader does (faces of
// more than three corners split as fans with `polygons`, otherwise "There
// are non-triangular faces..."), and refuses what it cannot read with
// RejectAt, before anything is written. The text readers cut their text at
// line ends into parts that are read in parallel, counted first, so that the
// tables are allocated once at their final sizes, then converted into them;
// the work is linear in the input (with a logarithm where a group's nodes are
// sorted), and no count is believed before the bytes that must hold it are
// there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "translator/numbers.h"
#include "translator/reader.h"

// Reads a file of one of the formats above (not kVrml) into the mesh tables.
void ReadMeshFile(InputFormat format, const char* begin, const char* end, bool polygons);

void ReadStl(const char* begin, const char* end, bool binary);  // stl.cpp
void ReadObj(const char* begin, const char* end, bool polygons);  // obj.cpp
void ReadPly(const char* begin, const char* end, bool polygons);  // ply.cpp
void ReadOff(const char* begin, const char* end, bool polygons);  // off.cpp

// ---- What the readers share (formats.cpp) ------------------------------------

// Allocates node, iflag and x for this many triangles and points, in the
// order and with the reports of the VRML reader; a count beyond the limits of
// reader.h is refused at `at`. Sets ntri and nnode.
void AllocateMeshTables(int64_t points, int64_t triangles, const char* at);
// The same in two steps, for a reader that knows its points only later.
void AllocateTriangles(int64_t triangles, const char* at);  // node and iflag
void AllocatePoints(int64_t points, const char* at);        // x

// Keeps the refusal of a face of this many corners, if it is refused: fewer
// than three corners, or more without `polygons` (nonTriangular); true then.
inline bool CornersRefused(int64_t corners, bool polygons, const char* at, Problem& problem) {
  if (corners < 3) problem.Keep({at, "a face has fewer than three corners"});
  else if (corners > 3 && !polygons) problem.Keep({at, "", true});
  else return false;
  return true;
}

// ---- Lines of text -------------------------------------------------------------

// The character that ends the text's lines: "\n" (a "\r" before it is a
// blank), or "\r" in a text without any "\n".
char LineEndOf(const char* begin, const char* end);

// Blanks within a line.
inline bool IsLineBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

inline const char* SkipLineBlanks(const char* p, const char* end, char eol) {
  while (p < end && *p != eol && IsLineBlank(*p)) ++p;
  return p;
}

// The end of the line at p: its line end character, or the end of the text.
inline const char* EndOfLine(const char* p, const char* end, char eol) {
  const void* at = p < end ? memchr(p, eol, static_cast<size_t>(end - p)) : nullptr;
  return at ? static_cast<const char*>(at) : end;
}

// Where a part of the text begins: right after a line end, about every
// kPartBytes; `continues` tells a line end that does not end a statement
// (none but where it says). The first entry is `begin`, the last `end`.
std::vector<const char*> CutAtLineEnds(const char* begin, const char* end, char eol,
                                       bool (*continues)(const char* lineEnd, const char* begin, const char* end) = nullptr);
const ptrdiff_t kPartBytes = 256 * 1024;
// Texts of fewer bytes are read on one thread.
const ptrdiff_t kParallelTextBytes = 1 << 20;

// Records of the formats that put one on each line (OFF, ASCII PLY): the
// lines that hold anything but blanks (and "#" comments, where comments run
// to the line end), counted part by part.
struct RecordLines {
  char eol;
  bool comments;
  std::vector<const char*> parts;   // parts.size() - 1 parts
  std::vector<int64_t> firstRecord;  // of each part, and the total at the end
};
RecordLines CountRecordLines(const char* begin, const char* end, bool comments);

// Calls record(index, line, lineEnd) for the records of part `part` whose
// index is in [from, to); `lineEnd` is where a comment begins or the line
// ends. Stops early when it returns false.
template <class PerRecord>
void EachRecordLine(const RecordLines& lines, size_t part, int64_t from, int64_t to, PerRecord record) {
  int64_t index = lines.firstRecord[part];
  if (index >= to || lines.firstRecord[part + 1] <= from) return;
  const char* end = lines.parts[part + 1];
  for (const char* p = lines.parts[part]; p < end && index < to;) {
    const char* lineEnd = EndOfLine(p, end, lines.eol);
    const char* content = SkipLineBlanks(p, lineEnd, lines.eol);
    const char* stop = lineEnd;
    if (lines.comments && content < lineEnd)
      if (const void* hash = memchr(content, '#', static_cast<size_t>(lineEnd - content))) stop = static_cast<const char*>(hash);
    if (content < stop) {
      if (index >= from && !record(index, content, stop)) return;
      ++index;
    }
    p = lineEnd + (lineEnd < end);
  }
}

// The text of the token at p, for a message.
std::string TokenText(const char* p, const char* end);

// Reads the coordinate at p (and moves past it) into *value; false, with
// the problem kept, where it is not a finite number.
inline bool ReadCoordinate(const char*& p, const char* end, double* value, Problem& problem) {
  const char* token = p;
  const Number n = ParseCoordinate(p, end, value);
  if (n == Number::Ok) return true;
  problem.Keep({token, std::string("coordinate ") + TokenText(token, end) +
                           (n == Number::NotANumber ? " is not a number" : " is not a finite number")});
  return false;
}
