// STL. Binary: an 80-byte header, the number of triangles (4 bytes), then
// 50 bytes a triangle: its normal and its three corners (3 floats each,
// little-endian) and 2 bytes of attributes; input.cpp tells it by that size
// alone, as its header may begin with "solid". ASCII: "solid NAME", then
// facets ("facet normal nx ny nz", "outer loop", three "vertex x y z",
// "endloop", "endfacet"), then "endsolid NAME", and as many solids as the
// file holds (keywords in any case).
//
// Each solid with facets is a block. STL writes every corner of every facet
// out, so the corners of a solid are welded: corners whose coordinates are
// equal (as read; -0 is 0) are one node, and the nodes are numbered in the
// order their first corner appears. The welding finds each corner's first
// equal corner in tables hashed with a seed of the run, which no input can
// aim at; on several workers each keeps the corners of its own range of
// hashes, so that the result is the same on any number of them. The facet
// normals are not used, but a file whose normals point against their
// corners' order on most facets gets a warning line.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "translator/formats.h"
#include "translator/numbers.h"
#include "translator/ostrel.h"
#include "translator/parallel.h"
#include "translator/reader.h"
#include "translator/run.h"

namespace {

// ---- Welding ------------------------------------------------------------------

uint64_t Seed() {
  static const uint64_t seed =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      reinterpret_cast<uintptr_t>(&seed) * 0x9E3779B97F4A7C15;
  return seed;
}

inline uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccd;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53;
  return h ^ (h >> 33);
}

// A corner's coordinates as bits (Bits: those of float or of double), with
// -0 made 0.
template <class Bits, class Real>
inline Bits BitsOf(Real v) {
  return v == 0 ? 0 : std::bit_cast<Bits>(v);
}

template <class Bits>
struct Slot {
  Bits key[3];
  int32_t corner;  // the first corner of these coordinates; -1: empty
};

template <class Bits>
inline uint64_t HashOf(const Bits key[3], uint64_t seed) {
  uint64_t h = seed;
  for (int k = 0; k < 3; ++k) h = Mix(h ^ static_cast<uint64_t>(key[k]));
  return h;
}

const int64_t kParallelCorners = 1 << 17;

// For every corner c of [begin, end), first[c] = the first corner of the
// range with the same coordinates, keyOf(c, key) giving them as bits. On
// several workers the hashes are made first, in parallel, and each worker
// then takes the corners whose hash falls in its share, in order.
template <class Bits, class KeyOf>
void FindFirstCorners(int64_t begin, int64_t end, KeyOf keyOf, int32_t* first) {
  const int workers = end - begin >= kParallelCorners ? WorkerCount() : 1;
  const uint64_t seed = Seed();
  uint64_t* hashes = nullptr;
  if (workers > 1) {
    hashes = NewTable<uint64_t>(static_cast<size_t>(end - begin), " bytes of memory for the corners' hashes in ReadVrml");
    ParallelParts(static_cast<size_t>(end - begin), workers, [&](size_t from, size_t to, int) {
      Bits key[3];
      for (size_t i = from; i < to; ++i) {
        keyOf(begin + static_cast<int64_t>(i), key);
        hashes[i] = HashOf(key, seed);
      }
    });
  }
  ParallelParts(static_cast<size_t>(workers), workers, [&](size_t, size_t, int worker) {
    // Room for a third of the corners (a closed mesh has a sixth as many
    // nodes), grown to twice its size when seven tenths are taken.
    size_t capacity = 64;
    while (capacity < static_cast<size_t>((end - begin) / (3 * workers))) capacity *= 2;
    std::vector<Slot<Bits>> table(capacity, Slot<Bits>{{0, 0, 0}, -1});
    size_t used = 0;
    auto place = [&](std::vector<Slot<Bits>>& t, const Slot<Bits>& s, uint64_t h) -> Slot<Bits>& {
      const size_t mask = t.size() - 1;
      size_t i = h & mask;
      while (t[i].corner >= 0 && !(t[i].key[0] == s.key[0] && t[i].key[1] == s.key[1] && t[i].key[2] == s.key[2]))
        i = (i + 1) & mask;
      return t[i];
    };
    // The next kAhead corners of the worker's are found and their slots
    // fetched meanwhile: the table is far larger than the caches.
    const int kAhead = 16;
    Slot<Bits> ahead[kAhead];
    uint64_t aheadHash[kAhead];
    int head = 0, waiting = 0;
    int64_t scan = begin;
    auto fetch = [&] {
      for (; scan < end; ++scan) {
        const int r = (head + waiting) % kAhead;
        Slot<Bits>& s = ahead[r];
        uint64_t h;
        if (hashes) {
          h = hashes[scan - begin];
          if (static_cast<int>((h >> 56) % static_cast<uint64_t>(workers)) != worker) continue;
          keyOf(scan, s.key);
        } else {
          keyOf(scan, s.key);
          h = HashOf(s.key, seed);
        }
        s.corner = static_cast<int32_t>(scan++);
        aheadHash[r] = h;
        __builtin_prefetch(&table[h & (table.size() - 1)]);
        ++waiting;
        return;
      }
    };
    for (int k = 0; k < kAhead; ++k) fetch();
    while (waiting > 0) {
      Slot<Bits> s = ahead[head];
      const uint64_t h = aheadHash[head];
      head = (head + 1) % kAhead;
      --waiting;
      fetch();
      Slot<Bits>& at = place(table, s, h);
      if (at.corner >= 0) {
        first[s.corner] = at.corner;
        continue;
      }
      at = s;
      first[s.corner] = s.corner;
      if (++used * 10 > table.size() * 7) {
        std::vector<Slot<Bits>> larger(2 * table.size(), Slot<Bits>{{0, 0, 0}, -1});
        for (const Slot<Bits>& old : table)
          if (old.corner >= 0) place(larger, old, HashOf(old.key, seed)) = old;
        table.swap(larger);
      }
    }
  });
  if (hashes) FreeTable(hashes);
}

// Turns first[] (over all corners, in node) into node numbers by first
// appearance and fills x, coordinatesOf(c, row) giving corner c's.
template <class CoordinatesOf>
void NumberNodes(int64_t corners, CoordinatesOf coordinatesOf, const char* at) {
  int32_t* first = &node[0][0];
  const int parts = corners >= kParallelCorners ? WorkerCount() : 1;
  std::vector<int64_t> firstNode(static_cast<size_t>(parts) + 1, 0);
  auto each = [&](auto work) {
    ParallelParts(static_cast<size_t>(corners), parts, [&](size_t from, size_t to, int part) { work(from, to, part); });
  };
  each([&](size_t from, size_t to, int part) {
    int64_t n = 0;
    for (size_t c = from; c < to; ++c) n += first[c] == static_cast<int32_t>(c);
    firstNode[static_cast<size_t>(part) + 1] = n;
  });
  for (int p = 0; p < parts; ++p) firstNode[static_cast<size_t>(p) + 1] += firstNode[static_cast<size_t>(p)];
  AllocatePoints(firstNode[static_cast<size_t>(parts)], at);
  // The first corners take their numbers, as negatives; then every other
  // corner takes its first corner's; then the signs go.
  each([&](size_t from, size_t to, int part) {
    int32_t number = static_cast<int32_t>(firstNode[static_cast<size_t>(part)]);
    for (size_t c = from; c < to; ++c)
      if (first[c] == static_cast<int32_t>(c)) {
        coordinatesOf(static_cast<int64_t>(c), x[number]);
        first[c] = -++number;
      }
  });
  each([&](size_t from, size_t to, int) {
    for (size_t c = from; c < to; ++c)
      if (first[c] >= 0) first[c] = first[first[c]];
  });
  each([&](size_t from, size_t to, int) {
    for (size_t c = from; c < to; ++c) first[c] = -first[c];
  });
}

// Counts the facets whose normal points with and against their corners'
// order (a facet without a normal or an area counts for neither).
struct Orientation {
  std::atomic<int64_t> with{0}, against{0};
  static void Count(const double n[3], const double a[3], const double b[3], const double c[3], int64_t& with_,
                    int64_t& against_) {
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double d = n[0] * (u[1] * v[2] - u[2] * v[1]) + n[1] * (u[2] * v[0] - u[0] * v[2]) + n[2] * (u[0] * v[1] - u[1] * v[0]);
    with_ += d > 0;
    against_ += d < 0;
  }
  void Add(int64_t w, int64_t a) {
    with += w;
    against += a;
  }
  void Warn(int64_t facets) const {
    if (2 * against > facets)
      printf("Warning: the normals of %lld of the %lld facets of %s point against their corners' order: its "
             "triangles are probably listed clockwise\n",
             static_cast<long long>(against.load()), static_cast<long long>(facets), inputPath);
  }
};

// ---- Binary STL -----------------------------------------------------------------

inline float FloatAt(const char* p) {
  static_assert(std::endian::native == std::endian::little);
  float f;
  memcpy(&f, p, 4);
  return f;
}

void ReadBinaryStl(const char* begin, const char* end) {
  placesInBytes = true;
  const uint64_t count = static_cast<unsigned char>(begin[80]) | static_cast<unsigned char>(begin[81]) << 8 |
                         static_cast<unsigned char>(begin[82]) << 16 |
                         static_cast<uint64_t>(static_cast<unsigned char>(begin[83])) << 24;
  if (84 + 50 * count != static_cast<uint64_t>(end - begin))
    RejectAt(begin + 80, std::string("not a text file, nor a binary STL: a count of ") + std::to_string(count) +
                             " triangles would need " + std::to_string(84 + 50 * count) + " bytes, the file has " +
                             std::to_string(end - begin));
  const int64_t triangles = static_cast<int64_t>(count);
  const char* data = begin + 84;
  AllocateTriangles(triangles, begin + 80);
  auto corner = [&](int64_t c) { return data + 50 * (c / 3) + 12 + 12 * (c % 3); };

  // Every coordinate finite; the normals against the corners.
  Orientation orientation;
  Problem problem = EachItem(static_cast<size_t>((triangles + 65535) / 65536), triangles >= 65536,
                             [&](size_t part, Problem& found) {
    int64_t with = 0, against = 0;
    for (int64_t t = static_cast<int64_t>(part) * 65536; t < std::min(triangles, static_cast<int64_t>(part + 1) * 65536); ++t) {
      double v[4][3];
      for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i) v[k][i] = FloatAt(data + 50 * t + 12 * k + 4 * i);
      for (int k = 1; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
          if (!std::isfinite(v[k][i])) {
            found.Keep({data + 50 * t + 12 * k + 4 * i, std::string("coordinate ") + std::to_string(v[k][i]) + " is not a finite number"});
            return;
          }
      orientation.Count(v[0], v[1], v[2], v[3], with, against);
      iflag[t] = 1;
    }
    orientation.Add(with, against);
  });
  if (problem.at) Refuse(problem);
  orientation.Warn(triangles);

  FindFirstCorners<uint32_t>(0, 3 * triangles, [&](int64_t c, uint32_t key[3]) {
    const char* p = corner(c);
    for (int i = 0; i < 3; ++i) key[i] = BitsOf<uint32_t>(FloatAt(p + 4 * i));
  }, &node[0][0]);
  NumberNodes(3 * triangles, [&](int64_t c, double* row) {
    const char* p = corner(c);
    for (int i = 0; i < 3; ++i) row[i] = FloatAt(p + 4 * i);
  }, begin + 80);
}

// ---- ASCII STL ------------------------------------------------------------------

inline bool IsStlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The word at p is `keyword` (lower case), in any case.
template <size_t N>
inline bool IsKeyword(const char* p, const char* end, const char (&keyword)[N]) {
  const size_t n = N - 1;
  if (static_cast<size_t>(end - p) < n || (static_cast<size_t>(end - p) > n && !IsStlBlank(p[n]))) return false;
  for (size_t i = 0; i < n; ++i)
    if ((p[i] | 0x20) != keyword[i]) return false;
  return true;
}

// A line end after which a part may begin: before a "facet".
bool NotBeforeFacet(const char* lineEnd, const char*, const char* end) {
  const char* p = lineEnd + 1;
  while (p < end && IsStlBlank(*p)) ++p;
  return !IsKeyword(p, end, "facet");
}

enum class State { kBetweenSolids, kInSolid };

struct Part {
  const char* begin;
  const char* end;
  State start;
  State finish = State::kBetweenSolids;
  int64_t facets = 0, firstFacet = 0;
  std::vector<int64_t> solids;  // the part's facets before each "solid"
};

// Walks a part's words; with `corners`, stores the coordinates of its facets'
// corners from row 3 * part.firstFacet on and counts the normals.
struct Walk {
  const Part& part;
  char eol;
  const char* textEnd;
  Problem& problem;
  double (*corners)[3];  // null in the counting pass
  int64_t with = 0, against = 0;

  const char* p = nullptr;
  const char* Word() {
    while (p < part.end && IsStlBlank(*p)) ++p;
    return p;
  }
  void SkipWord() {
    while (p < part.end && !IsStlBlank(*p)) ++p;
  }
  bool Fail(const char* at, const std::string& what) {
    problem.Keep({at, what});
    return false;
  }
  template <size_t N>
  bool Expect(const char (&word)[N]) {
    const char* w = Word();
    if (w == part.end) return Fail(w, std::string("the file ends where \"") + word + "\" should follow");
    if (!IsKeyword(w, part.end, word)) return Fail(w, std::string("\"") + TokenText(w, textEnd) + "\" where \"" + word + "\" should follow");
    SkipWord();
    return true;
  }
  bool Numbers(double* out, bool normal) {
    for (int i = 0; i < 3; ++i) {
      const char* w = Word();
      if (w == part.end) return Fail(w, "the file ends inside a facet");
      const Number n = ParseCoordinate(p, textEnd, &out[i]);
      // Exporters write "nan" for the normal of a facet without area: a
      // normal is not used, and any number will do.
      if (n != Number::Ok && normal) {
        SkipWord();
        out[i] = 0;
      } else if (n != Number::Ok) {
        return Fail(w, std::string("coordinate ") + TokenText(w, textEnd) +
                           (n == Number::NotANumber ? " is not a number" : " is not a finite number"));
      }
    }
    return true;
  }
  bool Facet(int64_t facet) {
    double normal[3], v[3][3];
    if (!Expect("normal") || !Numbers(normal, true) || !Expect("outer") || !Expect("loop")) return false;
    for (int k = 0; k < 3; ++k) {
      const char* w = Word();
      if (IsKeyword(w, part.end, "endloop")) return Fail(w, "a facet of fewer than three vertices");
      if (!Expect("vertex") || !Numbers(v[k], false)) return false;
    }
    const char* w = Word();
    if (IsKeyword(w, part.end, "vertex")) return Fail(w, "a facet of more than three vertices");
    if (!Expect("endloop") || !Expect("endfacet")) return false;
    if (corners) {
      std::copy(&v[0][0], &v[0][0] + 9, corners[3 * facet]);
      Orientation::Count(normal, v[0], v[1], v[2], with, against);
    }
    return true;
  }
  // Returns false at a problem.
  bool Run(Part& out) {
    p = part.begin;
    State state = part.start;
    int64_t facet = part.firstFacet;
    for (;;) {
      const char* w = Word();
      if (w == part.end) break;
      if (state == State::kBetweenSolids) {
        if (!IsKeyword(w, part.end, "solid")) return Fail(w, std::string("\"") + TokenText(w, textEnd) + "\" where \"solid\" should begin");
        out.solids.push_back(facet - part.firstFacet);
        p = EndOfLine(w, part.end, eol);  // the rest of the line is the solid's name
        state = State::kInSolid;
      } else if (IsKeyword(w, part.end, "facet")) {
        SkipWord();
        if (!Facet(facet)) return false;
        ++facet;
      } else if (IsKeyword(w, part.end, "endsolid")) {
        p = EndOfLine(w, part.end, eol);
        state = State::kBetweenSolids;
      } else {
        return Fail(w, std::string("\"") + TokenText(w, textEnd) + "\" where \"facet\" or \"endsolid\" should follow");
      }
    }
    out.finish = state;
    out.facets = facet - part.firstFacet;
    return true;
  }
};

void ReadAsciiStl(const char* begin, const char* end) {
  const char eol = LineEndOf(begin, end);
  std::vector<Part> parts;
  const std::vector<const char*> cuts = CutAtLineEnds(begin, end, eol, NotBeforeFacet);
  for (size_t i = 0; i + 1 < cuts.size(); ++i)
    parts.push_back({cuts[i], cuts[i + 1], i == 0 ? State::kBetweenSolids : State::kInSolid, State::kBetweenSolids, 0, 0, {}});
  const bool parallel = end - begin >= kParallelTextBytes;

  Problem problem = EachItem(parts.size(), parallel, [&](size_t i, Problem& p) {
    Walk walk{parts[i], eol, end, p, nullptr};
    walk.Run(parts[i]);
  });
  // A part begins inside a solid: where the part before it did not end in
  // one, its first word ("facet") is out of place.
  for (size_t i = 1; i < parts.size(); ++i)
    if (parts[i - 1].finish != State::kInSolid) {
      const char* w = parts[i].begin;
      while (IsStlBlank(*w)) ++w;
      problem.Keep({w, std::string("\"") + TokenText(w, end) + "\" where \"solid\" should begin"});
    }
  if (!problem.at && parts.back().finish == State::kInSolid)
    problem.Keep({end > begin && end[-1] == eol ? end - 1 : end, "the file ends inside a solid"});
  if (problem.at) Refuse(problem);

  // The blocks: solids with facets, each a range of facets.
  int64_t facets = 0;
  std::vector<int64_t> blockFacets{0};
  for (Part& part : parts) {
    part.firstFacet = facets;
    for (int64_t before : part.solids)
      if (facets + before > blockFacets.back()) blockFacets.push_back(facets + before);
    facets += part.facets;
  }
  if (facets > blockFacets.back()) blockFacets.push_back(facets);

  AllocateTriangles(facets, begin);
  double(*corners)[3] =
      NewTable<double[3]>(static_cast<size_t>(3 * facets), " bytes of memory for the corners in ReadVrml");
  Orientation orientation;
  problem = EachItem(parts.size(), parallel, [&](size_t i, Problem& p) {
    Walk walk{parts[i], eol, end, p, corners};
    Part again = parts[i];
    walk.Run(again);
    orientation.Add(walk.with, walk.against);
  });
  if (problem.at) Refuse(problem);
  orientation.Warn(facets);

  for (size_t b = 0; b + 1 < blockFacets.size(); ++b) {
    std::fill(iflag + blockFacets[b], iflag + blockFacets[b + 1], static_cast<int32_t>(b) + 1);
    FindFirstCorners<uint64_t>(3 * blockFacets[b], 3 * blockFacets[b + 1], [&](int64_t c, uint64_t key[3]) {
      for (int i = 0; i < 3; ++i) key[i] = BitsOf<uint64_t>(corners[c][i]);
    }, &node[0][0]);
  }
  NumberNodes(3 * facets, [&](int64_t c, double* row) { std::copy(corners[c], corners[c] + 3, row); }, begin);
  FreeTable(corners);
}

}  // namespace

void ReadStl(const char* begin, const char* end, bool binary) {
  if (binary) ReadBinaryStl(begin, end);
  else ReadAsciiStl(begin, end);
}
