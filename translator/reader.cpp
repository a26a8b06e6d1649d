// ReadVrml: reads the shapes of "a.wrl" into the mesh tables.
//
// The accepted input is a line-oriented subset of VRML 2.0: the reader scans
// whitespace-separated tokens for the keywords Shape, geometry, coord,
// coordIndex and point, and reads each shape's point array and index array
// line by line, one point or one triangle a line. The whole file is read into
// memory once. A counting pass runs the keyword scan and counts each array's
// lines up to its closing line, noting where they are; once the tables are
// allocated at exactly those sizes, a filling pass checks and converts the
// noted lines, in parallel slices, into the tables.
//
// The first problem in file order ends the run before anything is written:
// a face that is not a triangle with the translator's own message; input
// outside the subset (the file ends inside a shape or an array, a point line
// with fewer than three fields, a coordinate that is not a finite number, an
// index outside its shape's points, a NUL byte, counts beyond the tables'
// 32-bit counts) with a one-line message naming the line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel.h"
#include "parallel.h"
#include "run.h"

int32_t nnode = 0;
int32_t ntri = 0;
double (*x)[3] = nullptr;
int32_t (*node)[3] = nullptr;
int32_t* iflag = nullptr;

namespace {

const char* const kInputName = "a.wrl";

[[noreturn]] void Reject(int64_t line, const std::string& what) {
  printf("Input rejected: %s line %lld: %s\n", kInputName, static_cast<long long>(line), what.c_str());
  EndRun();
}

// A read position in the file and the number of the line it stands on.
struct Cursor {
  const char* p;
  const char* end;
  int64_t line;
};

// White space between tokens, as the C library's isspace knows it.
inline bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Separators between the fields of a line; a run of them counts as one.
inline bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

bool ReadToken(Cursor& c, std::string_view& token) {
  while (c.p < c.end && IsSpace(*c.p)) {
    if (*c.p == '\n') ++c.line;
    ++c.p;
  }
  if (c.p == c.end) return false;
  const char* begin = c.p;
  while (c.p < c.end && !IsSpace(*c.p)) ++c.p;
  token = std::string_view(begin, static_cast<size_t>(c.p - begin));
  return true;
}

// A line's text without its line end; a carriage return right before the
// line feed belongs to the line end.
struct Line {
  const char* begin;
  const char* end;
  int64_t number;
};

bool ReadLine(Cursor& c, Line& line) {
  if (c.p == c.end) return false;
  line.begin = c.p;
  line.number = c.line;
  const char* feed = static_cast<const char*>(memchr(c.p, '\n', static_cast<size_t>(c.end - c.p)));
  if (feed) {
    line.end = feed > c.p && feed[-1] == '\r' ? feed - 1 : feed;
    c.p = feed + 1;
    ++c.line;
  } else {
    line.end = c.end;
    c.p = c.end;
  }
  return true;
}

// Splits a line into fields: call repeatedly; false when no field is left.
bool NextField(const char*& p, const char* end, std::string_view& field) {
  while (p < end && IsSeparator(*p)) ++p;
  if (p == end) return false;
  const char* begin = p;
  while (p < end && !IsSeparator(*p)) ++p;
  field = std::string_view(begin, static_cast<size_t>(p - begin));
  return true;
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The longest prefix of a field that is a decimal number (optional sign,
// digits with an optional point and fraction, optional exponent) as a
// double; 0 when the field does not begin with a number.
double ParseCoordinate(std::string_view field) {
  const char* s = field.data();
  const char* end = s + field.size();
  const char* start = s;
  if (s < end && (*s == '+' || *s == '-')) {
    if (*s == '+') start = s + 1;  // from_chars takes no plus sign
    ++s;
  }
  int digits = 0;
  while (s < end && IsDigit(*s)) ++s, ++digits;
  if (s < end && *s == '.') {
    ++s;
    while (s < end && IsDigit(*s)) ++s, ++digits;
  }
  if (digits == 0) return 0.0;
  if (s < end && (*s == 'e' || *s == 'E')) {
    const char* t = s + 1;
    if (t < end && (*t == '+' || *t == '-')) ++t;
    if (t < end && IsDigit(*t)) {
      while (t < end && IsDigit(*t)) ++t;
      s = t;
    }
  }
  double value = 0.0;
  auto result = std::from_chars(start, s, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone beyond the range; strtod gives the
    // correctly rounded underflow or the overflow to infinity.
    std::string text(start, s);
    value = strtod(text.c_str(), nullptr);
  }
  return value;
}

// The longest prefix of a field that is a decimal integer; 0 when there is
// none. Values beyond the 32-bit range saturate, so they stay out of range.
int64_t ParseIndex(std::string_view field) {
  const char* s = field.data();
  const char* end = s + field.size();
  bool negative = false;
  if (s < end && (*s == '+' || *s == '-')) negative = *s++ == '-';
  int64_t value = 0;
  while (s < end && IsDigit(*s)) {
    if (value < (int64_t{1} << 40)) value = value * 10 + (*s - '0');
    ++s;
  }
  return negative ? -value : value;
}

// A field of the input as a message quotes it: at most 32 characters, and
// '?' for any that cannot be shown, so the message stays one short line.
std::string Quoted(std::string_view field) {
  std::string text(field.substr(0, 32));
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
  return field.size() > 32 ? text + "..." : text;
}

// One shape as the keyword scan meets it: the node numbers before it, its
// number of points and its block number.
struct Shape {
  int64_t nodeOffset;
  int64_t points;
  int32_t block;
};

// A slice of one array's lines for the filling pass.
struct Slice {
  const char* begin;  // first line of the slice
  int64_t line;       // its line number
  int64_t firstRow;   // row of x (points) or of node (triangles) it fills
  int64_t rows;
  int32_t shape;
  bool points;
};

// The filling pass works on slices of about this many bytes of whole lines.
const ptrdiff_t kSliceBytes = 256 * 1024;
const int64_t kMaxPoints = INT32_MAX;
// Every count derived from the triangles (sides, edges, edge ends at nodes,
// boundary entries) stays within 32 bits below this.
const int64_t kMaxTriangles = INT32_MAX / 6;

struct Scan {
  Cursor cursor;
  std::vector<Shape> shapes;
  std::vector<Slice> slices;
  int64_t points = 0;
  int64_t triangles = 0;
};

// The number of the file's last line, for reports of a file that ends early
// (the cursor stands at the end of a file that holds at least a Shape token).
int64_t LastLine(const Cursor& c) { return c.end[-1] == '\n' ? c.line - 1 : c.line; }

[[noreturn]] void RejectEndInsideShape(const Cursor& c) {
  Reject(LastLine(c), "the file ends inside a Shape (before both of its arrays)");
}

std::string_view ReadShapeToken(Cursor& c) {
  std::string_view token;
  if (!ReadToken(c, token)) RejectEndInsideShape(c);
  return token;
}

void SkipUntil(Cursor& c, std::string_view keyword) {
  while (ReadShapeToken(c) != keyword) {
  }
}

// The start of an array's closing line (the first line whose first field
// is "]") at or after `data`, or null when the file ends first. Only lines
// holding a "]" are looked at, each once.
const char* FindClosingLine(const char* data, const char* end) {
  const char* q = data;
  while ((q = static_cast<const char*>(memchr(q, ']', static_cast<size_t>(end - q))))) {
    const char* start = q;
    while (start > data && start[-1] != '\n') --start;
    const char* first = start;
    while (first < q && IsSeparator(*first)) ++first;
    const char* after = q + 1;
    bool endsField = after == end || *after == '\n' || IsSeparator(*after) ||
                     (*after == '\r' && after + 1 < end && after[1] == '\n');
    if (first == q && endsField) return start;
    const char* feed = static_cast<const char*>(memchr(q, '\n', static_cast<size_t>(end - q)));
    if (!feed) return nullptr;
    q = feed + 1;
  }
  return nullptr;
}

// Counts an array's lines up to its "]" line and notes them, in slices of
// whole lines, for the filling pass, which checks and converts them. The
// cursor stands right after the array's opening bracket.
void CountArray(Scan& scan, bool points) {
  Cursor& c = scan.cursor;
  Line line;
  const int64_t opening = c.line;
  auto endsInside = [&] {
    Reject(LastLine(c), std::string("the file ends inside the ") + (points ? "point" : "index") +
                       " array begun at line " + std::to_string(opening));
  };
  if (!ReadLine(c, line)) endsInside();  // the rest of the bracket's line
  const char* closing = FindClosingLine(c.p, c.end);
  if (!closing) {
    c.line += std::count(c.p, c.end, '\n');
    c.p = c.end;
    endsInside();
  }
  int64_t& total = points ? scan.points : scan.triangles;
  const int64_t most = points ? kMaxPoints : kMaxTriangles;
  int32_t shape = static_cast<int32_t>(scan.shapes.size());
  while (c.p < closing) {
    // Every data line ends in a line feed, the closing line follows them.
    const char* sliceEnd = closing;
    if (closing - c.p > kSliceBytes)
      sliceEnd = static_cast<const char*>(memchr(c.p + kSliceBytes, '\n', static_cast<size_t>(closing - c.p - kSliceBytes))) + 1;
    int64_t rows = std::count(c.p, sliceEnd, '\n');
    scan.slices.push_back({c.p, c.line, total, rows, shape, points});
    if (total + rows > most) Reject(c.line + (most - total), "more than " + std::to_string(most) + (points ? " points" : " triangles"));
    total += rows;
    c.line += rows;
    c.p = sliceEnd;
  }
  ReadLine(c, line);  // the closing line
}

// The keyword scan over the tokens after the first line, shape by shape.
void CountShapes(Scan& scan) {
  Cursor& c = scan.cursor;
  std::string_view token;
  while (ReadToken(c, token)) {
    if (token != "Shape") continue;
    Shape shape{scan.points, 0, static_cast<int32_t>(scan.shapes.size()) + 1};
    int64_t pointsBefore = scan.points;
    ReadShapeToken(c);  // the shape's opening brace
    SkipUntil(c, "geometry");
    ReadShapeToken(c);  // the geometry node's type name
    ReadShapeToken(c);  // and its opening brace
    for (int array = 0; array < 2; ++array) {
      std::string_view keyword;
      do keyword = ReadShapeToken(c);
      while (keyword != "coord" && keyword != "coordIndex");
      if (keyword == "coord") {
        ReadShapeToken(c);  // the coordinate node's type name
        ReadShapeToken(c);  // and its opening brace
        SkipUntil(c, "point");
        ReadShapeToken(c);  // the opening bracket
        CountArray(scan, true);
      } else {
        ReadShapeToken(c);  // the opening bracket
        CountArray(scan, false);
      }
    }
    shape.points = scan.points - pointsBefore;
    scan.shapes.push_back(shape);
  }
}

struct FillError {
  int64_t line = INT64_MAX;
  std::string what;
};

// Calls line(number, fields, count) for every line of a slice, split into at
// most `wanted` fields, until it returns false.
template <class PerLine>
void EachLine(const Slice& slice, const char* fileEnd, int wanted, PerLine line) {
  const char* p = slice.begin;
  int64_t number = slice.line;
  for (int64_t r = 0; r < slice.rows; ++r, ++number) {
    // The counting pass saw every line of the slice end in a line feed.
    const char* feed = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(fileEnd - p)));
    const char* lineEnd = feed > p && feed[-1] == '\r' ? feed - 1 : feed;
    const char* q = p;
    p = feed + 1;
    std::string_view field[4];
    int fields = 0;
    while (fields < wanted && NextField(q, lineEnd, field[fields])) ++fields;
    if (!line(number, r, field, fields)) return;
  }
}

// A face line holds three indices and then exactly -1.
void CheckFaceLines(const Slice& slice, const char* fileEnd, FillError& error) {
  if (slice.points) return;
  EachLine(slice, fileEnd, 4, [&](int64_t number, int64_t, const std::string_view* field, int fields) {
    if (fields == 4 && field[3] == "-1") return true;
    error = {number, "not a triangle"};
    return false;
  });
}

void FillSlice(const Slice& slice, const Shape& shape, const char* fileEnd, FillError& error) {
  EachLine(slice, fileEnd, 3, [&](int64_t number, int64_t r, const std::string_view* field, int fields) {
    int64_t row = slice.firstRow + r;
    if (slice.points) {
      if (fields < 3) {
        error = {number, "a point has fewer than three coordinates"};
        return false;
      }
      for (int k = 0; k < 3; ++k) {
        double v = ParseCoordinate(field[k]);
        if (!std::isfinite(v)) {
          error = {number, "coordinate " + Quoted(field[k]) + " is not a finite number"};
          return false;
        }
        x[row][k] = v;
      }
    } else {
      for (int k = 0; k < 3; ++k) {
        int64_t index = ParseIndex(field[k]);
        if (index < 0 || index >= shape.points) {
          error = {number, "index " + std::to_string(index) + " is not one of its shape's " +
                               std::to_string(shape.points) + " points"};
          return false;
        }
        node[row][k] = static_cast<int32_t>(index + 1 + shape.nodeOffset);
      }
      iflag[row] = shape.block;
    }
    return true;
  });
}

// Runs work(slice, error) over all slices, in parallel parts for models large
// enough to pay for the threads; the first error in file order.
template <class Work>
FillError EachSlice(const Scan& scan, Work work) {
  const int64_t kRowsPerWorker = 65536;
  int parts = scan.points + scan.triangles >= 2 * kRowsPerWorker ? WorkerCount() : 1;
  std::vector<FillError> errors(static_cast<size_t>(parts));
  ParallelParts(scan.slices.size(), parts, [&](size_t begin, size_t end, int part) {
    FillError& error = errors[static_cast<size_t>(part)];
    for (size_t s = begin; s < end && error.line == INT64_MAX; ++s) work(scan.slices[s], error);
  });
  FillError first;
  for (FillError& e : errors)
    if (e.line < first.line) first = std::move(e);
  return first;
}

// Reads the whole file into a table of its own; null when it cannot be read.
char* LoadFile(size_t& size) {
  int fd = open(kInputName, O_RDONLY);
  if (fd < 0) return nullptr;
  struct stat info;
  char* text = nullptr;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    size = static_cast<size_t>(info.st_size);
    text = static_cast<char*>(AllocateTable(size, " bytes of memory for a.wrl in ReadVrml"));
    size_t got = 0;
    while (got < size) {
      ssize_t n = read(fd, text + got, size - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got < size) {
      FreeTable(text);
      text = nullptr;
    }
  }
  close(fd);
  return text;
}

}  // namespace

int ReadVrml() {
  nnode = 0;
  ntri = 0;
  size_t size = 0;
  char* text = LoadFile(size);
  if (!text) {
    printf("Could not open VRML 2.0 input %s", kInputName);
    RunStatus = 1;
    WaitForKey();
    return 0;
  }
  const char* begin = text;
  if (const char* nul = static_cast<const char*>(memchr(begin, '\0', size)))
    Reject(1 + std::count(begin, nul, '\n'), "a NUL byte: this is not a text file");

  Scan scan;
  scan.cursor = {begin, begin + size, 1};
  Line first;
  bool hasFirst = ReadLine(scan.cursor, first);
  if (!hasFirst || first.end - first.begin < 10 || memcmp(first.begin, "#VRML V2.0", 10) != 0)
    printf(" File does not contain #VRML 2.0 on first line ");
  CountShapes(scan);

  // Like the counting, this check comes before any table is allocated.
  FillError face = EachSlice(scan, [begin, size](const Slice& slice, FillError& error) {
    CheckFaceLines(slice, begin + size, error);
  });
  if (face.line != INT64_MAX) {
    printf("There are non-triangular faces...\n");
    EndRun();
  }

  node = NewTable<int32_t[3]>(static_cast<size_t>(scan.triangles), " bytes of memory for node in ReadVrml");
  iflag = NewTable<int32_t>(static_cast<size_t>(scan.triangles), " bytes of memory for iflag in ReadVrml");
  x = NewTable<double[3]>(static_cast<size_t>(scan.points), " bytes of memory for x in ReadVrml");
  FillError fill = EachSlice(scan, [&scan, begin, size](const Slice& slice, FillError& error) {
    FillSlice(slice, scan.shapes[static_cast<size_t>(slice.shape)], begin + size, error);
  });
  if (fill.line != INT64_MAX) Reject(fill.line, fill.what);
  FreeTable(text);
  nnode = static_cast<int32_t>(scan.points);
  ntri = static_cast<int32_t>(scan.triangles);
  StepDone("read");
  return 0;
}
