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

#include "translator/ostrel.h"
#include "translator/parallel.h"
#include "translator/reader.h"
#include "translator/run.h"

namespace {

const ptrdiff_t kSliceBytes = 256 * 1024;
// Below this many bytes of arrays the threads would cost more than they save.
const ptrdiff_t kParallelBytes = 1 << 20;
const int64_t kMaxPoints = INT32_MAX;
// Every count derived from the triangles (sides, edges, edge ends at nodes,
// boundary entries) stays within 32 bits below this.
const int64_t kMaxTriangles = INT32_MAX / 6;

struct Slice {
  const char* begin;
  const char* end;
  int32_t array;
  bool last;          // the last slice of its array
  int64_t count = 0;  // the numbers of a point slice, the triangles of an index slice
  int64_t first = 0;  // the numbers or triangles of the array's slices before it
};

struct Problem {
  const char* at = nullptr;  // null: no problem
  std::string what;
  bool nonTriangular = false;
  void Keep(const Problem& other) {
    if (other.at && (!at || other.at < at)) *this = other;
  }
};

struct Block {
  int32_t faceSet;
  int64_t nodeOffset = 0;  // nodes of the blocks before it
  int64_t points = 0;
  int64_t firstRow = 0;  // its first triangle's row
};

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline const char* SkipSeparators(const char* p, const char* end, bool comments) {
  for (;;) {
    while (p < end && IsBlank(*p)) ++p;
    if (!comments || p == end || *p != '#') return p;
    while (p < end && *p != '\n' && *p != '\r') ++p;
  }
}

inline bool EndsNumber(const char* p, const char* end) { return p == end || IsBlank(*p) || *p == '#'; }

inline const char* TokenEnd(const char* p, const char* end) {
  while (!EndsNumber(p, end)) ++p;
  return p;
}

// The value of eight digits, digit values (not characters) with the first
// in byte 0: neighbours joined into pairs, pairs into fours, fours into eight.
uint32_t EightDigitsValue(uint64_t digits) {
  digits = (digits * (10 * 256 + 1)) >> 8 & 0x00FF00FF00FF00FF;
  digits = (digits * (100 * 65536 + 1)) >> 16 & 0x0000FFFF0000FFFF;
  return static_cast<uint32_t>((digits * (10000 * (uint64_t{1} << 32) + 1)) >> 32);
}

// Eight bytes at p as digit values, and how many of them, from the first,
// are decimal digits: the bytes before the first that is not one.
struct DigitWord {
  uint64_t digits;
  int count;
};

DigitWord ReadDigitWord(const char* p) {
  static_assert(std::endian::native == std::endian::little);
  uint64_t word;
  memcpy(&word, p, 8);
  const uint64_t digits = word ^ 0x3030303030303030;  // digit values where there are digits
  // Per byte: set where the value is 10 or more (a carry runs only out of
  // such a byte, past the first of them, which is all that counts).
  const uint64_t others = ((digits + 0x0606060606060606) | digits) & 0xF0F0F0F0F0F0F0F0;
  return {digits, std::countr_zero(others) / 8};
}

// The value of the first n (1 to 8) digits of a DigitWord.
uint32_t LeadingDigitsValue(DigitWord w, int n) { return EightDigitsValue(n == 8 ? w.digits : w.digits << (64 - 8 * n)); }

// The usual index, one to seven decimal digits or -1 followed by a blank,
// read from eight bytes at once, without a branch per character. True when
// p held one.
inline bool ParseShortIndex(const char*& p, const char* end, int64_t* value) {
  if (end - p < 8) return false;
  const DigitWord w = ReadDigitWord(p);
  const int n = w.count;
  if (n >= 1 && n <= 7 && EndsNumber(p + n, end)) {
    *value = LeadingDigitsValue(w, n);
    p += n;
    return true;
  }
  uint64_t word;
  memcpy(&word, p, 8);
  if (n == 0 && (word & 0xffff) == ('-' | '1' << 8) && EndsNumber(p + 2, end)) {
    *value = -1;
    p += 2;
    return true;
  }
  return false;
}

// Any index: a decimal or hexadecimal (0x) integer with an optional sign; p
// moves past the token. Values beyond 2^40 saturate, so they stay out of range.
[[gnu::noinline]] bool ParseAnyIndex(const char*& p, const char* end, int64_t* value) {
  const char* s = p;
  bool negative = false;
  if (s < end && (*s == '+' || *s == '-')) negative = *s++ == '-';
  int64_t v = 0;
  const char* digits = s;
  const int64_t kSaturated = int64_t{1} << 40;
  if (end - s > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    digits = s += 2;
    for (; s < end; ++s) {
      int d = IsDigit(*s) ? *s - '0' : (*s | 0x20) >= 'a' && (*s | 0x20) <= 'f' ? (*s | 0x20) - 'a' + 10 : -1;
      if (d < 0) break;
      if (v < kSaturated) v = v * 16 + d;
    }
  } else {
    for (; s < end && IsDigit(*s); ++s)
      if (v < kSaturated) v = v * 10 + (*s - '0');
  }
  bool ok = s > digits && EndsNumber(s, end);
  p = ok ? s : TokenEnd(s, end);
  *value = negative ? -v : v;
  return ok;
}

// An index, the usual ones the short way.
inline bool ParseIndex(const char*& p, const char* end, int64_t* value) {
  return ParseShortIndex(p, end, value) || ParseAnyIndex(p, end, value);
}

enum class Number { Ok, NotANumber, NotFinite };

const double kExactPowersOf10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

const uint64_t kDigitShifts[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Appends the run of decimal digits at s to m, eight at a time where eight
// bytes are left. Returns the end of the run, or null once m has taken more
// than 19 digits in all (`taken`), which it could not hold.
inline const char* AddDigits(const char* s, const char* end, uint64_t& m, int& taken) {
  for (;;) {
    int n;
    uint64_t value;
    if (end - s >= 8) {
      DigitWord w = ReadDigitWord(s);
      n = w.count;
      if (n == 0) return s;
      value = LeadingDigitsValue(w, n);
    } else {
      n = 0;
      value = 0;
      while (s + n < end && IsDigit(s[n])) value = value * 10 + static_cast<uint64_t>(s[n++] - '0');
      if (n == 0) return s;
    }
    taken += n;
    if (taken > 19) return nullptr;
    m = m * kDigitShifts[n] + value;
    s += n;
    if (n < 8) return s;
  }
}

// The usual coordinate: a sign, digits with a point and fraction, an
// exponent, at most 19 digits in all, whose value the decimal digits as an
// integer below 2^53 times or over an exact power of ten give: one correctly
// rounded operation on exact doubles, the value the library reads. True
// when p held one.
bool ParseShortCoordinate(const char*& p, const char* end, double* value) {
  const char* s = p;
  const uint64_t negative = *s == '-';
  s += *s == '-' || *s == '+';
  uint64_t m = 0;
  int taken = 0;
  s = AddDigits(s, end, m, taken);
  int exponent = 0;
  if (s && s < end && *s == '.') {
    const char* fraction = s + 1;
    s = AddDigits(fraction, end, m, taken);
    if (s) exponent = -static_cast<int>(s - fraction);
  }
  if (!s || taken == 0) return false;
  if (s < end && (*s == 'e' || *s == 'E')) {
    ++s;
    const bool down = s < end && *s == '-';
    if (s < end && (*s == '-' || *s == '+')) ++s;
    int shift = 0, digits = 0;
    for (; s < end && IsDigit(*s) && digits < 3; ++digits) shift = shift * 10 + (*s++ - '0');
    if (digits == 0) return false;
    exponent += down ? -shift : shift;
  }
  if (!EndsNumber(s, end) || m > (uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
  double v = static_cast<double>(m);
  v = exponent < 0 ? v / kExactPowersOf10[-exponent] : v * kExactPowersOf10[exponent];
  *value = std::bit_cast<double>(std::bit_cast<uint64_t>(v) | negative << 63);  // no branch on the sign
  p = s;
  return true;
}

// A coordinate: optional sign, digits with an optional point and fraction,
// optional exponent; p moves past the token.
Number ParseCoordinate(const char*& p, const char* end, double* value) {
  if (ParseShortCoordinate(p, end, value)) return Number::Ok;
  const char* start = *p == '+' ? p + 1 : p;
  const char* body = *p == '+' || *p == '-' ? p + 1 : p;
  if (body == end || !(IsDigit(*body) || *body == '.')) {
    p = TokenEnd(p, end);
    return Number::NotANumber;
  }
  auto result = std::from_chars(start, end, *value, std::chars_format::general);
  if (result.ec == std::errc::invalid_argument || !EndsNumber(result.ptr, end)) {
    p = TokenEnd(result.ptr > p ? result.ptr : p, end);
    return Number::NotANumber;
  }
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone beyond the range; strtod gives the
    // correctly rounded underflow or the overflow to infinity.
    std::string text(start, result.ptr);
    *value = strtod(text.c_str(), nullptr);
  }
  p = result.ptr;
  return std::isfinite(*value) ? Number::Ok : Number::NotFinite;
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
      for (size_t k = 1; k + 1 < n; ++k) {
        node[row + static_cast<int64_t>(k) - 1][0] = corners[0];
        node[row + static_cast<int64_t>(k) - 1][1] = corners[k];
        node[row + static_cast<int64_t>(k) - 1][2] = corners[k + 1];
      }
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

// Runs work(item, problem) for items [0, n), in parallel parts for arrays
// large enough; the first problem in the text.
template <class Work>
Problem EachItem(size_t n, bool parallel, Work work) {
  int parts = parallel ? WorkerCount() : 1;
  std::vector<Problem> problems(static_cast<size_t>(parts));
  ParallelParts(n, parts, [&](size_t begin, size_t end, int part) {
    for (size_t i = begin; i < end; ++i) work(i, problems[static_cast<size_t>(part)]);
  });
  Problem first;
  for (const Problem& p : problems) first.Keep(p);
  return first;
}

[[noreturn]] void Refuse(const Problem& p) {
  if (p.nonTriangular) {
    printf("There are non-triangular faces...\n");
    EndRun();
  }
  RejectAt(p.at, p.what);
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
