// A page scaled down to the size it is shown at: each new pixel is the average of
// the area of the page it covers, partly covered pixels counting by the part
// covered, so that thin strokes (1-bit text, lines of a drawing) stay visible as
// grey instead of vanishing between the pixels a nearest-neighbour scaler picks.
#include <algorithm>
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

// The rounded mean sum / whole (whole > 0): a multiplication by the reciprocal,
// put right where it misses by one (a division each would take far longer).
struct Mean {
  uint64_t whole;
  double perWhole;
  explicit Mean(uint64_t w) : whole(w), perWhole(1.0 / static_cast<double>(w)) {}
  // Every sum is below 2^63, so the conversions are the signed ones, which the
  // processor does in one instruction each.
  uint8_t operator()(uint64_t sum) const {
    const auto rounded = static_cast<int64_t>(sum + whole / 2);
    auto mean = static_cast<int64_t>(static_cast<double>(rounded) * perWhole);
    const auto w = static_cast<int64_t>(whole);
    if (mean * w > rounded) --mean;
    else if ((mean + 1) * w <= rounded) ++mean;
    return static_cast<uint8_t>(mean);
  }
};

// Adds share x values[i] to sums[i] for every i < count: the loop the compiler
// turns into vector instructions (the narrower the sums, the more at once).
template <class Sum>
void Accumulate(Sum* sums, const uint8_t* values, size_t count, Sum share) {
  for (size_t i = 0; i < count; ++i) sums[i] = static_cast<Sum>(sums[i] + share * values[i]);
}

// Each new row: the page's rows it covers summed down each column by their
// shares into `columnSums`, the rows given as bytes by `row(r)`; then
// `makeRow(out, sums)` makes the new row from those sums.
template <class Sum, class Row, class MakeRow>
void ScaleRows(const Axis& down, int32_t height, size_t stride, std::vector<Sum>& columnSums, uint8_t* out, Row row,
               MakeRow makeRow) {
  for (int32_t y = 0; y < height; ++y, out += stride) {
    std::fill(columnSums.begin(), columnSums.end(), Sum{0});
    for (int32_t k = down.start[y]; k < down.start[y + 1]; ++k) {
      Accumulate(columnSums.data(), row(down.first[y] + (k - down.start[y])), columnSums.size(),
                 static_cast<Sum>(down.share[k]));
    }
    makeRow(out, columnSums.data());
  }
}

// Each new pixel of an axis as the old pixels it covers: the first and the last,
// partly covered, and whole ones between them, [first + 1, middleEnd). With
// sums of the old pixels before each one, a new pixel takes the same few steps
// however many old ones it covers.
struct Run {
  int32_t first, last, middleEnd;
  uint32_t firstShare, lastShare;
};
std::vector<Run> Runs(const Axis& axis, int32_t to) {
  std::vector<Run> runs(static_cast<size_t>(to));
  for (int32_t i = 0; i < to; ++i) {
    const int32_t count = axis.start[i + 1] - axis.start[i], first = axis.first[i];
    const auto share = [&](int32_t k) { return static_cast<uint32_t>(axis.share[axis.start[i] + k]); };
    runs[i] = count == 1 ? Run{first, first, first + 1, share(0), 0}
                         : Run{first, first + count - 1, std::max(first + 1, first + count - 1), share(0), share(count - 1)};
  }
  return runs;
}

uint8_t Channel(uint32_t colour, int c) { return static_cast<uint8_t>(colour >> (16 - 8 * c)); }

}  // namespace

int32_t ScaleImageDown(const BitmapRecord& page, int32_t width, int32_t height, BitmapRecord* scaled,
                       std::vector<uint8_t>* pixels) {
  if (width < 1 || height < 1 || width > page.Width || height > page.Height) return TK_ERR_ARGUMENT;
  const int32_t stride = 3 * width;
  const uint64_t whole = uint64_t{static_cast<uint32_t>(page.Width)} * static_cast<uint32_t>(page.Height);
  const Mean mean(whole);
  try {
    const Axis across = Spread(page.Width, width), down = Spread(page.Height, height);
    pixels->resize(static_cast<size_t>(stride) * height);
    auto rowOf = [&](int32_t r) -> const uint8_t* { return page.Pixels + static_cast<size_t>(r) * page.Stride; };
    if (page.BitsPerPixel == 1) {
      // A 1-bit page is averaged as the share of its pixels of colour 1: a column
      // sums at most page.Height (16 bits), a new pixel at most page.Width x
      // page.Height (2^28). The colour of that mean is the mean of the colours:
      // each channel is ink x (whole - covered) + paper x covered, over whole.
      const uint32_t ink = page.Palette[0], paper = page.Palette[1];
      const bool greys = ink % 0x010101 == 0 && paper % 0x010101 == 0;  // black, white and the greys between
      std::vector<uint16_t> columnSums(static_cast<size_t>(page.Width));
      const std::vector<Run> runs = Runs(across, width);
      std::vector<uint32_t> before(static_cast<size_t>(page.Width) + 1);  // the sums of the columns left of each
      const auto full = static_cast<uint32_t>(width);                    // the share of a whole old pixel
      ScaleRows(down, height, stride, columnSums, pixels->data(), rowOf, [&](uint8_t* out, const uint16_t* sums) {
        uint32_t sum = 0;
        for (int32_t i = 0; i < page.Width; ++i) {
          before[i] = sum;
          sum += sums[i];
        }
        before[page.Width] = sum;
        for (int32_t x = 0; x < width; ++x, out += 3) {
          const Run& run = runs[x];
          const uint64_t covered = uint64_t{run.firstShare} * sums[run.first] + uint64_t{run.lastShare} * sums[run.last] +
                                   uint64_t{full} * (before[run.last] - before[run.first + 1]);
          if (covered == 0 || covered == whole) {
            for (int c = 0; c < 3; ++c) out[c] = Channel(covered ? paper : ink, c);
          } else if (greys) {
            out[0] = out[1] = out[2] = mean(Channel(ink, 0) * (whole - covered) + Channel(paper, 0) * covered);
          } else {
            for (int c = 0; c < 3; ++c) out[c] = mean(Channel(ink, c) * (whole - covered) + Channel(paper, c) * covered);
          }
        }
      });
    } else {
      // R, G and B: a column sums at most 255 x page.Height, a new pixel 255 x
      // page.Width x page.Height. An indexed row is turned into colours once,
      // though it may fall into two new rows.
      std::vector<uint32_t> columnSums(3 * static_cast<size_t>(page.Width));
      std::vector<uint8_t> colours(page.BitsPerPixel == 24 ? 0 : columnSums.size());
      int32_t coloured = -1;
      ScaleRows(down, height, stride, columnSums, pixels->data(),
                [&](int32_t r) -> const uint8_t* {
                  if (colours.empty()) return rowOf(r);
                  if (r != coloured) {
                    coloured = r;
                    const uint8_t* in = rowOf(r);
                    for (int32_t x = 0; x < page.Width; ++x) {
                      for (int c = 0; c < 3; ++c) colours[3 * x + c] = Channel(page.Palette[in[x]], c);
                    }
                  }
                  return colours.data();
                },
                [&](uint8_t* out, const uint32_t* columns) {
                  for (int32_t x = 0; x < width; ++x, out += 3) {
                    const uint32_t* sums = columns + 3 * static_cast<size_t>(across.first[x]);
                    uint64_t total[3] = {0, 0, 0};
                    for (int32_t j = across.start[x]; j < across.start[x + 1]; ++j, sums += 3) {
                      const auto share = uint64_t{static_cast<uint32_t>(across.share[j])};
                      for (int c = 0; c < 3; ++c) total[c] += share * sums[c];
                    }
                    for (int c = 0; c < 3; ++c) out[c] = mean(total[c]);
                  }
                });
    }
  } catch (const std::bad_alloc&) {
    std::vector<uint8_t>().swap(*pixels);
    return TK_ERR_NO_MEMORY;
  }
  *scaled = BitmapRecord{};
  scaled->Width = width;
  scaled->Height = height;
  scaled->BitsPerPixel = 24;
  scaled->Orientation = page.Orientation;
  scaled->Flags = TK_BITMAP_HOLDS_IMAGE;
  scaled->Stride = stride;
  scaled->Pixels = pixels->data();
  return TK_SUCCESS;
}
