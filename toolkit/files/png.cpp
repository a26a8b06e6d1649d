// PNG through libspng: every colour type and bit depth, interlaced or not.
// Palette and grey images of up to 8 bits stay indexed (tRNS makes their
// transparent entries the colour over white); 16-bit samples are rounded to
// 8 (v x 255 / 65535); alpha, and tRNS keys (compared at the file's own
// depth), are composited over white. Gamma, colour profiles and the other
// ancillary chunks are ignored: the samples are shown as stored. Writes 1, 4
// and 8 bits as grey when the palette is the grey ramp, else as a palette,
// and 24 bits as RGB.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "toolkit/files/codec.h"

#include <spng.h>

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Ancillary chunks (text, profiles) are kept by libspng up to this many bytes in all.
constexpr size_t kMostChunkCache = size_t{16} << 20;

// Deflate gives at most 1032 bytes a byte (258 from a bit pair's worth of a
// run); the slack covers the zlib header of a tiny image.
constexpr uint64_t kMostInflation = 1032;

int32_t Failure(int error) {
  switch (error) {
    case SPNG_IO_EOF:
    case SPNG_EIDAT_TOO_SHORT:
    case SPNG_EOF: return TK_ERR_TRUNCATED;
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT:
    case SPNG_ECHUNK_LIMITS:
    case SPNG_EOVERFLOW: return TK_ERR_TOO_LARGE;
    case SPNG_EMEM: return TK_ERR_NO_MEMORY;
  }
  return TK_ERR_CORRUPT;
}

// The bytes of all IDAT chunks, from the chunk lengths.
uint64_t CodedBytes(ByteSpan file) {
  uint64_t total = 0;
  for (size_t at = 8; at + 8 <= file.size;) {
    const uint32_t length = (uint32_t{file.data[at]} << 24) | (uint32_t{file.data[at + 1]} << 16) |
                            (uint32_t{file.data[at + 2]} << 8) | file.data[at + 3];
    if (std::memcmp(file.data + at + 4, "IDAT", 4) == 0) total += length;
    if (length > file.size - at - 8) break;
    at += size_t{12} + length;
  }
  return total;
}

struct Context {
  spng_ctx* ctx = spng_ctx_new(0);
  ~Context() { spng_ctx_free(ctx); }
};

int Channels(uint8_t colourType) {
  switch (colourType) {
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
  }
  return 1;
}

// The samples of one decoded row (the PNG's own layout, 16-bit samples in
// the machine's order) into row y of the bitmap, at the pixels x0, x0 + dx, ...
// of an interlace pass (0, 1 for a whole row).
void ConvertRow(const spng_ihdr& h, const spng_trns* key, const uint8_t* in, uint32_t x0, uint32_t dx,
                BitmapRecord* bitmap, uint32_t y) {
  uint8_t* out = bitmap->Pixels + static_cast<size_t>(y) * bitmap->Stride;
  const int channels = Channels(h.color_type);
  const uint32_t depth = h.bit_depth, top = (1u << depth) - 1;
  auto sample = [&](uint32_t x, int c) -> uint32_t {
    const uint64_t index = uint64_t{x} * channels + c;
    if (depth == 8) return in[index];
    if (depth == 16) {
      uint16_t v;
      std::memcpy(&v, in + 2 * index, 2);
      return v;
    }
    const uint64_t bit = index * depth;
    return (in[bit / 8] >> (8 - depth - bit % 8)) & top;
  };
  auto round8 = [&](uint64_t v) { return static_cast<uint8_t>((v * 255 + top / 2) / top); };
  for (uint32_t x = x0; x < h.width; x += dx) {
    if (bitmap->BitsPerPixel <= 8 && channels == 1) {  // indices, or 8-bit grey of 16
      const uint32_t v = sample(x, 0);
      out[x] = depth == 16 ? (key && v == key->gray ? 255 : round8(v)) : static_cast<uint8_t>(v);
      continue;
    }
    uint32_t c[4];
    for (int k = 0; k < channels; ++k) c[k] = sample(x, k);
    const int colours = channels >= 3 ? 3 : 1;
    const bool keyed = key && colours == 3 && c[0] == key->red && c[1] == key->green && c[2] == key->blue;
    uint8_t rgb[3];
    for (int k = 0; k < colours; ++k) {
      uint64_t v = c[k];
      if (channels == 2 || channels == 4) {  // over white
        const uint64_t a = c[channels - 1];
        v = (v * a + uint64_t{top} * (top - a) + top / 2) / top;
      }
      rgb[k] = keyed ? 255 : round8(v);
    }
    if (bitmap->BitsPerPixel == 24) std::memcpy(out + 3 * size_t{x}, rgb, 3);
    else out[x] = rgb[0];
  }
}

// The palette of an indexed result: PLTE with tRNS alphas over white, or grey levels.
int32_t SetPalette(spng_ctx* ctx, const spng_ihdr& h, const spng_trns* key, BitmapRecord* bitmap) {
  if (h.color_type == SPNG_COLOR_TYPE_INDEXED) {
    spng_plte plte{};
    if (int e = spng_get_plte(ctx, &plte); e != 0) return Failure(e);
    for (uint32_t i = 0; i < plte.n_entries && i < 256u; ++i) {
      const uint32_t a = key && i < key->n_type3_entries ? key->type3_alpha[i] : 255;
      const uint32_t c[3] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue};
      uint32_t colour = 0;
      for (uint32_t v : c) colour = colour << 8 | (v * a + 255 * (255 - a) + 127) / 255;
      bitmap->Palette[i] = colour;
    }
    return TK_SUCCESS;
  }
  const uint32_t top = h.bit_depth == 16 ? 255 : (1u << h.bit_depth) - 1;
  for (uint32_t i = 0; i <= top; ++i) bitmap->Palette[i] = ((i * 255 + top / 2) / top) * 0x010101u;
  if (key && h.bit_depth < 16 && key->gray <= top) bitmap->Palette[key->gray] = 0xFFFFFF;
  return TK_SUCCESS;
}

}  // namespace

bool IsPng(ByteSpan head) { return head.size >= 8 && std::memcmp(head.data, kSignature, 8) == 0; }

int32_t DecodePng(ByteSpan file, BitmapRecord* bitmap) {
  if (!IsPng(file)) return TK_ERR_UNKNOWN_FORMAT;
  Context c;
  if (!c.ctx) return TK_ERR_NO_MEMORY;
  spng_set_image_limits(c.ctx, TK_MAX_SIDE, TK_MAX_SIDE);
  // libspng's chunk size limit bounds what a text or profile chunk inflates to;
  // a few bytes of text may well inflate to more than the file's size.
  spng_set_chunk_limits(c.ctx, kMostChunkCache, kMostChunkCache);
  if (int e = spng_set_png_buffer(c.ctx, file.data, file.size); e != 0) return Failure(e);
  spng_ihdr h{};
  if (int e = spng_get_ihdr(c.ctx, &h); e != 0) return Failure(e);
  if (!ImageSizeAllowed(h.width, h.height)) return TK_ERR_TOO_LARGE;

  // The image data must be able to hold the rows it claims.
  const int channels = Channels(h.color_type);
  const uint64_t rowBytes = (uint64_t{h.width} * channels * h.bit_depth + 7) / 8;
  if ((rowBytes + 1) * h.height > CodedBytes(file) * kMostInflation + kMostInflation) return TK_ERR_IMPLAUSIBLE;

  // Asking for tRNS reads the chunks before the image data; one of them too
  // large for the limits ends the decoding here, with its own failure.
  spng_trns trns{};
  const int trnsRead = spng_get_trns(c.ctx, &trns);
  if (trnsRead != 0 && trnsRead != SPNG_ECHUNKAVAIL) return Failure(trnsRead);
  const spng_trns* key = trnsRead == 0 ? &trns : nullptr;
  // Palette and grey stay indexed (16-bit grey and grey with alpha as 8-bit grey), colour is 24 bits.
  const int32_t bits = channels == 1 ? std::min<int32_t>(h.bit_depth, 8) : channels == 2 ? 8 : 24;
  if (int32_t r = AllocateImage(bitmap, static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), bits, false);
      r != TK_SUCCESS)
    return r;
  int32_t r = channels <= 2 ? SetPalette(c.ctx, h, key, bitmap) : TK_SUCCESS;

  // 8-bit indices and grey, and RGB without a key, are decoded straight into
  // the bitmap; interlaced rows of less than a byte a pixel whole (their
  // passes' pixels are not put in their places in a row), then converted.
  const bool direct = h.bit_depth == 8 && (channels == 1 || (channels == 3 && !key));
  const bool whole = h.bit_depth < 8 && h.interlace_method == SPNG_INTERLACE_ADAM7;
  if (r == TK_SUCCESS && direct) {
    const int e = spng_decode_image(c.ctx, bitmap->Pixels, static_cast<size_t>(bitmap->Stride) * h.height, SPNG_FMT_PNG, 0);
    if (e != 0) r = Failure(e);
  } else if (r == TK_SUCCESS && whole) {
    std::vector<uint8_t> image(rowBytes * h.height);
    if (int e = spng_decode_image(c.ctx, image.data(), image.size(), SPNG_FMT_PNG, 0); e != 0) r = Failure(e);
    for (uint32_t y = 0; y < h.height && r == TK_SUCCESS; ++y) ConvertRow(h, key, image.data() + rowBytes * y, 0, 1, bitmap, y);
  } else if (r == TK_SUCCESS) {
    size_t rowSize = 0;
    int e = spng_decode_image(c.ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
    if (e == 0) e = spng_decoded_image_size(c.ctx, SPNG_FMT_PNG, &rowSize);
    rowSize /= h.height;
    std::vector<uint8_t> row(rowSize + 8);
    // Adam7: the first column and the step of each pass.
    static const uint32_t kFirst[7] = {0, 4, 0, 2, 0, 1, 0}, kStep[7] = {8, 8, 4, 4, 2, 2, 1};
    while (e == 0) {
      spng_row_info info{};
      if ((e = spng_get_row_info(c.ctx, &info)) != 0) break;
      e = spng_decode_row(c.ctx, row.data(), rowSize);
      if (e != 0 && e != SPNG_EOI) break;
      const bool interlaced = h.interlace_method == SPNG_INTERLACE_ADAM7;
      ConvertRow(h, key, row.data(), interlaced ? kFirst[info.pass] : 0, interlaced ? kStep[info.pass] : 1, bitmap,
                 info.row_num);
    }
    if (e != SPNG_EOI) r = Failure(e);
  }
  if (r != TK_SUCCESS) ReleaseImage(bitmap);
  return r;
}

int32_t EncodePng(const BitmapRecord& image, int32_t, std::vector<uint8_t>* out) {
  const int32_t bits = image.BitsPerPixel;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return TK_ERR_DEPTH;
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (!ctx) return TK_ERR_NO_MEMORY;
  const bool colour = bits == 24, grey = !colour && PaletteIsGreyRamp(image);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr h{static_cast<uint32_t>(image.Width), static_cast<uint32_t>(image.Height),
              static_cast<uint8_t>(colour ? 8 : bits),
              static_cast<uint8_t>(colour ? SPNG_COLOR_TYPE_TRUECOLOR : grey ? SPNG_COLOR_TYPE_GRAYSCALE : SPNG_COLOR_TYPE_INDEXED),
              0, 0, SPNG_INTERLACE_NONE};
  int e = spng_set_ihdr(ctx, &h);
  if (e == 0 && !colour && !grey) {
    spng_plte plte{};
    plte.n_entries = 1u << bits;
    for (uint32_t i = 0; i < plte.n_entries; ++i)
      plte.entries[i] = {static_cast<uint8_t>(image.Palette[i] >> 16), static_cast<uint8_t>(image.Palette[i] >> 8),
                         static_cast<uint8_t>(image.Palette[i]), 255};
    e = spng_set_plte(ctx, &plte);
  }
  // The rows packed as PNG stores them.
  const size_t rowBytes = colour ? size_t(image.Width) * 3 : (size_t(image.Width) * bits + 7) / 8;
  std::vector<uint8_t> pixels;
  if (e == 0) {
    pixels.assign(rowBytes * image.Height, 0);
    for (int32_t y = 0; y < image.Height; ++y) {
      const uint8_t* row = image.Pixels + static_cast<size_t>(y) * image.Stride;
      uint8_t* to = pixels.data() + rowBytes * y;
      if (colour || bits == 8) {
        std::memcpy(to, row, rowBytes);
        continue;
      }
      for (int32_t x = 0; x < image.Width; ++x) {
        const uint32_t bit = static_cast<uint32_t>(x) * bits;
        to[bit / 8] |= static_cast<uint8_t>(row[x] << (8 - bits - bit % 8));
      }
    }
    e = spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  size_t size = 0;
  void* buffer = e == 0 ? spng_get_png_buffer(ctx, &size, &e) : nullptr;
  spng_ctx_free(ctx);
  if (!buffer) return e == SPNG_EMEM ? TK_ERR_NO_MEMORY : TK_ERR_CREATE;
  out->assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
  std::free(buffer);
  return TK_SUCCESS;
}
