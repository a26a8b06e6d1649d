// Polygons of a face set that is not convex, split by ear clipping: the
// polygon is projected onto the coordinate plane that its normal (Newell's)
// is most nearly perpendicular to, and an ear (a convex corner whose
// triangle holds no other corner) is cut off at a time, walking forwards
// from the corner after the last ear. Every triangle keeps the polygon's
// winding. A lap without an ear (a polygon that crosses itself or has no
// area) cuts the corner it stands at, so that the split always ends; so does
// a polygon whose ears take too long to find (thousands of concave corners,
// or of corners that do not turn), for the rest of its corners; a polygon
// whose normal is zero (all its corners at one point or on one line) is a
// fan at once.
#include <cmath>

#include "translator/ostrel.h"
#include "translator/reader.h"

namespace {

// Twice the signed area of the triangle a, b, c in the projection: positive
// when it turns as the polygon does.
inline double Turn(const EarScratch& s, size_t a, size_t b, size_t c) {
  return (s.u[b] - s.u[a]) * (s.v[c] - s.v[b]) - (s.v[b] - s.v[a]) * (s.u[c] - s.u[b]);
}

bool SamePlace(const EarScratch& s, size_t a, size_t b) { return s.u[a] == s.u[b] && s.v[a] == s.v[b]; }

// Whether the corner i, between p and q, is an ear; `steps` counts the
// corners looked at, a corner that does not turn too.
bool IsEar(const EarScratch& s, size_t p, size_t i, size_t q, int64_t& steps) {
  ++steps;
  if (!(Turn(s, p, i, q) > 0)) return false;
  for (size_t j = s.next[q]; j != p; j = s.next[j]) {
    ++steps;
    if (SamePlace(s, j, p) || SamePlace(s, j, i) || SamePlace(s, j, q)) continue;
    if (Turn(s, p, i, j) >= 0 && Turn(s, i, q, j) >= 0 && Turn(s, q, p, j) >= 0) return false;
  }
  return true;
}

}  // namespace

void ClipEars(const int32_t* corners, size_t n, int32_t (*out)[3], EarScratch& s) {
  double normal[3] = {0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    const double* a = x[corners[i] - 1];
    const double* b = x[corners[(i + 1) % n] - 1];
    normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
    normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
    normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  // Corners at one point or along one line: no inside to keep, and no ear
  // to find.
  if (normal[0] == 0 && normal[1] == 0 && normal[2] == 0) return Fan(corners, n, out);
  int drop = 2;
  if (std::fabs(normal[0]) >= std::fabs(normal[1]) && std::fabs(normal[0]) >= std::fabs(normal[2])) drop = 0;
  else if (std::fabs(normal[1]) >= std::fabs(normal[2])) drop = 1;
  // Seen from the side the normal points to, the polygon turns anticlockwise.
  const double flip = normal[drop] < 0 ? -1 : 1;
  s.u.resize(n);
  s.v.resize(n);
  s.prev.resize(n);
  s.next.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double* p = x[corners[i] - 1];
    s.u[i] = p[(drop + 1) % 3];
    s.v[i] = p[(drop + 2) % 3] * flip;
    s.prev[i] = (i + n - 1) % n;
    s.next[i] = (i + 1) % n;
  }
  int64_t steps = 0;
  const int64_t budget = 4096 * static_cast<int64_t>(n);
  size_t i = 0, left = n, misses = 0;
  auto cut = [&](size_t p, size_t c, size_t q) {
    (*out)[0] = corners[p];
    (*out)[1] = corners[c];
    (*out)[2] = corners[q];
    ++out;
  };
  while (left > 3) {
    size_t p = s.prev[i], q = s.next[i];
    if (misses < left && steps < budget && !IsEar(s, p, i, q, steps)) {
      ++misses;
      i = q;
      continue;
    }
    cut(p, i, q);
    s.next[p] = q;
    s.prev[q] = p;
    --left;
    misses = 0;
    i = q;
  }
  cut(s.prev[i], i, s.next[i]);
}
