// BMP: core (12-byte), OS/2 2.x (16 to 64), info (40), V2/V3 (52, 56), V4 (108)
// and V5 (124) headers; 1, 2, 4 and 8 bits with palettes, 16 and 32 bits with
// bit fields, 24 bits; bottom-up and top-down; RLE8 and RLE4.
#include <algorithm>
#include <bit>
#include <cstring>

#include "toolkit/files/codec.h"
#include "toolkit/kernel/image.h"

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

struct BmpHeader {
  uint32_t dataOffset, headerSize;
  int32_t width, height;  // height: rows, sign already taken into topDown
  bool topDown;
  uint32_t bitsPerPixel, compression, coloursUsed;
  uint32_t masks[3];
  size_t paletteStart, paletteEntryBytes;
};

bool IsOs2Header(uint32_t size) { return size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56; }

int32_t CheckBmpHeader(ByteSpan file, BmpHeader* h) {
  const uint8_t* p = file.data;
  if (file.size < kFileHeaderBytes + 12) return TK_ERR_TRUNCATED;
  h->dataOffset = ReadU32LE(p + 10);
  h->headerSize = ReadU32LE(p + 14);
  const uint32_t size = h->headerSize;
  if (size != 12 && !IsOs2Header(size) && size != 40 && size != 52 && size != 56 && size != 108 && size != 124)
    return TK_ERR_UNSUPPORTED;
  if (kFileHeaderBytes + size > file.size) return TK_ERR_TRUNCATED;

  // Fields a short header leaves out read as zero.
  uint8_t info[124] = {};
  std::memcpy(info, p + kFileHeaderBytes, size);
  int64_t height;
  if (size == 12) {
    h->width = ReadU16LE(info + 4);
    height = ReadU16LE(info + 6);
    h->bitsPerPixel = ReadU16LE(info + 10);
    h->compression = kRgb;
    h->coloursUsed = 0;
    h->paletteEntryBytes = 3;
  } else {
    h->width = static_cast<int32_t>(ReadU32LE(info + 4));
    height = static_cast<int32_t>(ReadU32LE(info + 8));
    h->bitsPerPixel = ReadU16LE(info + 14);
    h->compression = ReadU32LE(info + 16);
    h->coloursUsed = ReadU32LE(info + 32);
    h->paletteEntryBytes = 4;
  }
  // OS/2 2.x uses 3 for Huffman 1D and 4 for RLE24, which are not read here.
  if (IsOs2Header(size) && h->compression >= 3) return TK_ERR_UNSUPPORTED;
  if (h->compression != kRgb && h->compression != kRle8 && h->compression != kRle4 &&
      h->compression != kBitFields && h->compression != kAlphaBitFields)
    return TK_ERR_UNSUPPORTED;

  const uint32_t bpp = h->bitsPerPixel;
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return TK_ERR_UNSUPPORTED;
  if ((h->compression == kRle8 && bpp != 8) || (h->compression == kRle4 && bpp != 4)) return TK_ERR_CORRUPT;
  const bool bitFields = h->compression == kBitFields || h->compression == kAlphaBitFields;
  if (bitFields && bpp != 16 && bpp != 32) return TK_ERR_CORRUPT;

  h->topDown = height < 0;
  if (height < 0) height = -height;  // int64: a height of -2^31 stays positive and is refused below
  if (h->width < 1 || height < 1) return TK_ERR_CORRUPT;
  if (!ImageSizeAllowed(h->width, height)) return TK_ERR_TOO_LARGE;
  h->height = static_cast<int32_t>(height);

  h->paletteStart = kFileHeaderBytes + size;
  if (bitFields) {
    if (size == 40) {  // the masks follow the header
      size_t maskBytes = h->compression == kAlphaBitFields ? 16 : 12;
      if (h->paletteStart + maskBytes > file.size) return TK_ERR_TRUNCATED;
      for (int i = 0; i < 3; ++i) h->masks[i] = ReadU32LE(p + h->paletteStart + 4 * i);
      h->paletteStart += maskBytes;
    } else {
      for (int i = 0; i < 3; ++i) h->masks[i] = ReadU32LE(info + 40 + 4 * i);
    }
  } else if (bpp == 16) {
    h->masks[0] = 0x7C00, h->masks[1] = 0x03E0, h->masks[2] = 0x001F;
  } else {
    h->masks[0] = 0xFF0000, h->masks[1] = 0x00FF00, h->masks[2] = 0x0000FF;
  }
  if (h->dataOffset < kFileHeaderBytes + size || h->dataOffset >= file.size) return TK_ERR_CORRUPT;
  return TK_SUCCESS;
}

// Scales a bit field of any width to 8 bits by repeating its bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0, width = 0;
  uint8_t table[256] = {};

  explicit Channel(uint32_t m) : mask(m) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    width = std::bit_width(mask >> shift);
    if (width > 8) return;
    for (uint32_t v = 0; v < (1u << width); ++v) {
      uint32_t out = 0;
      int filled = 0;
      while (filled < 8) out = (out << width) | v, filled += width;
      table[v] = static_cast<uint8_t>(out >> (filled - 8));
    }
  }
  uint8_t Get(uint32_t pixel) const {
    if (mask == 0) return 0;
    uint32_t v = (pixel & mask) >> shift;
    return width <= 8 ? table[v] : static_cast<uint8_t>(v >> (width - 8));
  }
};

// BMP stores 24-bit pixels as B, G, R; the image holds R, G, B.
void SwapRedAndBlue(uint8_t* to, const uint8_t* from, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    to[3 * x] = from[3 * x + 2];
    to[3 * x + 1] = from[3 * x + 1];
    to[3 * x + 2] = from[3 * x];
  }
}

uint8_t* ImageRow(BitmapRecord* bitmap, const BmpHeader& h, int64_t fileRow) {
  int64_t y = h.topDown ? fileRow : h.height - 1 - fileRow;
  return bitmap->Pixels + static_cast<size_t>(y) * bitmap->Stride;
}

uint64_t Stride(const BmpHeader& h) { return (static_cast<uint64_t>(h.width) * h.bitsPerPixel + 31) / 32 * 4; }

// Whether the file holds all rows; the last row may lack its padding.
bool RowsArePresent(ByteSpan file, const BmpHeader& h) {
  const uint64_t lastRow = (static_cast<uint64_t>(h.width) * h.bitsPerPixel + 7) / 8;
  return Stride(h) * (h.height - 1) + lastRow <= file.size - h.dataOffset;
}

void DecodeUncompressed(ByteSpan file, const BmpHeader& h, BitmapRecord* bitmap) {
  const uint32_t bpp = h.bitsPerPixel;
  const uint64_t stride = Stride(h);
  const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]);
  for (int32_t r = 0; r < h.height; ++r) {
    const uint8_t* src = file.data + h.dataOffset + stride * r;
    uint8_t* row = ImageRow(bitmap, h, r);
    if (bpp <= 8) {
      const int mask = (1 << bpp) - 1;
      for (int32_t x = 0; x < h.width; ++x) {
        uint32_t bit = static_cast<uint32_t>(x) * bpp;
        row[x] = static_cast<uint8_t>((src[bit / 8] >> (8 - bpp - bit % 8)) & mask);
      }
    } else if (bpp == 24) {
      SwapRedAndBlue(row, src, h.width);
    } else {
      for (int32_t x = 0; x < h.width; ++x) {
        uint32_t pixel = bpp == 16 ? ReadU16LE(src + 2 * x) : ReadU32LE(src + 4 * x);
        row[3 * x] = red.Get(pixel);
        row[3 * x + 1] = green.Get(pixel);
        row[3 * x + 2] = blue.Get(pixel);
      }
    }
  }
}

// RLE8 and RLE4: runs and absolute runs clipped to the row, end-of-line,
// end-of-bitmap and delta escapes; pixels never set stay index 0. Without a
// bitmap the stream is only followed, counting the pixels it sets. Each code
// costs one step and the pixels it puts inside the picture, however far a
// run or a delta goes beyond it.
int32_t DecodeRle(ByteSpan file, const BmpHeader& h, BitmapRecord* bitmap, int64_t* set) {
  const bool rle4 = h.compression == kRle4;
  const uint8_t* pos = file.data + h.dataOffset;
  const uint8_t* end = file.data + file.size;
  int64_t x = 0, y = 0;
  *set = 0;
  auto put = [&](uint8_t index) {
    if (x < h.width && y < h.height) {
      if (bitmap) ImageRow(bitmap, h, y)[x] = index;
      ++*set;
    }
    ++x;
  };
  while (y < h.height) {
    if (end - pos < 2) return y >= h.height - 1 ? TK_SUCCESS : TK_ERR_TRUNCATED;
    uint8_t count = pos[0], value = pos[1];
    pos += 2;
    if (count > 0) {
      // Only the part of a run inside the row costs a step; the rest only moves on.
      const int inside = y < h.height ? static_cast<int>(std::clamp<int64_t>(h.width - x, 0, count)) : 0;
      for (int i = 0; i < inside; ++i) put(rle4 ? (i % 2 ? value & 0x0F : value >> 4) : value);
      x += count - inside;
    } else if (value == 0) {
      x = 0, ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (end - pos < 2) return TK_ERR_TRUNCATED;
      x += pos[0], y += pos[1];
      pos += 2;
    } else {
      size_t bytes = rle4 ? (value + 1u) / 2 : value;
      size_t padded = (bytes + 1) & ~size_t{1};
      if (static_cast<size_t>(end - pos) < bytes) return TK_ERR_TRUNCATED;
      const int inside = y < h.height ? static_cast<int>(std::clamp<int64_t>(h.width - x, 0, value)) : 0;
      for (int i = 0; i < inside; ++i) put(rle4 ? (i % 2 ? pos[i / 2] & 0x0F : pos[i / 2] >> 4) : pos[i]);
      x += value - inside;
      pos += std::min(padded, static_cast<size_t>(end - pos));
    }
  }
  return TK_SUCCESS;
}

}  // namespace

bool IsBmp(ByteSpan head) { return head.size >= 2 && head.data[0] == 'B' && head.data[1] == 'M'; }

int32_t DecodeBmp(ByteSpan file, BitmapRecord* bitmap) {
  if (!IsBmp(file)) return TK_ERR_UNKNOWN_FORMAT;
  BmpHeader h;
  if (int32_t r = CheckBmpHeader(file, &h); r != TK_SUCCESS) return r;
  const uint32_t bpp = h.bitsPerPixel;
  // Whether the data can hold the picture is known before allocating it. RLE
  // escapes may leave pixels unset (index 0), but not nearly all of a large picture.
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  if (rle) {
    int64_t set = 0;
    if (int32_t r = DecodeRle(file, h, nullptr, &set); r != TK_SUCCESS) return r;
    const int64_t pixels = int64_t{h.width} * h.height;
    if (pixels > TK_RLE_FREE_PIXELS && set < pixels / 64) return TK_ERR_IMPLAUSIBLE;
  } else if (!RowsArePresent(file, h)) {
    return TK_ERR_TRUNCATED;
  }
  if (int32_t r = AllocateImage(bitmap, h.width, h.height, bpp <= 8 ? static_cast<int32_t>(bpp) : 24, rle); r != TK_SUCCESS)
    return r;

  if (bpp <= 8) {
    // Colours used: 0 means all 2^bpp; never more than that, nor more than fit
    // before the pixel data. Entries left out stay black.
    uint32_t entries = h.coloursUsed == 0 || h.coloursUsed > (1u << bpp) ? 1u << bpp : h.coloursUsed;
    size_t room = h.dataOffset > h.paletteStart ? (h.dataOffset - h.paletteStart) / h.paletteEntryBytes : 0;
    entries = static_cast<uint32_t>(std::min<size_t>(entries, room));
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* e = file.data + h.paletteStart + i * h.paletteEntryBytes;
      bitmap->Palette[i] = (uint32_t{e[2]} << 16) | (uint32_t{e[1]} << 8) | e[0];
    }
  }
  int64_t set = 0;
  if (rle) DecodeRle(file, h, bitmap, &set);  // as it went without the bitmap
  else DecodeUncompressed(file, h, bitmap);
  return TK_SUCCESS;
}

int32_t EncodeBmp(const BitmapRecord& image, std::vector<uint8_t>* out) {
  const uint32_t bits = static_cast<uint32_t>(image.BitsPerPixel);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return TK_ERR_DEPTH;
  const uint64_t stride = (static_cast<uint64_t>(image.Width) * bits + 31) / 32 * 4;
  const uint32_t entries = bits <= 8 ? 1u << bits : 0;
  const uint32_t offset = 14 + 40 + 4 * entries;
  const uint64_t size = offset + stride * image.Height;
  if (size > static_cast<uint64_t>(TK_MAX_FILE_BYTES)) return TK_ERR_TOO_LARGE;

  out->clear();
  out->reserve(size);
  out->push_back('B');
  out->push_back('M');
  PutU32LE(*out, static_cast<uint32_t>(size));
  PutU32LE(*out, 0);
  PutU32LE(*out, offset);
  PutU32LE(*out, 40);
  PutU32LE(*out, static_cast<uint32_t>(image.Width));
  PutU32LE(*out, static_cast<uint32_t>(image.Height));  // positive: bottom row first
  PutU16LE(*out, 1);
  PutU16LE(*out, bits);
  PutU32LE(*out, kRgb);
  PutU32LE(*out, static_cast<uint32_t>(stride * image.Height));
  PutU32LE(*out, 2835);  // 72 dots per inch
  PutU32LE(*out, 2835);
  PutU32LE(*out, entries);
  PutU32LE(*out, 0);
  for (uint32_t i = 0; i < entries; ++i) PutU32LE(*out, image.Palette[i] & 0xFFFFFF);  // B, G, R, 0

  std::vector<uint8_t> line(stride);
  for (int32_t r = image.Height - 1; r >= 0; --r) {
    const uint8_t* row = image.Pixels + static_cast<size_t>(r) * image.Stride;
    std::fill(line.begin(), line.end(), 0);
    if (bits == 24) {
      SwapRedAndBlue(line.data(), row, image.Width);
    } else {
      for (int32_t x = 0; x < image.Width; ++x) {
        uint32_t bit = static_cast<uint32_t>(x) * bits;
        line[bit / 8] |= static_cast<uint8_t>(row[x] << (8 - bits - bit % 8));
      }
    }
    out->insert(out->end(), line.begin(), line.end());
  }
  return TK_SUCCESS;
}
