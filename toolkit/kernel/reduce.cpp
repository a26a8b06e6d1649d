// Colour reduction: converting an image to another depth. Reducing to an
// indexed depth picks a palette (a standard one, the image's own colours when
// they fit, or a median cut of a 15-bit histogram) and maps every pixel to its
// nearest entry, optionally with Floyd-Steinberg error diffusion.
#include <algorithm>
#include <cstring>
#include <vector>

#include "toolkit/kernel/image.h"

const uint32_t kEgaPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                  0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

namespace {

// Channel 0 is red, 1 green and 2 blue, so Channel(0xAA5500, 1) shifts by 8 and gives 0x55.
int Channel(uint32_t colour, int k) { return static_cast<int>((colour >> (16 - 8 * k)) & 0xFF); }

std::vector<uint32_t> StandardPalette(int32_t bits) {
  if (bits == 1) return {0x000000, 0xFFFFFF};
  if (bits == 4) return {kEgaPalette, kEgaPalette + 16};
  std::vector<uint32_t> palette;  // 8 bits: a 6x6x6 cube and 40 greys between its steps
  // Six levels a channel, 0 to 255 in steps of 51, make 216 entries; the 40 greys below bring the
  // palette to exactly 256.
  for (uint32_t r = 0; r < 6; ++r)
    for (uint32_t g = 0; g < 6; ++g)
      for (uint32_t b = 0; b < 6; ++b) palette.push_back((r * 51) << 16 | (g * 51) << 8 | b * 51);
  // Rounded 41sts of 255, from 6 (i = 1) to 249 (i = 40); black and white are already in the cube.
  // The factor 0x010101 repeats the level in all three channels.
  for (uint32_t i = 1; i <= 40; ++i) palette.push_back(((i * 255 + 20) / 41) * 0x010101);
  return palette;
}

// The image's distinct colours if there are at most `limit` of them.
bool DistinctColours(const BitmapRecord& image, size_t limit, std::vector<uint32_t>* colours) {
  colours->clear();
  for (int32_t y = 0; y < image.Height; ++y)
    for (int32_t x = 0; x < image.Width; ++x) {
      uint32_t c = PixelColour(image, x, y);
      if (std::find(colours->begin(), colours->end(), c) != colours->end()) continue;
      // A further colour ends the scan early, leaving a full but incomplete list that the caller
      // must replace.
      if (colours->size() == limit) return false;
      colours->push_back(c);
    }
  return true;
}

struct Bucket {
  uint8_t colour[3];
  uint64_t count;
};

// Median cut: split the box with the widest channel range at its weighted median
// until there are `size` boxes; each box's mean colour is a palette entry.
std::vector<uint32_t> MedianCutPalette(const BitmapRecord& image, size_t size) {
  // Four slots per 15-bit key: the sums of red, green and blue, then the pixel count.
  std::vector<uint64_t> sums(32768 * 4, 0);
  for (int32_t y = 0; y < image.Height; ++y)
    for (int32_t x = 0; x < image.Width; ++x) {
      uint32_t c = PixelColour(image, x, y);
      // The top five bits of each channel, packed: 0xFF8040 has 31, 16 and 8, so its key is
      // 0x7E08.
      size_t key = ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F);
      for (int k = 0; k < 3; ++k) sums[key * 4 + k] += Channel(c, k);
      ++sums[key * 4 + 3];
    }
  std::vector<Bucket> buckets;
  for (size_t key = 0; key < 32768; ++key) {
    uint64_t n = sums[key * 4 + 3];
    if (n == 0) continue;
    Bucket b{};
    // The rounded mean of the cell's pixels, not the cell's corner, so a colour alone in its cell
    // stays exact.
    for (int k = 0; k < 3; ++k) b.colour[k] = static_cast<uint8_t>((sums[key * 4 + k] + n / 2) / n);
    b.count = n;
    buckets.push_back(b);
  }

  struct Box { size_t begin, end; int channel, range; };
  auto measure = [&](Box& box) {
    // Starting below zero makes even a box of equal colours set its channel; on a tie the earlier
    // channel stays.
    box.range = -1;
    for (int k = 0; k < 3; ++k) {
      auto [lo, hi] = std::minmax_element(buckets.begin() + box.begin, buckets.begin() + box.end,
                                          [k](const Bucket& a, const Bucket& b) { return a.colour[k] < b.colour[k]; });
      int range = hi->colour[k] - lo->colour[k];
      if (range > box.range) box.range = range, box.channel = k;
    }
  };
  std::vector<Box> boxes{{0, buckets.size(), 0, 0}};
  measure(boxes[0]);
  while (boxes.size() < size) {
    // A box of one bucket counts as -1, below any box that can still be split. When even the
    // winner has one bucket, none can be split, and the palette stays shorter than `size`.
    auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
      return (a.end - a.begin > 1 ? a.range : -1) < (b.end - b.begin > 1 ? b.range : -1);
    });
    if (widest->end - widest->begin < 2) break;
    Box box = *widest;
    int k = box.channel;
    // Sorting reorders only this box's own stretch of buckets, so the other boxes' bounds and
    // ranges stay valid.
    std::sort(buckets.begin() + box.begin, buckets.begin() + box.end,
              [k](const Bucket& a, const Bucket& b) { return a.colour[k] < b.colour[k]; });
    uint64_t total = 0, half = 0;
    for (size_t i = box.begin; i < box.end; ++i) total += buckets[i].count;
    size_t split = box.begin + 1;
    // Stopping before the last bucket leaves both halves non-empty, which measure needs. Counts 5,
    // 1, 2 split after the first (5 * 2 >= 8); counts 1, 1, 6 never reach half and split before
    // the last.
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
      half += buckets[i].count;
      split = i + 1;
      if (half * 2 >= total) break;
    }
    Box low{box.begin, split, 0, 0}, high{split, box.end, 0, 0};
    measure(low);
    measure(high);
    *widest = low;
    // Comes after the write through `widest`, since push_back may move the boxes and invalidate
    // that iterator.
    boxes.push_back(high);
  }

  std::vector<uint32_t> palette;
  for (const Box& box : boxes) {
    uint64_t n = 0, s[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i) {
      n += buckets[i].count;
      // Weighted by pixel count, so common colours pull the entry towards themselves.
      for (int k = 0; k < 3; ++k) s[k] += buckets[i].colour[k] * buckets[i].count;
    }
    uint32_t c = 0;
    for (int k = 0; k < 3; ++k) c = (c << 8) | static_cast<uint32_t>((s[k] + n / 2) / n);
    palette.push_back(c);
  }
  return palette;
}

// Nearest palette entry by squared distance, remembering recent answers.
struct NearestColour {
  const std::vector<uint32_t>& palette;
  // Zero marks an empty slot. The answers hold for this one palette, which is held by reference
  // and must outlive the object.
  std::vector<uint32_t> keys = std::vector<uint32_t>(4096, 0);
  std::vector<uint8_t> answers = std::vector<uint8_t>(4096, 0);

  uint8_t operator()(int r, int g, int b) {
    // The added 1 keeps black from having key 0, which would match an empty slot and return an
    // answer never computed.
    uint32_t key = (static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b)) + 1;
    // The product wraps at 32 bits and its top 12 bits pick one of the 4096 slots. Colours that
    // share a slot overwrite each other, which costs only another search.
    size_t slot = (key * 2654435761u) >> 20;
    if (keys[slot] == key) return answers[slot];
    int best = 0, bestDistance = 1 << 30;
    for (size_t i = 0; i < palette.size(); ++i) {
      int dr = r - Channel(palette[i], 0), dg = g - Channel(palette[i], 1), db = b - Channel(palette[i], 2);
      int distance = dr * dr + dg * dg + db * db;
      // Strictly less, so the lowest index wins among equally near entries.
      if (distance < bestDistance) bestDistance = distance, best = static_cast<int>(i);
    }
    keys[slot] = key;
    answers[slot] = static_cast<uint8_t>(best);
    return static_cast<uint8_t>(best);
  }
};

void MapToPalette(const BitmapRecord& source, const std::vector<uint32_t>& palette, bool dither, BitmapRecord* out) {
  NearestColour nearest{palette};
  const int32_t w = source.Width;
  // Errors carried to this row and the next, with a spare pixel at each side.
  std::vector<int> here(static_cast<size_t>(w + 2) * 3, 0), next(here.size(), 0);
  for (int32_t y = 0; y < source.Height; ++y) {
    uint8_t* row = out->Pixels + static_cast<size_t>(y) * out->Stride;
    // After the swap below, `next` still holds the errors of the row just finished.
    std::fill(next.begin(), next.end(), 0);
    for (int32_t x = 0; x < w; ++x) {
      uint32_t c = PixelColour(source, x, y);
      int want[3];
      // Errors are stored in sixteenths and divided only here, once all shares are summed. The
      // clamp keeps each channel within the byte that the lookup key gives it.
      for (int k = 0; k < 3; ++k) want[k] = std::clamp(Channel(c, k) + (dither ? here[(x + 1) * 3 + k] / 16 : 0), 0, 255);
      uint8_t index = nearest(want[0], want[1], want[2]);
      row[x] = index;
      if (!dither) continue;
      for (int k = 0; k < 3; ++k) {
        int error = want[k] - Channel(palette[index], k);
        // Slots are shifted by one for the spare pixel, so x + 2 is the right-hand neighbour. An
        // error of 100 adds 700 there, which alone shifts that pixel by 43 (700 / 16).
        here[(x + 2) * 3 + k] += error * 7;
        next[x * 3 + k] += error * 3;
        next[(x + 1) * 3 + k] += error * 5;
        next[(x + 2) * 3 + k] += error;
      }
    }
    std::swap(here, next);
  }
}

}  // namespace

int32_t ConvertImage(const BitmapRecord& source, int32_t bitsPerPixel, PaletteChoice choice, bool dither,
                     const uint32_t* fixedPalette, int32_t paletteSize, BitmapRecord* out) {
  if (!(source.Flags & TK_BITMAP_HOLDS_IMAGE)) return TK_ERR_NO_IMAGE;
  // Also rejects bad depths and sizes. The pixels may start undefined because each path below
  // writes all of them.
  if (int32_t r = AllocateImage(out, source.Width, source.Height, bitsPerPixel, false); r != TK_SUCCESS) return r;
  // Pixels are copied in stored order, so the turn still to be applied must go with them;
  // AllocateImage had reset it.
  out->Orientation = source.Orientation;
  const int32_t w = source.Width, h = source.Height;

  if (bitsPerPixel == 24) {
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = out->Pixels + static_cast<size_t>(y) * out->Stride;
      for (int32_t x = 0; x < w; ++x) {
        uint32_t c = PixelColour(source, x, y);
        row[3 * x] = static_cast<uint8_t>(c >> 16), row[3 * x + 1] = static_cast<uint8_t>(c >> 8), row[3 * x + 2] = static_cast<uint8_t>(c);
      }
    }
    return TK_SUCCESS;
  }

  const size_t size = size_t{1} << bitsPerPixel;
  if (!fixedPalette && source.BitsPerPixel <= 8) {
    bool fits = true;
    for (int32_t y = 0; y < h && fits; ++y) {
      const uint8_t* row = source.Pixels + static_cast<size_t>(y) * source.Stride;
      // The indices in use decide, not the source's depth: an 8-bit image whose highest index is
      // 15 goes to 4 bits unchanged, whatever `choice` and `dither` say.
      fits = *std::max_element(row, row + w) < size;
    }
    if (fits) {  // the indices and their colours are kept as they are
      for (int32_t y = 0; y < h; ++y)
        std::memcpy(out->Pixels + static_cast<size_t>(y) * out->Stride,
                    source.Pixels + static_cast<size_t>(y) * source.Stride, w);
      std::memcpy(out->Palette, source.Palette, size * sizeof(uint32_t));
      return TK_SUCCESS;
    }
  }

  std::vector<uint32_t> palette;
  if (fixedPalette) {
    palette.assign(fixedPalette, fixedPalette + paletteSize);
  } else if (choice == PaletteChoice::Standard) {
    palette = StandardPalette(bitsPerPixel);
  } else if (!DistinctColours(source, size, &palette)) {
    // Replaces the partial list that DistinctColours left.
    palette = MedianCutPalette(source, size);
  }
  // A palette shorter than 2^bits leaves the remaining entries black, as AllocateImage set them;
  // no pixel refers to those.
  std::copy(palette.begin(), palette.end(), out->Palette);
  MapToPalette(source, palette, dither, out);
  return TK_SUCCESS;
}
