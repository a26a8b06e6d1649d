// PCX: 1, 2, 4 and 8 bits in one plane, 1 bit in 2 to 4 planes, and 8 bits in
// 3 planes (a 4th, alpha plane is skipped); raw or RLE, with the stride taken
// from the bytes-per-line field and runs carried across planes and lines.
#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "toolkit/files/codec.h"
#include "toolkit/kernel/image.h"


namespace {

constexpr size_t kHeaderBytes = 128;
constexpr size_t kEndPaletteBytes = 769;  // marker 0x0C and 256 RGB triples

struct PcxHeader {
  int encoding, bits, planes;
  int32_t width, height;
  uint32_t bytesPerLine;
};

int32_t CheckPcxHeader(ByteSpan file, PcxHeader* h) {
  if (file.size < kHeaderBytes) return TK_ERR_TRUNCATED;
  const uint8_t* p = file.data;
  if (!IsPcx(file)) return TK_ERR_UNKNOWN_FORMAT;
  int xMin = ReadU16LE(p + 4), yMin = ReadU16LE(p + 6), xMax = ReadU16LE(p + 8), yMax = ReadU16LE(p + 10);
  if (xMax < xMin || yMax < yMin) return TK_ERR_CORRUPT;
  h->encoding = p[2];
  h->bits = p[3];
  h->planes = p[65];
  h->width = xMax - xMin + 1;
  h->height = yMax - yMin + 1;
  h->bytesPerLine = ReadU16LE(p + 66);
  bool packed = h->planes == 1 && (h->bits == 1 || h->bits == 2 || h->bits == 4 || h->bits == 8);
  bool planar16 = h->bits == 1 && h->planes >= 2 && h->planes <= 4;
  bool rgb = h->bits == 8 && (h->planes == 3 || h->planes == 4);
  if (!packed && !planar16 && !rgb) return TK_ERR_UNSUPPORTED;
  if (!ImageSizeAllowed(h->width, h->height)) return TK_ERR_TOO_LARGE;
  if (h->bytesPerLine < (static_cast<uint32_t>(h->width) * h->bits + 7) / 8) return TK_ERR_CORRUPT;
  return TK_SUCCESS;
}

// Reads the encoded stream a number of bytes at a time; an RLE run may go on
// into the next plane or line, as some writers let it, so the stream is one
// run of bytes whatever its lines. The buffer filled has kSlack bytes of room
// after the bytes asked for: runs are stored in 8-byte words.
constexpr size_t kSlack = 64;

struct PcxReader {
  const uint8_t* pos;
  const uint8_t* end;
  bool rle;
  uint32_t runLeft = 0;
  uint8_t runValue = 0;

  static void PutRun(uint8_t* to, uint8_t value, size_t n) {
    const uint64_t word = value * uint64_t{0x0101010101010101};
    for (size_t i = 0; i < n; i += 8) std::memcpy(to + i, &word, 8);
  }

  // Bit i set where in[i] >= 0xC0, for i below 64.
  static uint64_t HighBytes(const uint8_t* in) {
    uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
    for (int i = 0; i < 4; ++i) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i));
      auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top), top)));
      mask |= uint64_t{bits} << (16 * i);
    }
#else
    for (int i = 0; i < 64; ++i) mask |= uint64_t{in[i] >= 0xC0} << i;
#endif
    return mask;
  }

  // The most one block of 64 stream bytes writes (32 runs of 63), and the
  // 64 bytes a literal copy may store past what it keeps.
  static constexpr size_t kMostBlockOutput = 32 * 63 + 64;

  // Decodes whole 64-byte blocks of the stream, starting at a code, while the
  // output has room for any block: the codes of a block are found at once, so
  // that only runs cost a step each and literals are copied in one piece. A
  // byte >= 0xC0 is a run's count unless it is the value of the run before:
  // in a stretch of such bytes that starts at a code, the counts stand at
  // every other place, from the first.
  size_t FillBlocks(uint8_t* out, size_t size) {
    constexpr uint64_t kEven = 0x5555555555555555u;
    size_t filled = 0;
    while (size - filled >= kMostBlockOutput && end - pos >= 128) {
      const uint8_t* in = pos;
      const uint64_t high = HighBytes(in);
      const uint64_t starts = high & ~(high << 1);
      const uint64_t evenStretches = high & ~(high + (starts & kEven));  // adding a stretch's start clears it
      const uint64_t counts = (evenStretches & kEven) | (high & ~evenStretches & ~kEven);
      uint8_t* o = out + filled;
      size_t p = 0;
      for (uint64_t left = counts; left; left &= left - 1) {
        const size_t i = static_cast<size_t>(std::countr_zero(left));
        std::memcpy(o, in + p, 64);  // the literals before the run: in[p, i)
        o += i - p;
        const size_t count = in[i] & 0x3F;
        PutRun(o, in[i + 1], count);
        o += count;
        p = i + 2;
      }
      if (p < 64) {
        std::memcpy(o, in + p, 64);
        o += 64 - p;
        p = 64;
      }
      pos += p;
      filled = static_cast<size_t>(o - out);
    }
    return filled;
  }

  bool Fill(uint8_t* out, size_t size) {
    if (!rle) {
      if (static_cast<size_t>(end - pos) < size) return false;
      std::memcpy(out, pos, size);
      pos += size;
      return true;
    }
    size_t filled = std::min<size_t>(runLeft, size);  // a run carried over from before
    PutRun(out, runValue, filled);
    runLeft -= static_cast<uint32_t>(filled);
    if (runLeft == 0) filled += FillBlocks(out + filled, size - filled);
    while (filled < size) {
      if (pos == end) return false;
      const uint8_t code = *pos++;
      if (code < 0xC0) {
        out[filled++] = code;
        continue;
      }
      if (pos == end) return false;
      const size_t count = code & 0x3F;  // a count of 0 emits nothing
      runValue = *pos++;
      const size_t put = std::min(count, size - filled);
      PutRun(out + filled, runValue, put);
      filled += put;
      runLeft = static_cast<uint32_t>(count - put);
    }
    return true;
  }
};

// The header's 16 colours, or the EGA colours when they are all zero (versions
// 0 and 3 may carry no palette).
void SetHeaderPalette(const uint8_t* header, BitmapRecord* bitmap) {
  const uint8_t* colours = header + 16;
  bool allZero = std::all_of(colours, colours + 48, [](uint8_t c) { return c == 0; });
  for (int i = 0; i < bitmap->PaletteSize; ++i)
    bitmap->Palette[i] = allZero ? kEgaPalette[i]
                                 : (uint32_t{colours[3 * i]} << 16) | (uint32_t{colours[3 * i + 1]} << 8) |
                                       colours[3 * i + 2];
}

// 1 bit, 1 plane: the header's first two colours, as netpbm writes them for a
// two-colour picture, unless they are what writers put there without meaning
// colours: nothing (all zero), the EGA defaults (black, then 0x0000AA) or black
// then white, which stand for bit 1 white. White then black (ImageMagick's
// pictures whose 0 bits are white) is a palette too, and applied as such.
void SetMonoPalette(const uint8_t* header, BitmapRecord* bitmap) {
  const uint32_t first = (uint32_t{header[16]} << 16) | (uint32_t{header[17]} << 8) | header[18];
  const uint32_t second = (uint32_t{header[19]} << 16) | (uint32_t{header[20]} << 8) | header[21];
  const bool meaningless = second == first || (first == kEgaPalette[0] && second == kEgaPalette[1]) ||
                           (first == kBlackAndWhite[0] && second == kBlackAndWhite[1]);
  bitmap->Palette[0] = meaningless ? kBlackAndWhite[0] : first;
  bitmap->Palette[1] = meaningless ? kBlackAndWhite[1] : second;
}

void SetPalette256(const uint8_t* rgb, BitmapRecord* bitmap) {
  for (int i = 0; i < 256; ++i)
    bitmap->Palette[i] = (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
}

// One decoded scan line (all planes) into image row y.
void ConvertLine(const PcxHeader& h, const uint8_t* line, BitmapRecord* bitmap, int32_t y) {
  uint8_t* row = bitmap->Pixels + static_cast<size_t>(y) * bitmap->Stride;
  const uint32_t bpl = h.bytesPerLine;
  if (h.planes == 1 && h.bits == 8) {
    std::memcpy(row, line, h.width);
  } else if (h.planes == 1) {
    const int mask = (1 << h.bits) - 1;
    for (int32_t x = 0; x < h.width; ++x) {
      uint32_t bit = static_cast<uint32_t>(x) * h.bits;
      row[x] = static_cast<uint8_t>((line[bit / 8] >> (8 - h.bits - bit % 8)) & mask);
    }
  } else if (h.bits == 1) {
    for (int32_t x = 0; x < h.width; ++x) {
      int index = 0;
      for (int k = 0; k < h.planes; ++k) index |= ((line[k * bpl + x / 8] >> (7 - x % 8)) & 1) << k;
      row[x] = static_cast<uint8_t>(index);
    }
  } else {
    for (int32_t x = 0; x < h.width; ++x) {
      row[3 * x] = line[x];
      row[3 * x + 1] = line[bpl + x];
      row[3 * x + 2] = line[2 * bpl + x];
    }
  }
}

}  // namespace

bool IsPcx(ByteSpan head) {
  if (head.size < 4) return false;
  // Versions 0, 2, 3, 4 and 5 are defined; 1 is accepted too, as nothing else starts with 0x0A 0x01.
  return head.data[0] == 0x0A && head.data[1] <= 5 && head.data[2] <= 1;
}

namespace {

// Decodes the pixels from the bytes before dataEnd; `end` is where they stopped.
int32_t DecodePixels(ByteSpan file, const PcxHeader& h, const uint8_t* dataEnd, BitmapRecord* bitmap,
                     const uint8_t** end) {
  // Refuse sizes the data cannot hold before allocating: raw data is one byte per
  // byte, and an RLE pair gives at most 63 bytes.
  const size_t lineBytes = static_cast<size_t>(h.bytesPerLine) * h.planes;
  const uint64_t total = static_cast<uint64_t>(lineBytes) * h.height;
  const uint64_t available = static_cast<uint64_t>(dataEnd - (file.data + kHeaderBytes));
  const uint64_t most = h.encoding == 1 ? (available / 2 + 1) * 63 : available;
  if (total > most) return TK_ERR_TRUNCATED;

  int32_t outBits = h.bits == 8 ? (h.planes == 1 ? 8 : 24) : h.bits * h.planes;
  if (int32_t r = AllocateImage(bitmap, h.width, h.height, outBits, false); r != TK_SUCCESS) return r;
  // The stream is decoded some 64 KiB of lines at a time, each line then put into the image.
  const int32_t linesAtOnce = static_cast<int32_t>(std::max<size_t>(1, (size_t{64} << 10) / lineBytes));
  std::vector<uint8_t> lines(static_cast<size_t>(linesAtOnce) * lineBytes + kSlack);
  PcxReader reader{file.data + kHeaderBytes, dataEnd, h.encoding == 1};
  for (int32_t y = 0; y < h.height; y += linesAtOnce) {
    const int32_t n = std::min(linesAtOnce, h.height - y);
    if (!reader.Fill(lines.data(), static_cast<size_t>(n) * lineBytes)) {
      ReleaseImage(bitmap);
      return TK_ERR_TRUNCATED;
    }
    for (int32_t k = 0; k < n; ++k) ConvertLine(h, lines.data() + static_cast<size_t>(k) * lineBytes, bitmap, y + k);
  }
  *end = reader.pos;
  return TK_SUCCESS;
}

}  // namespace

int32_t DecodePcx(ByteSpan file, BitmapRecord* bitmap) {
  PcxHeader h;
  if (int32_t r = CheckPcxHeader(file, &h); r != TK_SUCCESS) return r;

  // The 256-colour palette normally fills the last 769 bytes: a 0x0C marker and
  // 256 RGB triples. The pixels are decoded from the bytes before it; should
  // they need those bytes too, the marker was a pixel and there is no palette.
  const bool indexed256 = h.planes == 1 && h.bits == 8;
  const uint8_t* fileEnd = file.data + file.size;
  bool endPalette = indexed256 && file.size >= kHeaderBytes + kEndPaletteBytes &&
                    fileEnd[-static_cast<ptrdiff_t>(kEndPaletteBytes)] == 0x0C;
  const uint8_t* pixelsEnd = nullptr;
  int32_t r = DecodePixels(file, h, endPalette ? fileEnd - kEndPaletteBytes : fileEnd, bitmap, &pixelsEnd);
  if (r == TK_ERR_TRUNCATED && endPalette) {
    endPalette = false;
    r = DecodePixels(file, h, fileEnd, bitmap, &pixelsEnd);
  }
  if (r != TK_SUCCESS) return r;

  if (h.bits == 1 && h.planes == 1) {
    SetMonoPalette(file.data, bitmap);
  } else if (bitmap->BitsPerPixel <= 4) {
    SetHeaderPalette(file.data, bitmap);
  } else if (indexed256) {
    const size_t after = static_cast<size_t>(fileEnd - pixelsEnd);
    if (endPalette) {
      SetPalette256(fileEnd - 768, bitmap);
    } else if (after >= kEndPaletteBytes && pixelsEnd[0] == 0x0C) {
      SetPalette256(pixelsEnd + 1, bitmap);  // the palette right after the pixels, with bytes after it
    } else if (after >= 768) {
      SetPalette256(fileEnd - 768, bitmap);  // a palette whose marker is damaged
    } else {
      for (uint32_t i = 0; i < 256; ++i) bitmap->Palette[i] = i * 0x010101;
    }
  }
  return TK_SUCCESS;
}

namespace {

void EncodeRun(std::vector<uint8_t>& out, const uint8_t* line, size_t size) {
  size_t i = 0;
  while (i < size) {
    uint8_t value = line[i];
    size_t run = 1;
    while (i + run < size && run < 63 && line[i + run] == value) ++run;
    if (run > 1 || value >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
    out.push_back(value);
    i += run;
  }
}

}  // namespace

int32_t EncodePcx(const BitmapRecord& image, std::vector<uint8_t>* out) {
  const int32_t w = image.Width, h = image.Height, depth = image.BitsPerPixel;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24) return TK_ERR_DEPTH;
  if (w > 65535 || h > 65535) return TK_ERR_TOO_LARGE;
  const int bits = depth == 1 || depth == 4 ? 1 : 8;
  const int planes = depth == 4 ? 4 : depth == 24 ? 3 : 1;
  const uint32_t bpl = ((static_cast<uint32_t>(w) * bits + 15) / 16) * 2;  // even, as the format asks

  out->assign(kHeaderBytes, 0);
  uint8_t* p = out->data();
  p[0] = 0x0A;
  p[1] = 5;
  p[2] = 1;
  p[3] = static_cast<uint8_t>(bits);
  p[8] = static_cast<uint8_t>(w - 1);
  p[9] = static_cast<uint8_t>((w - 1) >> 8);
  p[10] = static_cast<uint8_t>(h - 1);
  p[11] = static_cast<uint8_t>((h - 1) >> 8);
  p[12] = 72;  // 72 dots per inch both ways
  p[14] = 72;
  // A header palette of zeros stands for the EGA colours: a 16-colour image
  // whose colours are all black is written as index 0, with white at 1.
  const bool allBlack = depth == 4 && std::all_of(image.Palette, image.Palette + 16, [](uint32_t c) { return c == 0; });
  if (depth <= 4) {
    for (int i = 0; i < (1 << depth); ++i) {
      uint32_t c = depth == 1 ? kBlackAndWhite[i] : allBlack ? (i == 1 ? 0xFFFFFF : 0) : image.Palette[i];
      p[16 + 3 * i] = static_cast<uint8_t>(c >> 16);
      p[17 + 3 * i] = static_cast<uint8_t>(c >> 8);
      p[18 + 3 * i] = static_cast<uint8_t>(c);
    }
  }
  p[65] = static_cast<uint8_t>(planes);
  p[66] = static_cast<uint8_t>(bpl);
  p[67] = static_cast<uint8_t>(bpl >> 8);
  p[68] = 1;  // colour palette

  std::vector<uint8_t> line(static_cast<size_t>(bpl) * planes);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = image.Pixels + static_cast<size_t>(y) * image.Stride;
    std::fill(line.begin(), line.end(), 0);
    if (depth == 8) {
      std::memcpy(line.data(), row, w);
    } else if (depth == 24) {
      for (int32_t x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) line[k * bpl + x] = row[3 * x + k];
    } else {
      for (int32_t x = 0; x < w; ++x)
        for (int k = 0; k < planes; ++k)
          if (!allBlack && ((row[x] >> k) & 1)) line[k * bpl + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    for (int k = 0; k < planes; ++k) EncodeRun(*out, line.data() + static_cast<size_t>(k) * bpl, bpl);
    if (out->size() > static_cast<size_t>(TK_MAX_FILE_BYTES)) return TK_ERR_TOO_LARGE;  // no bigger than is read
  }

  if (depth == 8) {
    out->push_back(0x0C);
    for (int i = 0; i < 256; ++i) {
      out->push_back(static_cast<uint8_t>(image.Palette[i] >> 16));
      out->push_back(static_cast<uint8_t>(image.Palette[i] >> 8));
      out->push_back(static_cast<uint8_t>(image.Palette[i]));
    }
  }
  return TK_SUCCESS;
}
