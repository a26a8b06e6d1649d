// The array stage: the point and index arrays that the blocks use, cut into
// slices of about kSliceBytes and read in parallel, twice. The counting
// pass counts the numbers of every point slice and checks and counts the
// faces of every index slice (slices of faces, fans and strips end right
// after a -1, so none spans two); the tables are then allocated at exactly
// the counted sizes, and the filling pass converts every slice into its
// place in them. Every problem is found with its place in the text; the
// first one in the text is refused (those of the counting pass before any
// table exists). A block whose arrays other blocks use too (USE, instances)
// reads them again into rows of its own, as long as all blocks together
// hold at most kMaxExpansion times the points and triangles of the arrays.
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "translator/numbers.h"
#include "translator/ostrel.h"
#include "translator/parallel.h"
#include "translator/reader.h"
#include "translator/run.h"

namespace {

const ptrdiff_t kSliceBytes = 256 * 1024;
// Below this many bytes of arrays the threads would cost more than they save.
const ptrdiff_t kParallelBytes = 1 << 20;

struct Slice {
  const char* begin;
  const char* end;
  int32_t array;
  bool last;          // the last slice of its array
  int64_t count = 0;  // the numbers of a point slice or a slice of triangles, the triangles of others
  int64_t first = 0;  // the same of the array's slices before it
  int64_t vertices = 0;     // the points a slice of fan or strip counts uses
  int64_t firstVertex = 0;  // the same of the array's slices before it
  bool plainTriangles = false;  // counted by CountPlainTriangles
};

struct Block {
  int32_t faceSet;
  int32_t pointArray;
  int64_t nodeOffset = 0;  // nodes of the blocks before it
  int64_t points = 0;
  int64_t firstRow = 0;  // its first triangle's row
  int64_t triangles = 0;
};

// Arrays whose slices may end anywhere between two numbers; the others end
// a slice right after a -1.
bool CutAnywhere(ArrayKind kind) {
  return kind == ArrayKind::Points || kind == ArrayKind::Triangles || kind == ArrayKind::FanCounts ||
         kind == ArrayKind::StripCounts;
}

// What a face of an index array is called in messages.
const char* FaceWord(ArrayKind kind) {
  return kind == ArrayKind::Fans || kind == ArrayKind::FanCounts     ? "fan"
         : kind == ArrayKind::Strips || kind == ArrayKind::StripCounts ? "strip"
                                                                       : "face";
}

inline const char* SkipSeparators(const char* p, const char* end, bool comments) {
  for (;;) {
    while (p < end && IsBlank(*p)) ++p;
    if (!comments || p == end || *p != '#') return p;
    while (p < end && *p != '\n' && *p != '\r') ++p;
  }
}

// The numbers (tokens) of a slice of a point array.
int64_t CountNumbers(const char* p, const char* end, bool comments) {
  int64_t n = 0;
  if (!comments) {
    EachBlock(p, end, [&n](const char*, const ByteClasses&, uint64_t starts) {
      n += CountBits(starts);
      return true;
    });
    return n;
  }
  for (p = SkipSeparators(p, end, true); p < end; p = SkipSeparators(TokenEnd(p, end), end, true)) ++n;
  return n;
}

// The end of a slice that begins at `from`: about kSliceBytes on, where no
// number and no comment is cut, and in an index array right after a -1.
const char* SliceEnd(const char* from, const ArrayText& a) {
  if (a.end - from <= kSliceBytes) return a.end;
  const char* q = from + kSliceBytes;
  if (a.comments) {
    const char* feed = static_cast<const char*>(memchr(q, '\n', static_cast<size_t>(a.end - q)));
    q = feed ? feed + 1 : a.end;
  } else {
    while (q < a.end && !IsBlank(*q)) ++q;
  }
  if (CutAnywhere(a.kind)) return q;
  for (;;) {
    q = SkipSeparators(q, a.end, a.comments);
    if (q == a.end) return q;
    int64_t v;
    if (ParseIndex(q, a.end, &v) && v == -1) return q;
  }
}

std::string IndexText(const char* token, const char* end) {
  return Quoted(std::string_view(token, static_cast<size_t>(TokenEnd(token, end) - token)));
}

// Calls index(token, value) for the indices of a slice in turn, while it
// returns true. Returns the first token that is not an integer, or null.
template <class PerIndex>
const char* EachIndex(const Slice& s, bool comments, PerIndex index) {
  for (const char* p = SkipSeparators(s.begin, s.end, comments); p < s.end; p = SkipSeparators(p, s.end, comments)) {
    const char* token = p;
    int64_t v;
    if (!ParseIndex(p, s.end, &v)) return token;
    if (!index(token, v)) break;
  }
  return nullptr;
}

// The usual slice of faces: without comments, every face a triangle ended by
// -1, every other index decimal digits alone. Its triangles are counted from
// the classes of its bytes, without reading a number: a "-" must begin a
// token "-1", and three tokens come before each. False for any other slice,
// which is counted index by index. The filling then reads only the corners.
bool CountPlainTriangles(Slice& s) {
  int64_t faces = 0;
  int corners = 0;          // of the face begun
  uint64_t minusBefore = 0;  // the '-' of the block before, moved on by 64 bits
  bool plain = true;
  EachBlock(s.begin, s.end, [&](const char*, const ByteClasses& c, uint64_t starts) {
    const uint64_t afterMinus = c.minus << 1 | minusBefore >> 63, twoAfterMinus = c.minus << 2 | minusBefore >> 62;
    minusBefore = c.minus;
    if ((~c.blank & ~c.digit & ~c.minus) | (c.minus & ~starts) | (afterMinus & ~c.one) | (twoAfterMinus & ~c.blank)) {
      plain = false;
      return false;
    }
    uint64_t cornerStarts = starts & ~c.minus;
    for (uint64_t ends = c.minus; ends; ends &= ends - 1) {
      const uint64_t before = (ends & (0 - ends)) - 1;
      if (corners + CountBits(cornerStarts & before) != 3) {
        plain = false;
        return false;
      }
      ++faces;
      corners = 0;
      cornerStarts &= ~before;
    }
    corners += CountBits(cornerStarts);
    return true;
  });
  if (!plain || corners != 0) return false;
  s.count = faces;
  s.plainTriangles = true;
  return true;
}

// Checks and counts the faces (fans, strips) of an index slice; polygons of
// more than three corners are split only where asked.
void CountFaces(Slice& s, const ArrayText& a, bool polygons, Problem& problem) {
  if (!a.comments && CountPlainTriangles(s)) return;
  int64_t corners = 0;
  const char* faceBegin = nullptr;
  bool refused = false;
  polygons |= a.kind != ArrayKind::Polygons;
  auto endFace = [&](const char* at) {
    if (corners < 3) problem.Keep({corners ? faceBegin : at, std::string("a ") + FaceWord(a.kind) + " has fewer than three corners"});
    else if (corners > 3 && !polygons) problem.Keep({faceBegin, "", true});
    else s.count += corners - 2;
    refused = corners < 3 || (corners > 3 && !polygons);
    corners = 0;
    return !refused;
  };
  const char* bad = EachIndex(s, a.comments, [&](const char* token, int64_t v) {
    if (v == -1) return endFace(token);
    if (corners++ == 0) faceBegin = token;
    return true;
  });
  if (bad) problem.Keep({bad, "index " + IndexText(bad, s.end) + " is not an integer"});
  // The last face may go without its -1; other slices end right after one.
  else if (!refused && corners > 0) endFace(s.end);
}

// Checks and counts the fans or strips of a slice of counts: the
// triangles, and the points they use.
void CountCounts(Slice& s, const ArrayText& a, Problem& problem) {
  const char* bad = EachIndex(s, a.comments, [&](const char* token, int64_t k) {
    if (k < 3) {
      problem.Keep({token, std::string("a ") + FaceWord(a.kind) + " has fewer than three corners"});
      return false;
    }
    s.count += k - 2;
    s.vertices += k;
    return true;
  });
  if (bad) problem.Keep({bad, "count " + IndexText(bad, s.end) + " is not an integer"});
}

void FillPoints(const Slice& s, const ArrayText& a, const Block& b, Problem& problem) {
  double* out = &x[0][0] + 3 * b.nodeOffset + s.first;
  // Reads the coordinate at `token`; returns its end, or null after a problem.
  auto coordinate = [&](const char* token) -> const char* {
    const char* p = token;
    Number n = ParseCoordinate(p, s.end, out++);
    if (n == Number::Ok) return p;
    std::string text = Quoted(std::string_view(token, static_cast<size_t>(p - token)));
    problem.Keep({token, "coordinate " + text + (n == Number::NotANumber ? " is not a number" : " is not a finite number")});
    return nullptr;
  };
  if (!a.comments) {
    // The tokens by their starts, so that each is read apart from the one before.
    EachBlock(s.begin, s.end, [&](const char* at, const ByteClasses&, uint64_t starts) {
      for (; starts; starts &= starts - 1)
        if (!coordinate(at + std::countr_zero(starts))) return false;
      return true;
    });
    return;
  }
  for (const char* p = SkipSeparators(s.begin, s.end, true); p < s.end; p = SkipSeparators(p, s.end, true))
    if (!(p = coordinate(p))) return;
}

// The n - 2 triangles of a face that is not a plain polygon split as a fan:
// a polygon that is not convex by ear clipping, a strip with every other
// triangle turned back as X3D draws it; each turned the other way round
// where the corners go clockwise.
[[gnu::noinline]] void WriteOtherTriangles(ArrayKind kind, const int32_t* c, size_t n, bool convex, bool ccw,
                                           int64_t row, EarScratch& scratch) {
  if (kind == ArrayKind::Strips || kind == ArrayKind::StripCounts) {
    for (size_t k = 0; k + 2 < n; ++k) {
      int32_t* t = node[row + static_cast<int64_t>(k)];
      t[0] = c[k + (k & 1)];
      t[1] = c[k + 1 - (k & 1)];
      t[2] = c[k + 2];
    }
  } else if (n == 3 || convex || kind != ArrayKind::Polygons) {
    Fan(c, n, &node[row]);
  } else {
    ClipEars(c, n, &node[row], scratch);
  }
  if (!ccw)
    for (int64_t r = row; r < row + static_cast<int64_t>(n) - 2; ++r) std::swap(node[r][0], node[r][2]);
}

// Writes the n - 2 triangles of a face of n corners from row `row` on.
inline void WriteTriangles(ArrayKind kind, const int32_t* c, size_t n, bool convex, bool ccw, int64_t row,
                           EarScratch& scratch) {
  if (ccw && kind == ArrayKind::Polygons && (n == 3 || convex)) Fan(c, n, &node[row]);
  else WriteOtherTriangles(kind, c, n, convex, ccw, row, scratch);
}

std::string OutsidePoints(int64_t v, const Block& b) {
  return "index " + std::to_string(v) + " is not one of its shape's " + std::to_string(b.points) + " points";
}

// The triangles of a slice that CountPlainTriangles counted: its tokens, by
// their starts, but for each "-1".
void FillPlainTriangles(const Slice& s, const ArrayText& a, const Block& b, const FaceSet& faceSet, bool convex,
                        EarScratch& scratch, Problem& problem) {
  int64_t row = b.firstRow + s.first;
  int32_t corners[3];
  int k = 0;
  EachBlock(s.begin, s.end, [&](const char* at, const ByteClasses& c, uint64_t starts) {
    for (uint64_t tokens = starts & ~c.minus; tokens; tokens &= tokens - 1) {
      const char* token = at + std::countr_zero(tokens);
      // Digits alone, ended by a blank: those of one word where it holds them.
      int64_t v;
      const DigitWord w = s.end - token >= 8 ? ReadDigitWord(token) : DigitWord{0, 8};
      if (w.count < 8) {
        v = LeadingDigitsValue(w, w.count);
      } else {
        const char* q = token;
        ParseIndex(q, s.end, &v);
      }
      if (v >= b.points) {
        problem.Keep({token, OutsidePoints(v, b)});
        return false;
      }
      corners[k++] = static_cast<int32_t>(v + 1 + b.nodeOffset);
      if (k == 3) {
        WriteTriangles(a.kind, corners, 3, convex, faceSet.ccw, row++, scratch);
        k = 0;
      }
    }
    return true;
  });
}

void FillFaces(const Slice& s, const ArrayText& a, const Block& b, const FaceSet& faceSet, bool convex,
               std::vector<int32_t>& corners, EarScratch& scratch, Problem& problem) {
  if (s.plainTriangles) return FillPlainTriangles(s, a, b, faceSet, convex, scratch, problem);
  int64_t row = b.firstRow + s.first;
  corners.clear();  // a slice refused part-way may have left some
  auto emit = [&] {
    WriteTriangles(a.kind, corners.data(), corners.size(), convex, faceSet.ccw, row, scratch);
    row += static_cast<int64_t>(corners.size()) - 2;
    corners.clear();
  };
  bool refused = false;
  EachIndex(s, a.comments, [&](const char* token, int64_t v) {  // the counting saw they are all integers
    if (v == -1) {
      emit();
    } else if (v < 0 || v >= b.points) {
      problem.Keep({token, OutsidePoints(v, b)});
      refused = true;
    } else {
      corners.push_back(static_cast<int32_t>(v + 1 + b.nodeOffset));
    }
    return !refused;
  });
  if (!refused && !corners.empty()) emit();
}

// The indices of a slice of an IndexedTriangleSet, three a triangle, into
// their places in `node` (beyond the last whole triangle: none).
void FillTriangleIndices(const Slice& s, const ArrayText& a, const Block& b, Problem& problem) {
  int32_t* out = &node[b.firstRow][0];
  int64_t at = s.first;
  const char* bad = EachIndex(s, a.comments, [&](const char* token, int64_t v) {
    if (v < 0 || v >= b.points) {
      problem.Keep({token, OutsidePoints(v, b)});
      return false;
    }
    if (at < 3 * b.triangles) out[at] = static_cast<int32_t>(v + 1 + b.nodeOffset);
    ++at;
    return true;
  });
  if (bad) problem.Keep({bad, "index " + IndexText(bad, s.end) + " is not an integer"});
}

// The fans or strips of a slice of counts, over the points that follow one
// another.
void FillCounted(const Slice& s, const ArrayText& a, const Block& b, const FaceSet& faceSet, std::vector<int32_t>& corners,
                 EarScratch& scratch, Problem& problem) {
  int64_t row = b.firstRow + s.first, vertex = s.firstVertex;
  EachIndex(s, a.comments, [&](const char* token, int64_t k) {  // the counting saw they are whole and at least 3
    if (vertex + k > b.points) {
      problem.Keep({token, std::string("the ") + FaceWord(a.kind) + "s of this " + GeometryName(faceSet.geometry) +
                               " need more than its " + std::to_string(b.points) + " points"});
      return false;
    }
    corners.clear();
    for (int64_t i = 0; i < k; ++i) corners.push_back(static_cast<int32_t>(vertex + i + 1 + b.nodeOffset));
    WriteTriangles(a.kind, corners.data(), corners.size(), true, faceSet.ccw, row, scratch);
    row += k - 2;
    vertex += k;
    return true;
  });
}

bool IsIdentity(const Placement& p) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      if (p.m[i][j] != (i == j ? 1 : 0)) return false;
  return true;
}

// Moves every block's points to where its placement puts them; a point
// that lands outside the doubles is a problem at its Shape. Points that
// stay where they are keep their text's values to the sign of a zero.
Problem PlacePoints(const Scene& scene, const std::vector<Block>& blocks) {
  Problem problem;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const Placement& p = scene.placements[b];
    if (IsIdentity(p)) continue;
    std::atomic<bool> finite{true};
    ParallelFor(static_cast<size_t>(blocks[b].points), 1 << 16, [&](size_t begin, size_t end, int) {
      bool allFinite = true;
      for (size_t n = static_cast<size_t>(blocks[b].nodeOffset) + begin; n < static_cast<size_t>(blocks[b].nodeOffset) + end; ++n) {
        const double v[3] = {x[n][0], x[n][1], x[n][2]};
        for (int i = 0; i < 3; ++i) {
          x[n][i] = p.m[i][0] * v[0] + p.m[i][1] * v[1] + p.m[i][2] * v[2] + p.m[i][3];
          allFinite &= std::isfinite(x[n][i]);
        }
      }
      if (!allFinite) finite = false;
    });
    if (!finite) problem.Keep({scene.blocks[b].at, "a point of this Shape is not finite once its Transform nodes are applied"});
  }
  return problem;
}


// Sums that stop short of overflowing.
int64_t AddSaturated(int64_t a, int64_t b) { return a > INT64_MAX / 2 - b ? INT64_MAX / 2 : a + b; }

// Refuses blocks that hold more than kMaxExpansion times the points (or
// triangles) of the file, at the USE of the block that goes beyond.
void CheckExpansion(const Scene& scene, const std::vector<Block>& blocks, const std::vector<bool>& own,
                    int64_t Block::*count, const char* what) {
  int64_t held = 0, total = 0;
  for (size_t b = 0; b < blocks.size(); ++b)
    if (own[b]) held = AddSaturated(held, blocks[b].*count);
  // Beyond this many, the limits of the tables refuse the file.
  if (held > INT64_MAX / 2 / kMaxExpansion) return;
  for (size_t b = 0; b < blocks.size(); ++b) {
    total = AddSaturated(total, blocks[b].*count);
    if (total > kMaxExpansion * held)
      RejectAt(scene.blocks[b].usedAt, std::string("its USEs would give more than ") + std::to_string(kMaxExpansion) +
                                           " times the " + std::to_string(held) + " " + what + " it holds");
  }
}

}  // namespace

void ReadArrays(const Scene& scene, bool polygons) {
  // The slices of every array that a block uses, each array once.
  std::vector<Slice> slices;
  std::vector<size_t> firstSlice(scene.arrays.size() + 1, SIZE_MAX);
  std::vector<bool> used(scene.arrays.size(), false);
  for (const SceneBlock& b : scene.blocks)
    for (int32_t a : {b.points, scene.faceSets[static_cast<size_t>(b.faceSet)].indices})
      if (a >= 0) used[static_cast<size_t>(a)] = true;
  ptrdiff_t bytes = 0;
  for (size_t a = 0; a < scene.arrays.size(); ++a) {
    firstSlice[a] = slices.size();
    if (!used[a]) continue;
    const ArrayText& text = scene.arrays[a];
    bytes += text.end - text.begin;
    for (const char* p = text.begin;;) {
      const char* end = SliceEnd(p, text);
      slices.push_back({p, end, static_cast<int32_t>(a), end == text.end});
      if (end == text.end) break;
      p = end;
    }
  }
  firstSlice[scene.arrays.size()] = slices.size();
  const bool parallel = bytes >= kParallelBytes;

  // Counting; like the checks of the faces, before any table exists.
  Problem problem = EachItem(slices.size(), parallel, [&](size_t i, Problem& p) {
    Slice& s = slices[i];
    const ArrayText& a = scene.arrays[static_cast<size_t>(s.array)];
    switch (a.kind) {
      case ArrayKind::Points:
      case ArrayKind::Triangles: s.count = CountNumbers(s.begin, s.end, a.comments); break;
      case ArrayKind::FanCounts:
      case ArrayKind::StripCounts: CountCounts(s, a, p); break;
      default: CountFaces(s, a, polygons, p); break;
    }
  });
  std::vector<int64_t> total(scene.arrays.size(), 0), vertices(scene.arrays.size(), 0);
  for (Slice& s : slices) {
    s.first = total[static_cast<size_t>(s.array)];
    // A count of fans or strips may promise any number of triangles.
    total[static_cast<size_t>(s.array)] = AddSaturated(total[static_cast<size_t>(s.array)], s.count);
    s.firstVertex = vertices[static_cast<size_t>(s.array)];
    vertices[static_cast<size_t>(s.array)] = AddSaturated(vertices[static_cast<size_t>(s.array)], s.vertices);
  }
  for (size_t a = 0; a < scene.arrays.size(); ++a)
    if (used[a] && scene.arrays[a].kind == ArrayKind::Points && total[a] % 3 != 0)
      problem.Keep({scene.arrays[a].end, "a point has fewer than three coordinates"});
  if (problem.at) Refuse(problem);

  // The blocks, and which of them hold the points and triangles of the
  // file: the first of each array (of each VRML 1.0 face set's points).
  std::vector<Block> blocks;
  std::vector<bool> ownPoints, ownTriangles;
  std::vector<bool> indicesSeen(scene.arrays.size(), false);
  for (const SceneBlock& sb : scene.blocks) {
    const FaceSet& faceSet = scene.faceSets[static_cast<size_t>(sb.faceSet)];
    Block b{sb.faceSet, sb.points};
    b.points = sb.points >= 0 ? total[static_cast<size_t>(sb.points)] / 3 : 0;
    bool ownFaces = sb.ownPoints;
    if (faceSet.geometry == Geometry::TriangleSet) {
      b.triangles = b.points / 3;
    } else if (faceSet.indices >= 0) {
      const size_t a = static_cast<size_t>(faceSet.indices);
      b.triangles = scene.arrays[a].kind == ArrayKind::Triangles ? total[a] / 3 : total[a];
      ownFaces = !indicesSeen[a];
      indicesSeen[a] = true;
    }
    blocks.push_back(b);
    ownPoints.push_back(sb.ownPoints);
    ownTriangles.push_back(ownFaces);
  }
  CheckExpansion(scene, blocks, ownPoints, &Block::points, "points");
  CheckExpansion(scene, blocks, ownTriangles, &Block::triangles, "triangles");
  int64_t points = 0, triangles = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    Block& b = blocks[i];
    b.nodeOffset = points;
    b.firstRow = triangles;
    points += b.points;
    triangles += b.triangles;
    if (points > kMaxPoints) RejectAt(scene.arrays[static_cast<size_t>(b.pointArray)].begin, "more than " + std::to_string(kMaxPoints) + " points");
    if (triangles > kMaxTriangles) {
      const int32_t indices = scene.faceSets[static_cast<size_t>(b.faceSet)].indices;
      RejectAt(indices >= 0 ? scene.arrays[static_cast<size_t>(indices)].begin : scene.blocks[i].at,
               "more than " + std::to_string(kMaxTriangles) + " triangles");
    }
  }

  node = NewTable<int32_t[3]>(static_cast<size_t>(triangles), " bytes of memory for node in ReadVrml");
  iflag = NewTable<int32_t>(static_cast<size_t>(triangles), " bytes of memory for iflag in ReadVrml");
  x = NewTable<double[3]>(static_cast<size_t>(points), " bytes of memory for x in ReadVrml");

  // The work of filling: every slice of a block's arrays, points first, as
  // the faces of a concave polygon are split by its points.
  struct Item {
    size_t slice;
    size_t block;
  };
  std::vector<Item> pointItems, faceItems;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const FaceSet& faceSet = scene.faceSets[static_cast<size_t>(blocks[b].faceSet)];
    for (int32_t a : {blocks[b].pointArray, faceSet.indices}) {
      if (a < 0) continue;
      std::vector<Item>& items = a == blocks[b].pointArray ? pointItems : faceItems;
      for (size_t s = firstSlice[static_cast<size_t>(a)]; s < firstSlice[static_cast<size_t>(a) + 1]; ++s) items.push_back({s, b});
    }
  }
  problem = EachItem(pointItems.size(), parallel, [&](size_t i, Problem& p) {
    const Slice& s = slices[pointItems[i].slice];
    FillPoints(s, scene.arrays[static_cast<size_t>(s.array)], blocks[pointItems[i].block], p);
  });
  // Points that could not be read leave nothing to clip ears by.
  const bool pointsRead = problem.at == nullptr;
  if (pointsRead && !scene.placements.empty()) problem.Keep(PlacePoints(scene, blocks));
  Problem faces = EachItem(faceItems.size(), parallel, [&](size_t i, Problem& p) {
    thread_local std::vector<int32_t> corners;
    thread_local EarScratch scratch;
    const Slice& s = slices[faceItems[i].slice];
    const Block& b = blocks[faceItems[i].block];
    const FaceSet& faceSet = scene.faceSets[static_cast<size_t>(b.faceSet)];
    const ArrayText& a = scene.arrays[static_cast<size_t>(s.array)];
    int64_t first = b.firstRow + s.first, rows = s.count;
    if (a.kind == ArrayKind::Triangles) {
      FillTriangleIndices(s, a, b, p);
      // The rows whose first corner is in this slice.
      first = b.firstRow + (s.first + 2) / 3;
      rows = std::min(b.firstRow + b.triangles, b.firstRow + (s.first + s.count + 2) / 3) - first;
    } else if (a.kind == ArrayKind::FanCounts || a.kind == ArrayKind::StripCounts) {
      FillCounted(s, a, b, faceSet, corners, scratch, p);
    } else {
      FillFaces(s, a, b, faceSet, faceSet.convex || !pointsRead, corners, scratch, p);
    }
    for (int64_t r = first; r < first + rows; ++r) iflag[r] = static_cast<int32_t>(faceItems[i].block) + 1;
  });
  problem.Keep(faces);
  // What no index slice gives: the triangles of a TriangleSet, and those of
  // an IndexedTriangleSet turned where its corners go clockwise.
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    const FaceSet& faceSet = scene.faceSets[static_cast<size_t>(b.faceSet)];
    const bool triangleSet = faceSet.geometry == Geometry::TriangleSet;
    if (!triangleSet && (faceSet.ccw || faceSet.geometry != Geometry::IndexedTriangleSet)) continue;
    for (int64_t r = 0; r < b.triangles; ++r) {
      int32_t* t = node[b.firstRow + r];
      if (triangleSet) {
        for (int k = 0; k < 3; ++k) t[k] = static_cast<int32_t>(b.nodeOffset + 3 * r + k + 1);
        iflag[b.firstRow + r] = static_cast<int32_t>(i) + 1;
      }
      if (!faceSet.ccw) std::swap(t[0], t[2]);
    }
  }
  if (problem.at) Refuse(problem);
  nnode = static_cast<int32_t>(points);
  ntri = static_cast<int32_t>(triangles);
}
