// Wavefront OBJ: one statement a line (a "\" at the end of a line continues
// it on the next), "#" comments. "v x y z" is a vertex (a fourth value or a
// colour after it is ignored), "f" a face of corners "v", "v/vt", "v/vt/vn"
// or "v//vn", v counted from 1, or back from the last vertex defined when
// below 0; "o" and "g" begin a group. Every other statement (vt, vn, vp,
// l, p, s, usemtl, mtllib, ...) is passed over.
//
// A file without o/g lines is one block whose nodes are all its vertices,
// in file order, as a VRML shape's points. With them, the faces between two
// group lines are a block (the faces before the first one too; groups with
// no faces are none), and its nodes are the vertices its faces use, in file
// order, each block's its own.
#include <algorithm>
#include <string>
#include <vector>

#include "translator/formats.h"
#include "translator/numbers.h"
#include "translator/ostrel.h"
#include "translator/parallel.h"
#include "translator/reader.h"
#include "translator/run.h"

namespace {

// A line end that a "\" before it (and its "\r") continues.
bool Continues(const char* lineEnd, const char* begin, const char* = nullptr) {
  const char* q = lineEnd;
  if (q > begin && q[-1] == '\r') --q;
  return q > begin && q[-1] == '\\';
}

enum class Statement { kOther, kVertex, kFace, kGroup };

// The statement of a line whose first character is at s; `args` is set after
// its keyword.
inline Statement StatementAt(const char* s, const char* lineEnd, const char** args) {
  if (lineEnd - s < 1) return Statement::kOther;
  const bool alone = lineEnd - s == 1 || IsLineBlank(s[1]);
  *args = s + 1;
  if (!alone) return Statement::kOther;
  switch (*s) {
    case 'v': return Statement::kVertex;
    case 'f': return Statement::kFace;
    case 'o':
    case 'g': return Statement::kGroup;
    default: return Statement::kOther;
  }
}

// Calls statement(line, lineEnd, end, problem) for every statement of
// [p, end): `line` at its first character, `end` the end of what may be read
// ahead. A statement continued over several lines is handed over as one
// line, its pieces joined by blanks; a problem in it is placed at its first
// line. Stops once `statement` returns false.
template <class PerStatement>
void EachStatement(const char* p, const char* end, char eol, Problem& problem, PerStatement statement) {
  std::string joined;
  while (p < end) {
    const char* lineEnd = EndOfLine(p, end, eol);
    if (lineEnd < end && Continues(lineEnd, p)) {
      joined.clear();
      const char* q = p;
      const char* e;
      for (;;) {
        e = EndOfLine(q, end, eol);
        const bool more = e < end && Continues(e, q);
        const char* piece = more ? e - 1 - (e[-1] == '\r') : e;
        joined.append(q, static_cast<size_t>(piece - q));
        joined += ' ';
        if (!more) break;
        q = e + 1;
      }
      Problem there;
      const char* s = SkipLineBlanks(joined.data(), joined.data() + joined.size(), eol);
      const bool goOn = statement(s, joined.data() + joined.size(), joined.data() + joined.size(), there);
      if (there.at) problem.Keep({p, there.what, there.nonTriangular});
      if (!goOn) return;
      p = e + (e < end);
      continue;
    }
    const char* s = SkipLineBlanks(p, lineEnd, eol);
    if (s < lineEnd && *s != '#' && !statement(s, lineEnd, end, problem)) return;
    p = lineEnd + (lineEnd < end);
  }
}

struct Part {
  const char* begin;
  const char* end;
  int64_t vertices = 0, triangles = 0;  // counted in it
  int64_t firstVertex = 0, firstTriangle = 0;
  std::vector<int64_t> groups;  // the part's triangles before each of its group lines
};

// The end of the corner at p: a blank, a comment or the line's end.
inline const char* CornerEnd(const char* p, const char* lineEnd) {
  while (p < lineEnd && !IsLineBlank(*p) && *p != '#') ++p;
  return p;
}

// The corners of the face whose arguments begin at p, up to the line's end
// or a comment, as FillPart reads them.
int64_t CountCorners(const char* p, const char* lineEnd, char eol) {
  int64_t n = 0;
  for (;;) {
    p = SkipLineBlanks(p, lineEnd, eol);
    if (p == lineEnd || *p == '#') return n;
    ++n;
    p = CornerEnd(p, lineEnd);
  }
}

void CountPart(Part& part, char eol, bool polygons, Problem& refused) {
  EachStatement(part.begin, part.end, eol, refused, [&](const char* s, const char* lineEnd, const char*, Problem& problem) {
    const char* args;
    switch (StatementAt(s, lineEnd, &args)) {
      case Statement::kVertex: ++part.vertices; break;
      case Statement::kFace: {
        const int64_t n = CountCorners(args, lineEnd, eol);
        if (CornersRefused(n, polygons, s, problem)) return false;
        part.triangles += n - 2;
        break;
      }
      case Statement::kGroup: part.groups.push_back(part.triangles); break;
      case Statement::kOther: break;
    }
    return true;
  });
}

// The vertex number (from 1) of the corner at p: its first number, counted
// back from `defined` (the vertices before it) when negative.
inline bool ReadCorner(const char*& p, const char* lineEnd, int64_t defined, int64_t vertices, int32_t* vertex,
                       Problem& problem) {
  const char* token = p;
  const bool negative = *p == '-';
  p += *p == '-' || *p == '+';
  const char* digits = p;
  int64_t v = 0;
  for (; p < lineEnd && IsDigit(*p); ++p)
    if (v < (int64_t{1} << 40)) v = v * 10 + (*p - '0');
  if (p == digits || (p < lineEnd && !IsLineBlank(*p) && *p != '/' && *p != '#')) {
    problem.Keep({token, std::string("corner ") + TokenText(token, lineEnd) + " does not begin with a vertex number"});
    return false;
  }
  p = CornerEnd(p, lineEnd);  // "/vt/vn"
  const int64_t number = negative ? defined - v + 1 : v;
  if (v == 0 || number < 1 || number > vertices) {
    problem.Keep({token, "vertex " + std::string(negative ? "-" : "") + std::to_string(v) + " is not one of the " +
                             std::to_string(negative ? defined : vertices) + " vertices" +
                             (negative ? " defined before it" : "")});
    return false;
  }
  *vertex = static_cast<int32_t>(number);
  return true;
}

// Reads the part's vertices into `points` and its faces into node, as
// vertex numbers from 1.
void FillPart(const Part& part, char eol, int64_t vertices, double (*points)[3], Problem& refused) {
  thread_local std::vector<int32_t> corners;
  int64_t defined = part.firstVertex;
  int32_t(*out)[3] = node + part.firstTriangle;
  EachStatement(part.begin, part.end, eol, refused, [&](const char* s, const char* lineEnd, const char* end, Problem& problem) {
    const char* p;
    switch (StatementAt(s, lineEnd, &p)) {
      case Statement::kVertex: {
        double* row = points[defined++];
        for (int k = 0; k < 3; ++k) {
          p = SkipLineBlanks(p, lineEnd, eol);
          if (p == lineEnd || *p == '#') {
            problem.Keep({s, "a point has fewer than three coordinates"});
            return false;
          }
          if (!ReadCoordinate(p, end, &row[k], problem)) return false;
        }
        return true;
      }
      case Statement::kFace: {
        corners.clear();
        for (;;) {
          p = SkipLineBlanks(p, lineEnd, eol);
          if (p == lineEnd || *p == '#') break;
          int32_t v;
          if (!ReadCorner(p, lineEnd, defined, vertices, &v, problem)) return false;
          corners.push_back(v);
        }
        Fan(corners.data(), corners.size(), out);
        out += corners.size() - 2;
        return true;
      }
      default: return true;
    }
  });
}

// Gives each block the vertices its faces use as nodes of its own, in file
// order: x filled from `points`, node renumbered. `blockRows` holds the
// first row of every block and ntri at the end.
void NodesOfGroups(const std::vector<int64_t>& blockRows, double (*points)[3], int64_t vertices, const char* at) {
  const size_t blocks = blockRows.size() - 1;
  int32_t* mark = NewTable<int32_t>(static_cast<size_t>(vertices), " bytes of memory for the vertices' blocks in ReadVrml");
  std::fill(mark, mark + vertices, -1);
  std::vector<int32_t> used;  // each block's vertices (from 0) in order, one block after the other
  std::vector<size_t> firstUsed{0};
  for (size_t b = 0; b < blocks; ++b) {
    const size_t first = used.size();
    int32_t lowest = INT32_MAX, highest = -1;
    for (int64_t t = blockRows[b]; t < blockRows[b + 1]; ++t)
      for (int32_t v : node[t])
        if (mark[v - 1] != static_cast<int32_t>(b)) {
          mark[v - 1] = static_cast<int32_t>(b);
          used.push_back(v - 1);
          lowest = std::min(lowest, v - 1);
          highest = std::max(highest, v - 1);
        }
    const size_t n = used.size() - first;
    // In file order: by a scan of the range they span where it is not much
    // wider than their number, else by sorting.
    if (static_cast<size_t>(highest - lowest) < 4 * n) {
      size_t k = first;
      for (int32_t v = lowest; v <= highest; ++v)
        if (mark[v] == static_cast<int32_t>(b)) used[k++] = v;
    } else {
      std::sort(used.begin() + static_cast<ptrdiff_t>(first), used.end());
    }
    firstUsed.push_back(used.size());
  }
  AllocatePoints(static_cast<int64_t>(used.size()), at);
  for (size_t b = 0; b < blocks; ++b) {
    for (size_t k = firstUsed[b]; k < firstUsed[b + 1]; ++k) {
      const int32_t v = used[k];
      std::copy(points[v], points[v] + 3, x[k]);
      mark[v] = static_cast<int32_t>(k) + 1;
    }
    for (int64_t t = blockRows[b]; t < blockRows[b + 1]; ++t) {
      for (int32_t& v : node[t]) v = mark[v - 1];
      iflag[t] = static_cast<int32_t>(b) + 1;
    }
  }
  FreeTable(mark);
}

}  // namespace

void ReadObj(const char* begin, const char* end, bool polygons) {
  const char eol = LineEndOf(begin, end);
  std::vector<Part> parts;
  const std::vector<const char*> cuts = CutAtLineEnds(begin, end, eol, Continues);
  for (size_t i = 0; i + 1 < cuts.size(); ++i) parts.push_back({cuts[i], cuts[i + 1], 0, 0, 0, 0, {}});
  const bool parallel = end - begin >= kParallelTextBytes;

  Problem problem = EachItem(parts.size(), parallel, [&](size_t i, Problem& p) { CountPart(parts[i], eol, polygons, p); });
  if (problem.at) Refuse(problem);
  int64_t vertices = 0, triangles = 0;
  std::vector<int64_t> blockRows{0};
  for (Part& part : parts) {
    part.firstVertex = vertices;
    part.firstTriangle = triangles;
    for (int64_t before : part.groups)
      if (triangles + before > blockRows.back()) blockRows.push_back(triangles + before);
    vertices += part.vertices;
    triangles += part.triangles;
  }
  const bool groups = std::any_of(parts.begin(), parts.end(), [](const Part& p) { return !p.groups.empty(); });
  if (triangles > blockRows.back() || !groups) blockRows.push_back(triangles);

  double(*points)[3];
  if (groups) {
    AllocateTriangles(triangles, begin);
    if (vertices > kMaxPoints) RejectAt(begin, std::string("more than ") + std::to_string(kMaxPoints) + " points");
    points = NewTable<double[3]>(static_cast<size_t>(vertices), " bytes of memory for the vertices in ReadVrml");
  } else {
    AllocateMeshTables(vertices, triangles, begin);
    points = x;
  }
  problem = EachItem(parts.size(), parallel, [&](size_t i, Problem& p) { FillPart(parts[i], eol, vertices, points, p); });
  if (problem.at) Refuse(problem);
  if (groups) {
    NodesOfGroups(blockRows, points, vertices, begin);
    FreeTable(points);
  } else {
    ParallelFor(static_cast<size_t>(triangles), 1 << 16, [&](size_t from, size_t to, int) {
      std::fill(iflag + from, iflag + to, 1);
    });
  }
}
