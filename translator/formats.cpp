// What the readers of formats.h share: the choice of reader, the mesh
// tables, and the text cut into parts of lines.
#include "translator/formats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "translator/ostrel.h"
#include "translator/parallel.h"
#include "translator/run.h"

// Hands a mesh text to the reader of its format, with NUL bytes and a byte order mark dealt with
// first, and holds steps the readers share. The allocators check a count against its limit, then
// set the mesh tables together with nnode or ntri. For text, LineEndOf picks the line end,
// CutAtLineEnds splits the text there, and CountRecordLines counts each part and sums the counts,
// so that EachRecordLine can number a part's records without reading the parts before it.
void ReadMeshFile(InputFormat format, const char* begin, const char* end, bool polygons) {
  const size_t size = static_cast<size_t>(end - begin);
  // A PLY header may be of any length, and its lines may end with a CR alone.
  const std::string_view text(begin, size);
  // The search stops at end_header, so that bytes of the data cannot make an ASCII file pass for
  // binary; without that word the whole text is searched.
  const bool binary = format == InputFormat::kBinaryStl ||
                      (format == InputFormat::kPly &&
                       text.substr(0, text.find("end_header")).find("format binary_") != std::string_view::npos);
  if (!binary)
    if (const char* nul = FirstNul(begin, end)) {
      // An STL whose count does not fit its size is taken for text first.
      if (format == InputFormat::kAsciiStl && size >= 84) return ReadStl(begin, end, true);
      RejectAt(nul, "a NUL byte: this is not a text file");
    }
  if (!binary && size >= 3 && memcmp(begin, "\xEF\xBB\xBF", 3) == 0) begin += 3;  // a UTF-8 byte order mark
  switch (format) {
    case InputFormat::kBinaryStl: return ReadStl(begin, end, true);
    case InputFormat::kAsciiStl: return ReadStl(begin, end, false);
    case InputFormat::kObj: return ReadObj(begin, end, polygons);
    case InputFormat::kPly: return ReadPly(begin, end, polygons);
    case InputFormat::kOff: return ReadOff(begin, end, polygons);
    case InputFormat::kVrml: break;
  }
}

void AllocateTriangles(int64_t triangles, const char* at) {
  if (triangles > kMaxTriangles) RejectAt(at, std::string("more than ") + std::to_string(kMaxTriangles) + " triangles");
  node = NewTable<int32_t[3]>(static_cast<size_t>(triangles), " bytes of memory for node in ReadVrml");
  iflag = NewTable<int32_t>(static_cast<size_t>(triangles), " bytes of memory for iflag in ReadVrml");
  ntri = static_cast<int32_t>(triangles);
}

void AllocatePoints(int64_t points, const char* at) {
  if (points > kMaxPoints) RejectAt(at, std::string("more than ") + std::to_string(kMaxPoints) + " points");
  x = NewTable<double[3]>(static_cast<size_t>(points), " bytes of memory for x in ReadVrml");
  nnode = static_cast<int32_t>(points);
}

void AllocateMeshTables(int64_t points, int64_t triangles, const char* at) {
  // Checked here as well as in AllocatePoints, so that too many points are refused before node and
  // iflag are allocated.
  if (points > kMaxPoints) RejectAt(at, std::string("more than ") + std::to_string(kMaxPoints) + " points");
  AllocateTriangles(triangles, at);
  AllocatePoints(points, at);
}

char LineEndOf(const char* begin, const char* end) {
  // "a\r\nb" gives '\n' and "a\rb" gives '\r'; a text with neither, even an empty one, gives '\n'.
  return memchr(begin, '\n', static_cast<size_t>(end - begin)) || !memchr(begin, '\r', static_cast<size_t>(end - begin))
             ? '\n'
             : '\r';
}

std::vector<const char*> CutAtLineEnds(const char* begin, const char* end, char eol,
                                       bool (*continues)(const char* lineEnd, const char* begin, const char* end)) {
  std::vector<const char*> parts{begin};
  // With lines of 100 bytes, a text of 300000 bytes is cut once: the first line end from byte
  // 262144 on is at 262199, so the second part begins at 262200 and runs to the end.
  for (const char* p = begin; end - p > kPartBytes;) {
    const char* cut = p + kPartBytes;
    for (;;) {
      cut = EndOfLine(cut, end, eol);
      if (cut == end || !continues || !continues(cut, begin, end)) break;
      // Steps past the refused line end, as EndOfLine would otherwise find the same one forever.
      ++cut;
    }
    if (cut == end) break;
    // Where the line end is the text's last byte, this part is empty and loops over it do nothing.
    parts.push_back(p = cut + 1);
  }
  parts.push_back(end);
  return parts;
}

RecordLines CountRecordLines(const char* begin, const char* end, bool comments) {
  const char eol = LineEndOf(begin, end);
  RecordLines lines{eol, comments, CutAtLineEnds(begin, end, eol), {}};
  const size_t parts = lines.parts.size() - 1;
  lines.firstRecord.assign(parts + 1, 0);
  ParallelParts(parts, end - begin >= kParallelTextBytes ? WorkerCount() : 1, [&](size_t from, size_t to, int) {
    for (size_t part = from; part < to; ++part) {
      int64_t n = 0;
      const char* stop = lines.parts[part + 1];
      for (const char* p = lines.parts[part]; p < stop;) {
        const char* content = SkipLineBlanks(p, stop, lines.eol);
        // Has to count just the lines EachRecordLine passes on, or the indices of later parts
        // would shift.
        if (content < stop && *content != lines.eol && !(comments && *content == '#')) ++n;
        p = EndOfLine(content, stop, lines.eol);
        p += p < stop;
      }
      lines.firstRecord[part + 1] = n;
    }
  });
  // Counts of 3, 0 and 5, stored one place up as 0, 3, 0, 5, become 0, 3, 3, 8.
  for (size_t part = 0; part < parts; ++part) lines.firstRecord[part + 1] += lines.firstRecord[part];
  return lines;
}

std::string TokenText(const char* p, const char* end) {
  const char* q = p;
  while (q < end && !IsBlank(*q) && *q != '#') ++q;
  return Quoted(std::string_view(p, static_cast<size_t>(q - p)));
}
