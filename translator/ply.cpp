// PLY, ASCII and binary of either byte order: a header of lines ("ply",
// "format", "comment", "obj_info", "element NAME COUNT", "property TYPE NAME",
// "property list COUNTTYPE ITEMTYPE NAME", "end_header") declares elements of
// records, each record the values of its element's properties in their
// order. The "vertex" element's x, y and z (of any type, among any other
// properties) are the nodes, in file order; the lists "vertex_indices" (or
// "vertex_index") of the "face" element, of any count and index types, its
// faces. Every other element and property is passed over by its declared
// size. ASCII data has one record a line. One block.
//
// No count is believed before the data it promises is there: the header's
// counts are checked against the bytes that follow it (at least the fixed
// size of a binary record, two characters a value in ASCII) before anything
// is walked or allocated.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "translator/formats.h"
#include "translator/numbers.h"
#include "translator/ostrel.h"
#include "translator/parallel.h"
#include "translator/reader.h"

namespace {

struct Type {
  int bytes = 0;
  bool isFloat = false;
  bool isSigned = false;
};

bool TypeOf(std::string_view name, Type* type) {
  static const struct {
    const char* names[2];
    Type type;
  } kTypes[] = {{{"char", "int8"}, {1, false, true}},    {{"uchar", "uint8"}, {1, false, false}},
                {{"short", "int16"}, {2, false, true}},  {{"ushort", "uint16"}, {2, false, false}},
                {{"int", "int32"}, {4, false, true}},    {{"uint", "uint32"}, {4, false, false}},
                {{"float", "float32"}, {4, true, true}}, {{"double", "float64"}, {8, true, true}}};
  for (const auto& t : kTypes)
    if (name == t.names[0] || name == t.names[1]) {
      *type = t.type;
      return true;
    }
  return false;
}

struct Property {
  Type type;         // of the value, or of a list's items
  Type countType;    // of a list's count
  bool list = false;
  std::string name;
};

enum class Encoding { kAscii, kLittleEndian, kBigEndian };

struct Element {
  std::string name;
  int64_t count = 0;
  std::vector<Property> properties;
  const char* at = nullptr;  // its header line
  bool lists = false;        // it has list properties
  int64_t fixedBytes = 0;    // of a binary record, when it has no lists
  // Binary: where the data of every kRecordsPerPart-th record begins, and
  // where the element's data ends. ASCII: its first record line.
  std::vector<const char*> parts;
  const char* end = nullptr;
  int64_t firstRecord = 0;
};

const int64_t kRecordsPerPart = 1 << 16;

// The header's words of one line.
std::vector<std::string_view> Words(const char* p, const char* lineEnd) {
  std::vector<std::string_view> words;
  while (p < lineEnd) {
    while (p < lineEnd && IsLineBlank(*p)) ++p;
    const char* w = p;
    while (p < lineEnd && !IsLineBlank(*p)) ++p;
    if (p > w) words.emplace_back(w, static_cast<size_t>(p - w));
  }
  return words;
}

std::string Text(std::string_view word) { return Quoted(word); }

// ---- Binary values ------------------------------------------------------------

inline uint64_t RawAt(const char* p, int bytes, bool big) {
  uint64_t raw = 0;
  switch (bytes) {  // copies of a known size, which the compiler makes one load
    case 1: memcpy(&raw, p, 1); break;
    case 2: memcpy(&raw, p, 2); break;
    case 4: memcpy(&raw, p, 4); break;
    default: memcpy(&raw, p, 8); break;
  }
  return big ? __builtin_bswap64(raw) >> (64 - 8 * bytes) : raw;
}

inline int64_t IntegerAt(const char* p, Type t, bool big) {
  const uint64_t raw = RawAt(p, t.bytes, big);
  if (!t.isSigned || t.bytes == 8) return static_cast<int64_t>(raw);
  const int shift = 64 - 8 * t.bytes;
  return static_cast<int64_t>(raw << shift) >> shift;
}

inline double NumberAt(const char* p, Type t, bool big) {
  if (!t.isFloat) return static_cast<double>(IntegerAt(p, t, big));
  const uint64_t raw = RawAt(p, t.bytes, big);
  return t.bytes == 4 ? std::bit_cast<float>(static_cast<uint32_t>(raw)) : std::bit_cast<double>(raw);
}

// ---- The reader ----------------------------------------------------------------

struct Ply {
  const char* end;
  Encoding encoding;
  char eol;
  std::vector<Element> elements;
  const Element* vertex = nullptr;
  const Element* face = nullptr;
  int xyz[3] = {-1, -1, -1};  // the properties of vertex that hold x, y, z
  int indices = -1;           // the property of face that holds the list
  // Where the index list is the face element's only list, as it nearly
  // always is: the bytes of the values before it and after it.
  bool plainFaces = false;
  int64_t faceBefore = 0, faceAfter = 0;
  bool big() const { return encoding == Encoding::kBigEndian; }
};

// Reads the header; returns where the data begins.
const char* ReadHeader(const char* begin, const char* end, Ply& ply) {
  const char* p = begin + 3;  // "ply", as FormatOf saw
  ply.eol = p + 1 < end && p[0] == '\r' && p[1] != '\n' ? '\r' : '\n';
  p = std::min(EndOfLine(p, end, ply.eol) + 1, end);
  bool formatSeen = false;
  for (;;) {
    if (p >= end) RejectAtEnd("the file ends inside the PLY header");
    const char* lineEnd = EndOfLine(p, end, ply.eol);
    const std::vector<std::string_view> w = Words(p, lineEnd);
    const char* line = p;
    p = std::min(lineEnd + 1, end);
    if (w.empty() || w[0] == "comment" || w[0] == "obj_info") continue;
    if (w[0] == "end_header") {
      if (!formatSeen) RejectAt(line, "the PLY header has no format line");
      return p;
    }
    if (w[0] == "format") {
      if (w.size() < 2 || (w[1] != "ascii" && w[1] != "binary_little_endian" && w[1] != "binary_big_endian"))
        RejectAt(line, "the format " + (w.size() > 1 ? Text(w[1]) : std::string()) + " is not a PLY format");
      ply.encoding = w[1] == "ascii" ? Encoding::kAscii
                     : w[1] == "binary_little_endian" ? Encoding::kLittleEndian
                                                        : Encoding::kBigEndian;
      formatSeen = true;
    } else if (w[0] == "element") {
      Element e;
      e.at = line;
      if (w.size() != 3) RejectAt(line, "an element line takes a name and a count");
      const char* digits = w[2].data();
      if (!ParseIndex(digits, lineEnd, &e.count) || e.count < 0)
        RejectAt(line, std::string("the count ") + Text(w[2]) + " of element " + Text(w[1]) + " is not a count");
      e.name = w[1];
      ply.elements.push_back(e);
    } else if (w[0] == "property") {
      if (ply.elements.empty()) RejectAt(line, "a property before any element");
      Property prop;
      const bool list = w.size() == 5 && w[1] == "list";
      if (list ? !TypeOf(w[2], &prop.countType) || !TypeOf(w[3], &prop.type) || prop.countType.isFloat
               : w.size() != 3 || !TypeOf(w[1], &prop.type))
        RejectAt(line, std::string("the property line ") + Quoted(std::string_view(line, static_cast<size_t>(lineEnd - line))) +
                           " does not declare a property");
      prop.list = list;
      prop.name = w.back();
      ply.elements.back().properties.push_back(prop);
    } else {
      RejectAt(line, Text(w[0]) + " has no place in a PLY header");
    }
  }
}

// Finds the vertex and face elements and their properties, and checks the
// counts against the data there is.
void CheckElements(Ply& ply, const char* body) {
  int64_t least = 0;  // the bytes the data needs at least
  for (Element& e : ply.elements) {
    int64_t fixed = 0, values = 0;
    bool lists = false;
    for (const Property& prop : e.properties) {
      fixed += prop.list ? prop.countType.bytes : prop.type.bytes;
      lists |= prop.list;
      ++values;
    }
    e.lists = lists;
    e.fixedBytes = fixed;
    const int64_t perRecord = ply.encoding == Encoding::kAscii ? 2 * values : fixed;
    if (perRecord > 0 && e.count > (ply.end - body + 1) / perRecord)
      RejectAt(e.at, std::to_string(e.count) + " records of element " + Text(e.name) + " are more than the file holds");
    least += e.count * perRecord;
    if (least > ply.end - body + 1) RejectAt(e.at, "the elements declared are more than the file holds");
    if (e.name == "vertex" && !ply.vertex) {
      ply.vertex = &e;
      for (size_t i = 0; i < e.properties.size(); ++i)
        for (int k = 0; k < 3; ++k)
          if (!e.properties[i].list && e.properties[i].name == std::string(1, static_cast<char>('x' + k))) ply.xyz[k] = static_cast<int>(i);
      for (int k = 0; k < 3; ++k)
        if (ply.xyz[k] < 0) RejectAt(e.at, std::string("the vertex element has no property ") + static_cast<char>('x' + k));
    }
    if (e.name == "face" && !ply.face) {
      ply.face = &e;
      for (size_t i = 0; i < e.properties.size(); ++i)
        if (e.properties[i].list && (e.properties[i].name == "vertex_indices" || e.properties[i].name == "vertex_index"))
          ply.indices = static_cast<int>(i);
      if (ply.indices < 0) RejectAt(e.at, "the face element has no vertex_indices list");
      if (e.properties[static_cast<size_t>(ply.indices)].type.isFloat)
        RejectAt(e.at, "the vertex indices of the face element are not integers");
      ply.plainFaces = true;
      for (size_t i = 0; i < e.properties.size(); ++i) {
        const Property& prop = e.properties[i];
        if (static_cast<int>(i) == ply.indices) continue;
        ply.plainFaces &= !prop.list;
        (static_cast<int>(i) < ply.indices ? ply.faceBefore : ply.faceAfter) += prop.type.bytes;
      }
    }
  }
}

// ---- Binary data ---------------------------------------------------------------

// The record at p of element e: where it ends, or null where the file ends
// first. A list's count below 0 is refused.
const char* BinaryRecordEnd(const char* p, const Element& e, const Ply& ply) {
  for (const Property& prop : e.properties) {
    if (!prop.list) {
      p += prop.type.bytes;
      continue;
    }
    if (ply.end - p < prop.countType.bytes) return nullptr;
    const int64_t n = IntegerAt(p, prop.countType, ply.big());
    if (n < 0) RejectAt(p, std::string("a list of ") + std::to_string(n) + " values");
    p += prop.countType.bytes;
    if ((ply.end - p) / prop.type.bytes < n) return nullptr;
    p += n * prop.type.bytes;
  }
  return p <= ply.end ? p : nullptr;
}

// The index list of the face record at p, of any layout: its count, and
// where its items begin.
inline int64_t FaceList(const char*& p, const Ply& ply) {
  const std::vector<Property>& props = ply.face->properties;
  for (int i = 0;; ++i) {
    const Property& prop = props[static_cast<size_t>(i)];
    if (!prop.list) {
      p += prop.type.bytes;
      continue;
    }
    const int64_t n = IntegerAt(p, prop.countType, ply.big());
    p += prop.countType.bytes;
    if (i == ply.indices) return n;
    p += n * prop.type.bytes;
  }
}

// The face record at p: the number of its corners, `items` where their
// indices begin and `next` where the record ends (null where the file ends
// before it). A list's count below 0 is refused.
inline int64_t FaceRecord(const char* p, const Ply& ply, const char** items, const char** next) {
  if (!ply.plainFaces) {
    *next = BinaryRecordEnd(p, *ply.face, ply);
    *items = p;
    return *next ? FaceList(*items, ply) : 0;
  }
  const Property& list = ply.face->properties[static_cast<size_t>(ply.indices)];
  const char* count = p + ply.faceBefore;
  *next = nullptr;
  if (ply.end - count < list.countType.bytes) return 0;
  const int64_t n = IntegerAt(count, list.countType, ply.big());
  if (n < 0) RejectAt(count, "a list of " + std::to_string(n) + " values");
  *items = count + list.countType.bytes;
  if (ply.end - *items >= ply.faceAfter && (ply.end - *items - ply.faceAfter) / list.type.bytes >= n)
    *next = *items + n * list.type.bytes + ply.faceAfter;
  return n;
}

// Walks every element's data, noting where its parts begin, and counts the
// triangles of the faces: the triangles before each part of them, and the
// total at the end.
std::vector<int64_t> WalkBinary(const char* body, Ply& ply, bool polygons) {
  const char* p = body;
  std::vector<int64_t> firstTriangle;
  int64_t triangles = 0;
  for (Element& e : ply.elements) {
    for (int64_t r = 0; r < e.count; ++r) {
      if (r % kRecordsPerPart == 0) {
        e.parts.push_back(p);
        if (&e == ply.face) firstTriangle.push_back(triangles);
      }
      if (!e.lists) {  // checked against the size: the rest of the parts at once
        // Only the vertices are read by parts: an element of no values may
        // declare any number of records, which take no bytes.
        if (&e == ply.vertex)
          for (r += kRecordsPerPart; r < e.count; r += kRecordsPerPart) e.parts.push_back(p + r * e.fixedBytes);
        p += e.count * e.fixedBytes;
        break;
      }
      const char* record = p;
      int64_t corners = 3;
      const char* items;
      if (&e == ply.face) corners = FaceRecord(record, ply, &items, &p);
      else p = BinaryRecordEnd(record, e, ply);
      if (!p) RejectAt(record, std::string("the file ends inside record ") + std::to_string(r) + " of element " + Text(e.name));
      if (&e != ply.face) continue;
      Problem problem;
      if (corners != 3 && CornersRefused(corners, polygons, record, problem)) Refuse(problem);
      triangles += corners - 2;
    }
    e.parts.push_back(p);
    e.end = p;
  }
  firstTriangle.push_back(triangles);
  return firstTriangle;
}

void FillBinaryVertices(const Ply& ply, size_t part, Problem& problem) {
  const Element& e = *ply.vertex;
  const char* p = e.parts[part];
  int64_t offsets[3] = {0, 0, 0};
  Type types[3];
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < ply.xyz[k]; ++i) offsets[k] += e.properties[static_cast<size_t>(i)].type.bytes;
    types[k] = e.properties[static_cast<size_t>(ply.xyz[k])].type;
  }
  const int64_t first = static_cast<int64_t>(part) * kRecordsPerPart;
  const int64_t last = std::min(e.count, first + kRecordsPerPart);
  for (int64_t v = first; v < last; ++v) {
    const char* next = e.lists ? BinaryRecordEnd(p, e, ply) : p + e.fixedBytes;
    // With lists before x, y or z, their place moves from record to record.
    if (e.lists)
      for (int k = 0; k < 3; ++k) {
        const char* q = p;
        for (int i = 0; i < ply.xyz[k]; ++i) {
          const Property& prop = e.properties[static_cast<size_t>(i)];
          q += prop.list ? prop.countType.bytes + IntegerAt(q, prop.countType, ply.big()) * prop.type.bytes
                         : prop.type.bytes;
        }
        offsets[k] = q - p;
      }
    for (int k = 0; k < 3; ++k) {
      x[v][k] = NumberAt(p + offsets[k], types[k], ply.big());
      if (!std::isfinite(x[v][k])) {
        problem.Keep({p + offsets[k], std::string("coordinate ") + std::to_string(x[v][k]) + " is not a finite number"});
        return;
      }
    }
    p = next;
  }
}

// ---- ASCII data ----------------------------------------------------------------

// Walks the values of the ASCII record at `line`; calls value(property, k,
// token) on each (k: -1 for a value, -2 for a list's count, else the index
// in the list), and refuses a record of too few or too many values.
template <class PerValue>
bool EachAsciiValue(const char* line, const char* stop, const Element& e, const Ply& ply, Problem& problem,
                    PerValue value) {
  const char* p = line;
  auto next = [&]() -> const char* {
    p = SkipLineBlanks(p, stop, ply.eol);
    if (p == stop) {
      problem.Keep({line, std::string("a record of element ") + Text(e.name) + " holds fewer values than its properties"});
      return nullptr;
    }
    const char* token = p;
    p = TokenEnd(p, ply.end);
    return token;
  };
  for (size_t i = 0; i < e.properties.size(); ++i) {
    const Property& prop = e.properties[i];
    const char* token = next();
    if (!token) return false;
    if (!prop.list) {
      if (!value(static_cast<int>(i), -1, token)) return false;
      continue;
    }
    const char* q = token;
    int64_t n;
    if (!ParseIndex(q, ply.end, &n) || n < 0) {
      problem.Keep({token, std::string("the list count ") + TokenText(token, ply.end) + " is not a count"});
      return false;
    }
    if (stop - p < 2 * n) {  // a value takes a blank and a character
      problem.Keep({line, std::string("a record of element ") + Text(e.name) + " holds fewer values than its properties"});
      return false;
    }
    if (!value(static_cast<int>(i), -2, token)) return false;
    for (int64_t k = 0; k < n; ++k) {
      const char* item = next();
      if (!item || !value(static_cast<int>(i), k, item)) return false;
    }
  }
  if (SkipLineBlanks(p, stop, ply.eol) != stop) {
    problem.Keep({p, std::string("a record of element ") + Text(e.name) + " holds more values than its properties"});
    return false;
  }
  return true;
}

}  // namespace

void ReadPly(const char* begin, const char* end, bool polygons) {
  Ply ply;
  ply.end = end;
  const char* body = ReadHeader(begin, end, ply);
  CheckElements(ply, body);
  const int64_t vertices = ply.vertex ? ply.vertex->count : 0;
  const bool parallel = end - body >= kParallelTextBytes;
  std::vector<int64_t> firstTriangle;  // of each part of the faces, and the total
  Problem refused;
  RecordLines lines;

  if (ply.encoding != Encoding::kAscii) {
    placesInBytes = true;
    firstTriangle = WalkBinary(body, ply, polygons);
    const size_t faceParts = firstTriangle.size() - 1;
    AllocateMeshTables(vertices, firstTriangle.back(), ply.vertex ? ply.vertex->at : begin);
    if (ply.vertex)
      refused = EachItem(ply.vertex->parts.size() - 1, parallel,
                         [&](size_t part, Problem& p) { FillBinaryVertices(ply, part, p); });
    if (ply.face) {
      const Type indexType = ply.face->properties[static_cast<size_t>(ply.indices)].type;
      refused.Keep(EachItem(faceParts, parallel, [&](size_t part, Problem& problem) {
        thread_local std::vector<int32_t> corners;
        int32_t(*out)[3] = node + firstTriangle[part];
        const char* p = ply.face->parts[part];
        for (int64_t r = 0; r < kRecordsPerPart && p < ply.face->parts[part + 1]; ++r) {
          const char* items;
          const char* next;
          const int64_t n = FaceRecord(p, ply, &items, &next);
          corners.resize(static_cast<size_t>(n));
          for (int64_t k = 0; k < n; ++k) {
            const int64_t v = IntegerAt(items + k * indexType.bytes, indexType, ply.big());
            if (v < 0 || v >= vertices) {
              problem.Keep({items + k * indexType.bytes,
                            std::string("index ") + std::to_string(v) + " is not one of the " + std::to_string(vertices) + " vertices"});
              return;
            }
            corners[static_cast<size_t>(k)] = static_cast<int32_t>(v + 1);
          }
          Fan(corners.data(), corners.size(), out);
          out += n - 2;
          p = next;
        }
      }));
    }
  } else {
    lines = CountRecordLines(body, end, false);
    int64_t records = 0;
    for (Element& e : ply.elements) {
      e.firstRecord = records;
      if (!e.properties.empty()) records += e.count;  // an element of no values takes no lines
    }
    if (lines.firstRecord.back() < records) RejectAtEnd("the file ends before the records its header declares");
    const size_t parts = lines.parts.size() - 1;
    firstTriangle.assign(parts + 1, 0);
    const Element* face = ply.face;
    if (face)
      refused = EachItem(parts, parallel, [&](size_t part, Problem& problem) {
        EachRecordLine(lines, part, face->firstRecord, face->firstRecord + face->count,
                       [&](int64_t, const char* line, const char* stop) {
                         auto count = [&](int i, int64_t k, const char* token) {
                           if (i != ply.indices || k != -2) return true;
                           const char* q = token;
                           int64_t n;
                           ParseIndex(q, end, &n);
                           if (CornersRefused(n, polygons, line, problem)) return false;
                           firstTriangle[part + 1] += n - 2;
                           return true;
                         };
                         // A record of the list alone begins with its count (the
                         // filling reads the rest).
                         if (face->properties.size() > 1) return EachAsciiValue(line, stop, *face, ply, problem, count);
                         const char* q = line;
                         int64_t n;
                         if (ParseIndex(q, end, &n) && n >= 0) return count(ply.indices, -2, line);
                         problem.Keep({line, std::string("the list count ") + TokenText(line, end) + " is not a count"});
                         return false;
                       });
      });
    if (refused.at) Refuse(refused);
    for (size_t part = 0; part < parts; ++part) firstTriangle[part + 1] += firstTriangle[part];
    AllocateMeshTables(vertices, firstTriangle.back(), ply.vertex ? ply.vertex->at : begin);
    const Element* vertex = ply.vertex;
    std::vector<int> axisOf(vertex ? vertex->properties.size() : 0, -1);  // the coordinate each property holds
    for (int k = 0; k < 3 && vertex; ++k) axisOf[static_cast<size_t>(ply.xyz[k])] = k;
    refused = EachItem(parts, parallel, [&](size_t part, Problem& problem) {
      thread_local std::vector<int32_t> corners;
      int32_t(*out)[3] = node + firstTriangle[part];
      if (vertex)
        EachRecordLine(lines, part, vertex->firstRecord, vertex->firstRecord + vertex->count,
                       [&](int64_t index, const char* line, const char* stop) {
                         double* row = x[index - vertex->firstRecord];
                         return EachAsciiValue(line, stop, *vertex, ply, problem, [&](int i, int64_t k, const char* token) {
                           const int axis = k == -1 ? axisOf[static_cast<size_t>(i)] : -1;
                           return axis < 0 || ReadCoordinate(token, end, &row[axis], problem);
                         });
                       });
      if (face)
        EachRecordLine(lines, part, face->firstRecord, face->firstRecord + face->count,
                       [&](int64_t, const char* line, const char* stop) {
                         corners.clear();
                         const bool read = EachAsciiValue(line, stop, *face, ply, problem, [&](int i, int64_t k, const char* token) {
                           if (i != ply.indices || k < 0) return true;
                           const char* q = token;
                           int64_t v;
                           if (!ParseIndex(q, end, &v)) {
                             problem.Keep({token, std::string("index ") + TokenText(token, end) + " is not an integer"});
                             return false;
                           }
                           if (v < 0 || v >= vertices) {
                             problem.Keep({token, std::string("index ") + std::to_string(v) + " is not one of the " +
                                                      std::to_string(vertices) + " vertices"});
                             return false;
                           }
                           corners.push_back(static_cast<int32_t>(v + 1));
                           return true;
                         });
                         if (!read) return false;
                         Fan(corners.data(), corners.size(), out);
                         out += static_cast<int64_t>(corners.size()) - 2;
                         return true;
                       });
    });
  }
  if (refused.at) Refuse(refused);
  for (int32_t t = 0; t < ntri; ++t) iflag[t] = 1;
}
