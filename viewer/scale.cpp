// A page scaled down to the size it is shown at: each new pixel is the average of
// the area of the page it covers, partly covered pixels counting by the part
// covered, so that thin strokes (1-bit text, lines of a drawing) stay visible as
// grey instead of vanishing between the pixels a nearest-neighbour scaler picks.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "viewer/viewer.h"

namespace {

// How the pixels of one axis of `from` pixels fall into `to` (<= from) new
// pixels. In units of 1/to of a pixel, new pixel i covers [i * from, (i + 1) *
// from) and old pixel k covers [k * to, (k + 1) * to), so every share is an exact
// integer and the shares of a new pixel add up to `from`.
struct Axis {
  std::vector<int32_t> first;  // first old pixel of each new pixel, to + 1 entries (the last: from)
  std::vector<int32_t> share;  // for each new pixel in turn, the share of each of its old pixels
  std::vector<int32_t> start;  // where each new pixel's shares begin in `share`
};

Axis Spread(int32_t from, int32_t to) {
  Axis axis;
  axis.first.reserve(to + 1);
  axis.start.reserve(to + 1);
  for (int32_t i = 0; i < to; ++i) {
    int64_t begin = int64_t{i} * from, end = begin + from;
    auto old = static_cast<int32_t>(begin / to);
    axis.first.push_back(old);
    axis.start.push_back(static_cast<int32_t>(axis.share.size()));
    for (; int64_t{old} * to < end; ++old) {
      int64_t covered = std::min(end, int64_t{old + 1} * to) - std::max(begin, int64_t{old} * to);
      axis.share.push_back(static_cast<int32_t>(covered));
    }
  }
  axis.first.push_back(from);
  axis.start.push_back(static_cast<int32_t>(axis.share.size()));
  return axis;
}

}  // namespace

int32_t ScaleImageDown(const BitmapRecord& page, int32_t width, int32_t height, BitmapRecord* scaled,
                       std::unique_ptr<uint8_t[]>* pixels) {
  if (width < 1 || height < 1 || width > page.Width || height > page.Height) return TK_ERR_ARGUMENT;
  const int32_t stride = 3 * width;
  try {
    Axis across = Spread(page.Width, width), down = Spread(page.Height, height);
    pixels->reset(new uint8_t[static_cast<size_t>(stride) * height]);
    // One row of the page as R, G, B bytes; its sums across into the new columns
    // (at most 255 x page.Width a colour), kept for the next new row, which the
    // page's row may also fall into; the new row's sums of those (times page.Height).
    std::vector<uint8_t> colours(page.BitsPerPixel == 24 ? 0 : 3 * static_cast<size_t>(page.Width));
    std::vector<uint32_t> rowSums(static_cast<size_t>(stride));
    std::vector<uint64_t> sums(static_cast<size_t>(stride));
    const uint64_t whole = uint64_t{static_cast<uint32_t>(page.Width)} * static_cast<uint32_t>(page.Height);
    const double perWhole = 1.0 / static_cast<double>(whole);
    int32_t summedRow = -1;
    for (int32_t y = 0; y < height; ++y) {
      std::fill(sums.begin(), sums.end(), 0);
      for (int32_t k = down.start[y]; k < down.start[y + 1]; ++k) {
        const int32_t row = down.first[y] + (k - down.start[y]);
        if (row != summedRow) {
          summedRow = row;
          const uint8_t* in = page.Pixels + static_cast<size_t>(row) * page.Stride;
          if (page.BitsPerPixel != 24) {
            for (int32_t x = 0; x < page.Width; ++x) {
              uint32_t colour = page.Palette[in[x]];
              colours[3 * x] = static_cast<uint8_t>(colour >> 16);
              colours[3 * x + 1] = static_cast<uint8_t>(colour >> 8);
              colours[3 * x + 2] = static_cast<uint8_t>(colour);
            }
            in = colours.data();
          }
          for (int32_t x = 0; x < width; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            const uint8_t* p = in + 3 * static_cast<size_t>(across.first[x]);
            for (int32_t j = across.start[x]; j < across.start[x + 1]; ++j, p += 3) {
              const auto share = static_cast<uint32_t>(across.share[j]);
              r += share * p[0];
              g += share * p[1];
              b += share * p[2];
            }
            rowSums[3 * x] = r;
            rowSums[3 * x + 1] = g;
            rowSums[3 * x + 2] = b;
          }
        }
        const auto share = static_cast<uint64_t>(down.share[k]);
        for (int32_t i = 0; i < stride; ++i) sums[i] += share * rowSums[i];
      }
      // The rounded mean: a multiplication by the reciprocal, put right where it
      // misses by one (a division each would take a fifth of the time).
      uint8_t* out = pixels->get() + static_cast<size_t>(y) * stride;
      for (int32_t i = 0; i < stride; ++i) {
        const uint64_t rounded = sums[i] + whole / 2;
        auto mean = static_cast<uint64_t>(static_cast<double>(rounded) * perWhole);
        if (mean * whole > rounded) --mean;
        else if ((mean + 1) * whole <= rounded) ++mean;
        out[i] = static_cast<uint8_t>(mean);
      }
    }
  } catch (const std::bad_alloc&) {
    pixels->reset();
    return TK_ERR_NO_MEMORY;
  }
  *scaled = BitmapRecord{};
  scaled->Width = width;
  scaled->Height = height;
  scaled->BitsPerPixel = 24;
  scaled->Orientation = page.Orientation;
  scaled->Flags = TK_BITMAP_HOLDS_IMAGE;
  scaled->Stride = stride;
  scaled->Pixels = pixels->get();
  return TK_SUCCESS;
}
