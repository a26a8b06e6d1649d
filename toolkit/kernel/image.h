// IMKRN internals shared by the other three libraries: allocating the one
// in-memory image layout of BitmapRecord, reading a pixel as a colour, and
// colour reduction for writing at a lower depth.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/imaging.h"

// Allocates an image of width x height at bitsPerPixel (1 to 8 or 24) into a
// bitmap that holds none, with a black palette of 2^bits entries for the
// indexed depths and orientation TK_ORIENT_NORMAL. Checks the limits first.
// The pixels are zero unless `zeroed` is false, for a caller that sets every one.
int32_t AllocateImage(BitmapRecord* bitmap, int32_t width, int32_t height, int32_t bitsPerPixel, bool zeroed = true);

// Blocks of memory for pixels and file bytes, whose contents start undefined.
// Freed blocks are kept for a while for blocks of about their size (see
// image.cpp). AllocateBlock returns null when memory runs out; FreeBlock takes
// the size the block was asked for (or less).
uint8_t* AllocateBlock(size_t bytes);
void FreeBlock(uint8_t* data, size_t bytes);

// The last page IMFIL decoded, kept for the next load of the same page: a
// page shown again, or a DCX page that several table entries share, is handed
// over without decoding. The key says which file, which version of it and
// which page; what the words mean is IMFIL's affair. The kept pixels are lent
// to the bitmap that loaded them, and ReleaseImage gives them back instead of
// freeing them.
struct PageKey {
  uint64_t words[8];
  bool operator==(const PageKey&) const = default;
};
// Fills the bitmap (which holds no image) with the page kept under `key`: the
// kept pixels when no bitmap holds them, else a copy; false when none is kept.
bool TakeKeptPage(const PageKey& key, BitmapRecord* bitmap);
// Keeps the image the bitmap holds under `key`, lent to it; forgets the page kept before.
void KeepPage(const PageKey& key, const BitmapRecord& bitmap);
// Forgets the kept page, freeing its pixels unless a bitmap holds them.
void ForgetKeptPage();

// True when width x height is within TK_MAX_SIDE and TK_MAX_PIXELS.
bool ImageSizeAllowed(int64_t width, int64_t height);

// The colour (0x00RRGGBB) of pixel (x, y) of a bitmap that holds an image.
inline uint32_t PixelColour(const BitmapRecord& bitmap, int32_t x, int32_t y) {
  const uint8_t* row = bitmap.Pixels + static_cast<size_t>(y) * bitmap.Stride;
  if (bitmap.BitsPerPixel == 24) {
    const uint8_t* p = row + static_cast<size_t>(x) * 3;
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
  return bitmap.Palette[row[x]];
}

// The 16 EGA colours: the standard 4-bit palette of a reduction, and what
// 16-colour files without a palette of their own stand for.
extern const uint32_t kEgaPalette[16];

// Palette choices for a reduction, as the save flags name them.
enum class PaletteChoice { Standard, FromImage };

// Converts source into a new image at bitsPerPixel (1, 4, 8 or 24) held by
// out (which must hold none). At 24 bits the colours are copied. At the indexed
// depths an indexed source whose indices fit is copied as it is; otherwise the
// colours are mapped to the nearest entry of the chosen palette, with
// Floyd-Steinberg error diffusion when dither is set. `fixedPalette`, when not
// null, is the palette to use instead (paletteSize entries), e.g. black and
// white for 1-bit PCX.
int32_t ConvertImage(const BitmapRecord& source, int32_t bitsPerPixel, PaletteChoice choice, bool dither,
                     const uint32_t* fixedPalette, int32_t paletteSize, BitmapRecord* out);

// Whether an indexed image's palette is the grey ramp of its depth (entry i is
// grey i x 255 / (2^bits - 1)): such an image is written as grey levels.
inline bool PaletteIsGreyRamp(const BitmapRecord& image) {
  const uint32_t top = (1u << image.BitsPerPixel) - 1;
  for (uint32_t i = 0; i <= top; ++i)
    if (image.Palette[i] != (i * 255 / top) * 0x010101u) return false;
  return true;
}

// Luminance 0-255 of a colour (ITU-R BT.601 weights, as JPEG uses).
inline uint8_t Luminance(uint32_t colour) {
  uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  return static_cast<uint8_t>((r * 19595 + g * 38470 + b * 7471 + 32768) >> 16);
}
