// OFF, as Geomview defined it and OpenSCAD, ADMesh, meshio and CGAL write
// it: a keyword line ([ST][C][N]OFF; the letters announce texture
// coordinates, colours and normals after each vertex's x y z), the numbers
// of vertices, faces and edges (on the keyword's line itself, as OpenSCAD
// writes them, or on the next), one vertex a line, then one face a line: its
// number of corners and their vertex indices from 0, perhaps followed by a
// colour. "#" begins a comment anywhere; blank lines are passed over. What
// follows the values a line needs is ignored. One block; the vertices are
// its nodes in file order.
#include <string>
#include <vector>

#include "translator/formats.h"
#include "translator/numbers.h"
#include "translator/ostrel.h"
#include "translator/parallel.h"
#include "translator/reader.h"

namespace {

// The first character at or after p, on this line or the next ones, that is
// neither blank nor in a comment; or end.
const char* NextContent(const char* p, const char* end, char eol) {
  while (p < end) {
    const char* c = SkipLineBlanks(p, end, eol);
    if (c < end && *c != eol && *c != '#') return c;
    p = EndOfLine(c, end, eol);
    p += p < end;
  }
  return end;
}

// The vertex record at `line`: x y z into `out`.
bool ReadVertex(const char* line, const char* stop, const char* end, char eol, double* out, Problem& problem) {
  const char* p = line;
  for (int k = 0; k < 3; ++k) {
    p = SkipLineBlanks(p, stop, eol);
    if (p == stop) {
      problem.Keep({line, "a point has fewer than three coordinates"});
      return false;
    }
    if (!ReadCoordinate(p, end, &out[k], problem)) return false;
  }
  return true;
}

// The number of corners that begins the face record at `line`, once it is
// seen that the line can hold them.
bool ReadCornerCount(const char* line, const char* stop, const char* end, int64_t* corners, Problem& problem) {
  const char* p = line;
  if (!ParseIndex(p, end, corners) || *corners < 0) {
    problem.Keep({line, std::string("the number of corners ") + TokenText(line, end) + " of a face is not a count"});
    return false;
  }
  if (stop - p < 2 * *corners) {
    problem.Keep({line, std::string("a face of ") + std::to_string(*corners) + " corners lists fewer"});
    return false;
  }
  return true;
}

}  // namespace

void ReadOff(const char* begin, const char* end, bool polygons) {
  const char eol = LineEndOf(begin, end);
  const char* keyword = NextContent(begin, end, eol);
  const char* p = keyword;
  for (const char* prefix : {"ST", "C", "N"})
    if (end - p >= 2 && memcmp(p, prefix, strlen(prefix)) == 0) p += strlen(prefix);
  if (*p == '4' || *p == 'n') RejectAt(keyword, "OFF files of other than three dimensions (4OFF, nOFF) are not read");
  p += 3;  // "OFF", as FormatOf saw
  const char* lineEnd = EndOfLine(p, end, eol);
  const char* counts = SkipLineBlanks(p, lineEnd, eol);
  if (end - counts >= 6 && memcmp(counts, "BINARY", 6) == 0) RejectAt(counts, "binary OFF files are not read");
  if (counts == lineEnd || *counts == '#') counts = NextContent(lineEnd, end, eol);
  if (counts == end) RejectAtEnd("the file ends before the numbers of vertices and faces");
  lineEnd = EndOfLine(counts, end, eol);
  int64_t count[2];
  p = counts;
  for (int64_t& c : count) {
    p = SkipLineBlanks(p, lineEnd, eol);
    const char* token = p;
    if (p == lineEnd || *p == '#') RejectAt(counts, "the numbers of vertices and faces are missing");
    if (!ParseIndex(p, end, &c) || c < 0) RejectAt(token, std::string("the count ") + TokenText(token, end) + " is not a count");
  }
  const int64_t vertices = count[0], faces = count[1];
  const char* body = lineEnd + (lineEnd < end);
  // A vertex takes at least "0 0 0" and a line end, a face a number and one.
  if (6 * vertices + 2 * faces > end - body + 1)
    RejectAt(counts, std::to_string(vertices) + " vertices and " + std::to_string(faces) +
                         " faces are more than the rest of the file holds");

  const RecordLines lines = CountRecordLines(body, end, true);
  const int64_t records = lines.firstRecord.back();
  if (records < vertices + faces)
    RejectAtEnd(records < vertices ? std::string("the file ends after ") + std::to_string(records) + " of its " +
                                         std::to_string(vertices) + " vertices"
                                   : std::string("the file ends after ") + std::to_string(records - vertices) + " of its " +
                                         std::to_string(faces) + " faces");
  const size_t parts = lines.parts.size() - 1;
  const bool parallel = end - body >= kParallelTextBytes;

  // The triangles of every part's faces; faces checked before any table exists.
  std::vector<int64_t> firstTriangle(parts + 1, 0);
  Problem refused = EachItem(parts, parallel, [&](size_t part, Problem& problem) {
    EachRecordLine(lines, part, vertices, vertices + faces, [&](int64_t, const char* line, const char* stop) {
      int64_t corners;
      if (!ReadCornerCount(line, stop, end, &corners, problem) || CornersRefused(corners, polygons, line, problem))
        return false;
      firstTriangle[part + 1] += corners - 2;
      return true;
    });
  });
  if (refused.at) Refuse(refused);
  for (size_t part = 0; part < parts; ++part) firstTriangle[part + 1] += firstTriangle[part];
  AllocateMeshTables(vertices, firstTriangle[parts], counts);

  refused = EachItem(parts, parallel, [&](size_t part, Problem& problem) {
    thread_local std::vector<int32_t> corners;
    int32_t(*out)[3] = node + firstTriangle[part];
    EachRecordLine(lines, part, 0, vertices + faces, [&](int64_t index, const char* line, const char* stop) {
      if (index < vertices) return ReadVertex(line, stop, end, eol, x[index], problem);
      int64_t n;
      const char* q = line;
      ParseIndex(q, end, &n);  // a count, as the counting saw
      corners.clear();
      for (int64_t k = 0; k < n; ++k) {
        q = SkipLineBlanks(q, stop, eol);
        const char* token = q;
        int64_t v;
        if (q == stop) {
          problem.Keep({line, std::string("a face of ") + std::to_string(n) + " corners lists fewer"});
          return false;
        }
        if (!ParseIndex(q, end, &v)) {
          problem.Keep({token, std::string("index ") + TokenText(token, end) + " is not an integer"});
          return false;
        }
        if (v < 0 || v >= vertices) {
          problem.Keep({token, std::string("index ") + std::to_string(v) + " is not one of the " + std::to_string(vertices) + " vertices"});
          return false;
        }
        corners.push_back(static_cast<int32_t>(v + 1));
      }
      Fan(corners.data(), corners.size(), out);
      out += n - 2;
      return true;
    });
    for (int64_t t = firstTriangle[part]; t < firstTriangle[part + 1]; ++t) iflag[t] = 1;
  });
  if (refused.at) Refuse(refused);
}
