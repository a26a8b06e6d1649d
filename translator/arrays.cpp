// The array stage: the point and index arrays that the blocks use, cut into
// slices of about kSliceBytes and read in parallel, twice. The counting
// pass counts the numbers of every point slice and checks and counts the
// faces of every index slice (index slices end right after a -1, so no face
// spans two); the tables are then allocated at exactly the counted sizes,
// and the filling pass converts every slice into its place in them. Every
// problem is found with its place in the text; the first one in the text is
// refused (those of the counting pass before any table exists).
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
  int64_t count = 0;  // the numbers of a point slice, the triangles of an index slice
  int64_t first = 0;  // the numbers or triangles of the array's slices before it
};

struct Block {
  int32_t faceSet;
  int64_t nodeOffset = 0;  // nodes of the blocks before it
  int64_t points = 0;
  int64_t firstRow = 0;  // its first triangle's row
};

inline const char* SkipSeparators(const char* p, const char* end, bool comments) {
  for (;;) {
    while (p < end && IsBlank(*p)) ++p;
    if (!comments || p == end || *p != '#') return p;
    while (p < end && *p != '\n' && *p != '\r') ++p;
  }
}

// Per byte of eight, its top bit set where the byte is a blank (IsBlank:
// ' ', ',' and '\t' to '\r'), exactly: no carry crosses a byte.
uint64_t BlankBytes(uint64_t word) {
  const uint64_t tops = 0x8080808080808080, rest = 0x7F7F7F7F7F7F7F7F;
  auto zeros = [=](uint64_t w) { return ~(((w & rest) + rest) | w) & tops; };
  const uint64_t low = word & rest;
  const uint64_t controls = (low + 0x7777777777777777) & ~(low + 0x7272727272727272) & ~word & tops;  // 9 to 13
  return zeros(word ^ 0x2020202020202020) | zeros(word ^ 0x2C2C2C2C2C2C2C2C) | controls;
}

// The numbers (tokens) of a slice of a point array.
int64_t CountNumbers(const char* p, const char* end, bool comments) {
  int64_t n = 0;
  if (!comments) {
    // A number begins wherever a character that is not blank follows one
    // that is; a slice begins after a bracket or a blank. Eight characters
    // at a time, each byte told whether the one before it is blank.
    uint64_t blanks = uint64_t{1} << 63;  // as if the byte before the slice were one
    for (; end - p >= 8; p += 8) {
      uint64_t word;
      memcpy(&word, p, 8);
      const uint64_t here = BlankBytes(word);
      const uint64_t before = here << 8 | blanks >> 56;
      // The starts' top bits summed in the top byte (no popcount instruction on every x86-64).
      n += static_cast<int64_t>(((before & ~here & 0x8080808080808080) >> 7) * 0x0101010101010101 >> 56);
      blanks = here;
    }
    auto blank = [](unsigned char c) -> unsigned {
      return c == ' ' || c == ',' || static_cast<unsigned char>(c - '\t') < 5;
    };
    unsigned before = static_cast<unsigned>(blanks >> 63);
    for (; p < end; ++p) {
      unsigned here = blank(static_cast<unsigned char>(*p));
      n += before & (here ^ 1);
      before = here;
    }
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
  if (a.points) return q;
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

// Checks and counts the faces of an index slice.
void CountFaces(Slice& s, const ArrayText& a, bool polygons, Problem& problem) {
  int64_t corners = 0;
  const char* faceBegin = nullptr;
  bool refused = false;
  auto endFace = [&](const char* at) {
    if (corners < 3) problem.Keep({corners ? faceBegin : at, "a face has fewer than three corners"});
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

void FillPoints(const Slice& s, const ArrayText& a, const Block& b, Problem& problem) {
  double* out = &x[0][0] + 3 * b.nodeOffset + s.first;
  const char* p = s.begin;
  for (;;) {
    p = SkipSeparators(p, s.end, a.comments);
    if (p == s.end) return;
    const char* token = p;
    Number n = ParseCoordinate(p, s.end, out++);
    if (n != Number::Ok) {
      std::string text = Quoted(std::string_view(token, static_cast<size_t>(p - token)));
      problem.Keep({token, "coordinate " + text + (n == Number::NotANumber ? " is not a number" : " is not a finite number")});
      return;
    }
  }
}

void FillFaces(const Slice& s, const ArrayText& a, const Block& b, bool convex, std::vector<int32_t>& corners,
               EarScratch& scratch, Problem& problem) {
  int64_t row = b.firstRow + s.first;
  corners.clear();  // a slice refused part-way may have left some
  auto emit = [&] {
    size_t n = corners.size();
    if (n == 3 || convex) {
      Fan(corners.data(), n, &node[row]);
    } else {
      ClipEars(corners.data(), n, &node[row], scratch);
    }
    row += static_cast<int64_t>(n) - 2;
    corners.clear();
  };
  bool refused = false;
  EachIndex(s, a.comments, [&](const char* token, int64_t v) {  // the counting saw they are all integers
    if (v == -1) {
      emit();
    } else if (v < 0 || v >= b.points) {
      problem.Keep({token, "index " + std::to_string(v) + " is not one of its shape's " + std::to_string(b.points) + " points"});
      refused = true;
    } else {
      corners.push_back(static_cast<int32_t>(v + 1 + b.nodeOffset));
    }
    return !refused;
  });
  if (!refused && !corners.empty()) emit();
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
    if (!finite) problem.Keep({scene.placedAt[b], "a point of this Shape is not finite once its Transform nodes are applied"});
  }
  return problem;
}

}  // namespace

void ReadArrays(const Scene& scene, bool polygons) {
  // The slices of every array that a block uses, each array once.
  std::vector<Slice> slices;
  std::vector<size_t> firstSlice(scene.arrays.size() + 1, SIZE_MAX);
  std::vector<bool> used(scene.arrays.size(), false);
  for (int32_t f : scene.blocks)
    for (int32_t a : {scene.faceSets[static_cast<size_t>(f)].points, scene.faceSets[static_cast<size_t>(f)].indices})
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
    if (a.points) s.count = CountNumbers(s.begin, s.end, a.comments);
    else CountFaces(s, a, polygons, p);
  });
  std::vector<int64_t> total(scene.arrays.size(), 0);
  for (Slice& s : slices) {
    s.first = total[static_cast<size_t>(s.array)];
    total[static_cast<size_t>(s.array)] += s.count;
  }
  for (size_t a = 0; a < scene.arrays.size(); ++a)
    if (used[a] && scene.arrays[a].points && total[a] % 3 != 0)
      problem.Keep({scene.arrays[a].end, "a point has fewer than three coordinates"});
  if (problem.at) Refuse(problem);

  std::vector<Block> blocks;
  int64_t points = 0, triangles = 0;
  for (int32_t f : scene.blocks) {
    const FaceSet& faceSet = scene.faceSets[static_cast<size_t>(f)];
    Block b{f, points, faceSet.points >= 0 ? total[static_cast<size_t>(faceSet.points)] / 3 : 0, triangles};
    points += b.points;
    triangles += faceSet.indices >= 0 ? total[static_cast<size_t>(faceSet.indices)] : 0;
    if (points > kMaxPoints)
      RejectAt(scene.arrays[static_cast<size_t>(faceSet.points)].begin, "more than " + std::to_string(kMaxPoints) + " points");
    if (triangles > kMaxTriangles)
      RejectAt(scene.arrays[static_cast<size_t>(faceSet.indices)].begin,
               "more than " + std::to_string(kMaxTriangles) + " triangles");
    blocks.push_back(b);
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
    for (int32_t a : {faceSet.points, faceSet.indices}) {
      if (a < 0) continue;
      std::vector<Item>& items = a == faceSet.points ? pointItems : faceItems;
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
    const bool convex = scene.faceSets[static_cast<size_t>(b.faceSet)].convex || !pointsRead;
    FillFaces(s, scene.arrays[static_cast<size_t>(s.array)], b, convex, corners, scratch, p);
    int64_t first = b.firstRow + s.first;
    for (int64_t r = first; r < first + s.count; ++r) iflag[r] = static_cast<int32_t>(faceItems[i].block) + 1;
  });
  problem.Keep(faces);
  if (problem.at) Refuse(problem);
  nnode = static_cast<int32_t>(points);
  ntri = static_cast<int32_t>(triangles);
}
