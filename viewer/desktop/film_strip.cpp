// The film strip drawn from shapes. Sizes below 64 pixels put every edge on a pixel
// boundary (crisp lines, square corners); larger ones keep the shapes' own edges,
// with rounded corners, and are smoothed by 4 x 4 samples a pixel. From 48 pixels
// on, the frames show a scene: a hill and a sun that rises from one frame to the next.
#include "viewer/desktop/film_strip.h"

#include <algorithm>
#include <cmath>

namespace {

struct Box {
  double x0, y0, x1, y1, radius;
};

struct Layout {
  Box body;
  Box holes[2][7];
  Box frames[2];
  bool scene;
};

// A box given by its centre and size in parts of the icon's side, in pixels.
Box Place(int size, double cx, double cy, double w, double h, double radius) {
  if (size >= 64) {
    return {(cx - w / 2) * size, (cy - h / 2) * size, (cx + w / 2) * size, (cy + h / 2) * size, radius * size};
  }
  // An even number of whole pixels, so that the box and its mirror image stay alike.
  double pw = std::max(2.0, 2 * std::round(w * size / 2)), ph = std::max(2.0, 2 * std::round(h * size / 2));
  double x0 = std::round(cx * size - pw / 2), y0 = std::round(cy * size - ph / 2);
  return {x0, y0, x0 + pw, y0 + ph, 0};
}

Layout LayOut(int size) {
  Layout l{};
  l.body = Place(size, 0.5, 0.5, 0.94, 0.76, 0.035);
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 7; ++i) l.holes[row][i] = Place(size, 0.5 + (i - 3) * 0.125, row ? 0.795 : 0.205, 0.065, 0.08, 0.02);
  }
  l.frames[0] = Place(size, 0.2925, 0.5, 0.385, 0.4, 0.025);
  l.frames[1] = Place(size, 0.7075, 0.5, 0.385, 0.4, 0.025);
  l.scene = size >= 48;
  return l;
}

bool Inside(const Box& b, double x, double y) {
  if (x < b.x0 || x >= b.x1 || y < b.y0 || y >= b.y1) return false;
  double cx = std::clamp(x, b.x0 + b.radius, b.x1 - b.radius);
  double cy = std::clamp(y, b.y0 + b.radius, b.y1 - b.radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= b.radius * b.radius;
}

uint32_t Mix(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0xFF000000;
  for (int shift = 0; shift < 24; shift += 8) {
    double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
  }
  return out;
}

// What a frame shows at (x, y): lit film, brighter at the top; in a scene, a sun
// (higher in the second frame) above a hill.
uint32_t FrameColour(const Box& f, int index, bool scene, double x, double y) {
  double u = (x - f.x0) / (f.x1 - f.x0), v = (y - f.y0) / (f.y1 - f.y0);
  uint32_t lit = Mix(0xFFF8E6AC, 0xFFE8B860, v);
  if (!scene) return lit;
  double hillU = (u - 0.5) / 0.8, hillV = (v - 1.25) / 0.6;
  if (hillU * hillU + hillV * hillV <= 1) return 0xFF9C6A2C;
  double sunU = u - (index ? 0.62 : 0.34), sunV = (v - (index ? 0.3 : 0.5)) * (f.y1 - f.y0) / (f.x1 - f.x0);
  if (sunU * sunU + sunV * sunV <= 0.13 * 0.13) return 0xFFFFFBEA;
  return lit;
}

// The colour at (x, y), 0 outside the film.
uint32_t Sample(const Layout& l, double x, double y) {
  if (!Inside(l.body, x, y)) return 0;
  for (const auto& row : l.holes) {
    for (const Box& hole : row) {
      if (Inside(hole, x, y)) return FILM_STRIP_HOLE;
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (Inside(l.frames[i], x, y)) return FrameColour(l.frames[i], i, l.scene, x, y);
  }
  return FILM_STRIP_FILM;
}

}  // namespace

std::vector<uint32_t> DrawFilmStrip(int size) {
  if (size == FILM_STRIP_SMALL) {
    auto small = FilmStripSmall();
    return {small.begin(), small.end()};
  }
  Layout l = LayOut(size);
  constexpr int SAMPLES = 4;
  std::vector<uint32_t> pixels(static_cast<size_t>(size) * size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The samples' colours weighted by their coverage (premultiplied), then divided out.
      double sum[3] = {0, 0, 0};
      int covered = 0;
      for (int sy = 0; sy < SAMPLES; ++sy) {
        for (int sx = 0; sx < SAMPLES; ++sx) {
          uint32_t c = Sample(l, x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES);
          if ((c >> 24) == 0) continue;
          ++covered;
          for (int k = 0; k < 3; ++k) sum[k] += (c >> (16 - 8 * k)) & 0xFF;
        }
      }
      if (covered == 0) continue;
      uint32_t argb = static_cast<uint32_t>(std::lround(255.0 * covered / (SAMPLES * SAMPLES))) << 24;
      for (int k = 0; k < 3; ++k) argb |= static_cast<uint32_t>(std::lround(sum[k] / covered)) << (16 - 8 * k);
      pixels[static_cast<size_t>(y) * size + x] = argb;
    }
  }
  return pixels;
}
