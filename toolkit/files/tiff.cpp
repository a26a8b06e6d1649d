// TIFF through libtiff. The pages are the IFD chain, walked here without
// libtiff (so counting 10,000 pages reads 10,000 small pieces of the file and
// decodes nothing); a page is decoded by libtiff from its IFD, strip by strip
// or a row of tiles at a time, and its samples turned into the bitmap's
// layout here: grey and palette pages stay indexed, 16-bit samples are
// rounded to 8 (v x 255 / 65535), alpha is composited over white, CMYK is
// converted as the JPEG decoder converts it. The page operations copy the
// untouched pages' IFDs and data into the new file as they are.
// libtiff's messages go to handlers of this file's, never to standard error.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <map>
#include <new>
#include <unordered_set>
#include <utility>

#include "toolkit/files/codec.h"

#include <tiffio.h>

namespace {

// ---- The file's structure, read without libtiff --------------------------------

struct TiffHeader {
  bool bigEndian = false, bigTiff = false;
  uint64_t firstIfd = 0;
  size_t EntryBytes() const { return bigTiff ? 20 : 12; }
  size_t CountBytes() const { return bigTiff ? 8 : 2; }
  size_t OffsetBytes() const { return bigTiff ? 8 : 4; }
};

uint64_t GetUnsigned(const uint8_t* p, size_t bytes, bool bigEndian) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= uint64_t{p[bigEndian ? bytes - 1 - i : i]} << (8 * i);
  return v;
}

void PutUnsigned(uint8_t* p, uint64_t v, size_t bytes, bool bigEndian) {
  for (size_t i = 0; i < bytes; ++i) p[bigEndian ? bytes - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t ReadHeader(const ByteSource& file, TiffHeader* h) {
  uint8_t b[16];
  if (!file.Read(0, b, std::min<uint64_t>(file.size, 16))) return TK_ERR_OPEN;
  if (file.size < 8) return TK_ERR_TRUNCATED;
  if (!IsTiff({b, 8})) return TK_ERR_UNKNOWN_FORMAT;
  h->bigEndian = b[0] == 'M';
  h->bigTiff = GetUnsigned(b + 2, 2, h->bigEndian) == 43;
  if (!h->bigTiff) {
    h->firstIfd = GetUnsigned(b + 4, 4, h->bigEndian);
    return TK_SUCCESS;
  }
  if (file.size < 16) return TK_ERR_TRUNCATED;
  if (GetUnsigned(b + 4, 2, h->bigEndian) != 8 || GetUnsigned(b + 6, 2, h->bigEndian) != 0) return TK_ERR_CORRUPT;
  h->firstIfd = GetUnsigned(b + 8, 8, h->bigEndian);
  return TK_SUCCESS;
}

// The number of entries of the IFD at `at` and the offset of the next IFD.
int32_t ReadIfd(const ByteSource& file, const TiffHeader& h, uint64_t at, uint64_t* entries, uint64_t* next) {
  uint8_t b[8];
  if (at > file.size || file.size - at < h.CountBytes() || !file.Read(at, b, h.CountBytes())) return TK_ERR_TRUNCATED;
  *entries = GetUnsigned(b, h.CountBytes(), h.bigEndian);
  if (*entries == 0) return TK_ERR_CORRUPT;
  const uint64_t room = file.size - at - h.CountBytes();
  if (*entries > room / h.EntryBytes() || room - *entries * h.EntryBytes() < h.OffsetBytes()) return TK_ERR_TRUNCATED;
  const uint64_t nextAt = at + h.CountBytes() + *entries * h.EntryBytes();
  if (!file.Read(nextAt, b, h.OffsetBytes())) return TK_ERR_TRUNCATED;
  *next = GetUnsigned(b, h.OffsetBytes(), h.bigEndian);
  return TK_SUCCESS;
}

// The IFD offsets of the first `most` pages; a loop in the chain, an IFD that
// lies outside the file and more than TK_MAX_FILE_PAGES pages fail.
int32_t WalkChain(const ByteSource& file, const TiffHeader& h, int32_t most, std::vector<uint64_t>* ifds) {
  ifds->clear();
  std::unordered_set<uint64_t> seen;
  for (uint64_t at = h.firstIfd; at != 0;) {
    if (ifds->size() == static_cast<size_t>(TK_MAX_FILE_PAGES)) return TK_ERR_TOO_LARGE;
    if (static_cast<int32_t>(ifds->size()) == most) break;
    if (!seen.insert(at).second) return TK_ERR_CORRUPT;
    uint64_t entries = 0, next = 0;
    if (int32_t r = ReadIfd(file, h, at, &entries, &next); r != TK_SUCCESS) return r;
    ifds->push_back(at);
    at = next;
  }
  return ifds->empty() ? TK_ERR_CORRUPT : TK_SUCCESS;
}

// ---- libtiff on our bytes ------------------------------------------------------

// Whatever libtiff reports: an error fails the operation, a warning is dropped.
struct TiffMessages {
  bool failed = false;
};

int OnTiffError(TIFF*, void* user, const char*, const char*, va_list) {
  if (user) static_cast<TiffMessages*>(user)->failed = true;
  return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff's own allocations (a strip's raw bytes, its tables) stay below this;
// the pixels and the strips decoded are this file's, held to the toolkit's limits.
constexpr tmsize_t kLibtiffMostAllocation = tmsize_t{256} << 20;

// A file being read or written through libtiff's client procedures: a source
// read at a position, or bytes in memory written at one.
struct TiffStream {
  const ByteSource* source = nullptr;
  std::vector<uint8_t>* written = nullptr;
  uint64_t position = 0;
  TiffMessages messages;
  uint64_t Size() const { return source ? source->size : written->size(); }
};

tsize_t ReadProc(thandle_t handle, tdata_t to, tsize_t size) {
  auto* s = static_cast<TiffStream*>(handle);
  const uint64_t n = s->position >= s->Size() ? 0 : std::min<uint64_t>(static_cast<uint64_t>(size), s->Size() - s->position);
  const bool read = s->source ? s->source->Read(s->position, to, static_cast<size_t>(n))
                              : (std::memcpy(to, s->written->data() + s->position, static_cast<size_t>(n)), true);
  if (!read) return -1;
  s->position += n;
  return static_cast<tsize_t>(n);
}

tsize_t WriteProc(thandle_t handle, tdata_t from, tsize_t size) {
  auto* s = static_cast<TiffStream*>(handle);
  if (!s->written || size < 0) return -1;
  const uint64_t end = s->position + static_cast<uint64_t>(size);
  if (end > static_cast<uint64_t>(TK_MAX_FILE_BYTES)) return -1;
  try {  // no exception may pass through libtiff
    if (end > s->written->size()) s->written->resize(static_cast<size_t>(end));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::memcpy(s->written->data() + s->position, from, static_cast<size_t>(size));
  s->position = end;
  return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<TiffStream*>(handle);
  const uint64_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->Size() : 0;
  s->position = base + offset;
  return s->position;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<TiffStream*>(handle)->Size(); }

// Bytes in memory are handed to libtiff whole, so that it reads strips in place.
int MapProc(thandle_t handle, tdata_t* base, toff_t* size) {
  auto* s = static_cast<TiffStream*>(handle);
  if (!s->source || !s->source->memory.data) return 0;
  *base = const_cast<uint8_t*>(s->source->memory.data);
  *size = s->source->memory.size;
  return 1;
}

void UnmapProc(thandle_t, tdata_t, toff_t) {}

// libtiff on the stream; mode "rh" (read, no IFD yet), or "wl" to write.
TIFF* OpenTiff(TiffStream* stream, const char* mode) {
  // Messages of no open file go to the global handlers: none.
  static const bool quiet = (TIFFSetErrorHandler(nullptr), TIFFSetWarningHandler(nullptr), true);
  (void)quiet;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kLibtiffMostAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, &stream->messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, nullptr);
  TIFF* tif = TIFFClientOpenExt("tiff", mode, stream, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                UnmapProc, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

// Closes the file on every way out.
struct TiffFile {
  TIFF* tif = nullptr;
  ~TiffFile() {
    if (tif) TIFFClose(tif);
  }
};

// ---- Decoding a page -----------------------------------------------------------

// What a page holds, from its tags.
struct PageLayout {
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  int channels = 1;         // the colour samples: 1 grey or palette, 3 RGB, 4 CMYK
  int alpha = -1;           // the sample that is alpha, or -1
  bool associated = false;  // the colours are premultiplied by it
  uint32_t maximum = 1;     // the largest sample value, 2^bits - 1
};

// The compressions read; anything else (and old-style JPEG) is refused.
bool CompressionRead(uint16_t c) {
  return c == COMPRESSION_NONE || c == COMPRESSION_CCITTRLE || c == COMPRESSION_CCITTFAX3 || c == COMPRESSION_CCITTFAX4 ||
         c == COMPRESSION_LZW || c == COMPRESSION_JPEG || c == COMPRESSION_ADOBE_DEFLATE || c == COMPRESSION_DEFLATE ||
         c == COMPRESSION_PACKBITS;
}

// The most bytes one byte of coded data can decode to: the bound of a page's
// pixels by its data. CCITT fax coding has none (a blank row costs a bit): its
// time is bounded by the pixels themselves.
uint64_t MostExpansion(uint16_t c) {
  switch (c) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    case COMPRESSION_JPEG: return 1024;
    case COMPRESSION_LZW: return 4096;
  }
  return 0;
}

int32_t ReadLayout(TIFF* tif, PageLayout* p) {
  uint16_t sampleFormat = SAMPLEFORMAT_UINT, inkSet = INKSET_CMYK;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p->width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p->height) ||
      !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p->photometric))
    return TK_ERR_CORRUPT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p->bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p->samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p->planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p->compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &p->orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
  if (!ImageSizeAllowed(p->width, p->height)) return p->width == 0 || p->height == 0 ? TK_ERR_CORRUPT : TK_ERR_TOO_LARGE;
  if (!CompressionRead(p->compression) || !TIFFIsCODECConfigured(p->compression)) return TK_ERR_UNSUPPORTED;
  if (p->bits < 1 || p->bits > 16 || sampleFormat != SAMPLEFORMAT_UINT) return TK_ERR_UNSUPPORTED;

  switch (p->photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: p->channels = 1; break;
    case PHOTOMETRIC_PALETTE: p->channels = 1; if (p->bits > 8) return TK_ERR_UNSUPPORTED; break;
    case PHOTOMETRIC_RGB: p->channels = 3; break;
    case PHOTOMETRIC_SEPARATED: p->channels = 4; if (inkSet != INKSET_CMYK) return TK_ERR_UNSUPPORTED; break;
    case PHOTOMETRIC_YCBCR:
      // JPEG's own colour conversion gives RGB; other YCbCr data is not read.
      if (p->compression != COMPRESSION_JPEG || p->bits != 8) return TK_ERR_UNSUPPORTED;
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      p->photometric = PHOTOMETRIC_RGB;
      p->channels = 3;
      break;
    default: return TK_ERR_UNSUPPORTED;
  }
  if (p->samples < p->channels) return TK_ERR_CORRUPT;
  uint16_t extras = 0;
  uint16_t* kinds = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0 && p->samples > p->channels &&
      (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA)) {
    p->alpha = p->channels;
    p->associated = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  p->maximum = (1u << p->bits) - 1;
  return TK_SUCCESS;
}

// Every strip or tile lies inside the file, and the coded data can hold the pixels.
int32_t CheckData(TIFF* tif, const PageLayout& p, uint64_t fileSize) {
  const uint32_t pieces = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (pieces == 0) return TK_ERR_CORRUPT;
  uint64_t coded = 0;
  for (uint32_t i = 0; i < pieces; ++i) {
    int error = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
    const uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, i, &error);
    if (error) return TK_ERR_CORRUPT;
    if (offset > fileSize || bytes > fileSize - offset) return TK_ERR_TRUNCATED;
    coded += bytes;
  }
  const uint64_t pixels = (uint64_t{p.width} * p.samples * p.bits + 7) / 8 * p.height;
  const uint64_t most = MostExpansion(p.compression);
  if (most == 0 || pixels <= coded * most) return TK_SUCCESS;
  return p.compression == COMPRESSION_NONE ? TK_ERR_TRUNCATED : TK_ERR_IMPLAUSIBLE;
}

uint32_t Round8(uint32_t v, uint32_t maximum) { return (v * 255 + maximum / 2) / maximum; }

// The palette of an indexed page: grey levels, or the colour map, whose
// 16-bit entries some writers fill with 8-bit values (as libtiff allows).
int32_t SetPalette(TIFF* tif, const PageLayout& p, int32_t outBits, BitmapRecord* bitmap) {
  const uint32_t entries = 1u << outBits;
  if (p.photometric == PHOTOMETRIC_PALETTE) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return TK_ERR_CORRUPT;
    bool sixteen = false;
    for (uint32_t i = 0; i < entries; ++i) sixteen = sixteen || red[i] > 255 || green[i] > 255 || blue[i] > 255;
    const uint32_t top = sixteen ? 65535 : 255;
    for (uint32_t i = 0; i < entries; ++i)
      bitmap->Palette[i] = Round8(red[i], top) << 16 | Round8(green[i], top) << 8 | Round8(blue[i], top);
    return TK_SUCCESS;
  }
  const uint32_t top = entries - 1;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t level = Round8(p.photometric == PHOTOMETRIC_MINISWHITE ? top - i : i, top);
    bitmap->Palette[i] = level * 0x010101u;
  }
  return TK_SUCCESS;
}

// Where the samples of one row are: per channel the first sample and the step
// between pixels, in samples of `bits` bits (contiguous: one row, step the
// samples per pixel; planar: a row of each plane, step 1).
constexpr uint16_t kMostSamples = 8;
struct RowSamples {
  const uint8_t* plane[kMostSamples];
  uint32_t first[kMostSamples], step;
};

inline uint32_t Sample(const RowSamples& row, int channel, uint32_t x, uint16_t bits) {
  const uint8_t* base = row.plane[channel];
  const uint64_t index = row.first[channel] + uint64_t{x} * row.step;
  if (bits == 8) return base[index];
  if (bits == 16) {
    uint16_t v;
    std::memcpy(&v, base + 2 * index, 2);  // libtiff gives 16-bit samples in the machine's order
    return v;
  }
  uint32_t v = 0;  // packed from the most significant bit
  const uint64_t bit = index * bits;
  for (uint16_t k = 0; k < bits; ++k) v = (v << 1) | ((base[(bit + k) / 8] >> (7 - (bit + k) % 8)) & 1);
  return v;
}

// Expands each byte of 1-bit samples into eight bytes of 0 or 1.
struct BitExpansion {
  uint64_t of[256];
  BitExpansion() {
    for (int v = 0; v < 256; ++v) {
      uint8_t bytes[8];
      for (int k = 0; k < 8; ++k) bytes[k] = (v >> (7 - k)) & 1;
      std::memcpy(&of[v], bytes, 8);
    }
  }
};

// One row of samples into row y of the bitmap.
void ConvertRow(const PageLayout& p, const RowSamples& row, BitmapRecord* bitmap, uint32_t y) {
  uint8_t* out = bitmap->Pixels + static_cast<size_t>(y) * bitmap->Stride;
  const uint32_t w = p.width;
  if (bitmap->BitsPerPixel <= 8 && p.alpha < 0) {  // indices, or grey levels of up to 8 bits
    if (p.bits == 8 && row.step == 1) {
      std::memcpy(out, row.plane[0] + row.first[0], w);
    } else if (p.bits == 1 && row.step == 1) {
      static const BitExpansion expand;
      const uint8_t* in = row.plane[0];
      uint32_t x = 0;
      for (; x + 8 <= w; x += 8) std::memcpy(out + x, &expand.of[in[x / 8]], 8);
      for (; x < w; ++x) out[x] = (in[x / 8] >> (7 - x % 8)) & 1;
    } else if (p.bits <= 8) {
      for (uint32_t x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(Sample(row, 0, x, p.bits));
    } else {
      const bool invert = p.photometric == PHOTOMETRIC_MINISWHITE;
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t v = Sample(row, 0, x, p.bits);
        out[x] = static_cast<uint8_t>(Round8(invert ? p.maximum - v : v, p.maximum));
      }
    }
    return;
  }
  if (p.photometric == PHOTOMETRIC_RGB && p.bits == 8 && p.alpha < 0 && row.step == 3) {
    std::memcpy(out, row.plane[0], size_t{w} * 3);
    return;
  }
  const uint32_t m = p.maximum;
  for (uint32_t x = 0; x < w; ++x) {
    uint32_t c[4] = {0, 0, 0, 0};
    if (p.photometric == PHOTOMETRIC_PALETTE) {
      const uint32_t colour = bitmap->Palette[Sample(row, 0, x, p.bits) & 0xFF];
      for (int k = 0; k < 3; ++k) c[k] = ((colour >> (16 - 8 * k)) & 0xFF) * m / 255;
    } else if (p.channels == 1) {
      const uint32_t v = Sample(row, 0, x, p.bits);
      c[0] = c[1] = c[2] = p.photometric == PHOTOMETRIC_MINISWHITE ? m - v : v;
    } else {
      for (int k = 0; k < p.channels; ++k) c[k] = Sample(row, k, x, p.bits);
    }
    if (p.alpha >= 0) {  // over white
      const uint32_t a = std::min(Sample(row, p.alpha, x, p.bits), m);
      for (int k = 0; k < (p.channels == 4 ? 4 : 3); ++k) {
        const uint64_t v = p.associated ? std::min<uint64_t>(c[k] + (m - a), m)
                                        : (uint64_t{c[k]} * a + uint64_t{m} * (m - a) + m / 2) / m;
        c[k] = static_cast<uint32_t>(v);
      }
      if (p.channels == 4) c[3] = c[3] * a / m;  // no black ink where there is nothing
    }
    uint8_t rgb[3];
    if (p.channels == 4) {  // as JPEG's CMYK: (255 - ink) x (255 - black) / 255
      const uint32_t k = 255 - Round8(c[3], m);
      for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>((255 - Round8(c[i], m)) * k / 255);
    } else {
      for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>(Round8(c[i], m));
    }
    if (bitmap->BitsPerPixel == 24) std::memcpy(out + 3 * x, rgb, 3);
    else out[x] = rgb[0];  // grey with alpha
  }
}

// The rows of one band of strips (or of one row of tiles), decoded for each
// plane: at most this many bytes at once.
constexpr uint64_t kMostBandBytes = uint64_t{256} << 20;

int32_t DecodeRows(TIFF* tif, const PageLayout& p, BitmapRecord* bitmap) {
  const bool planar = p.planar == PLANARCONFIG_SEPARATE && p.samples > 1;
  const uint32_t planes = planar ? p.samples : 1;
  const uint32_t perPlaneSamples = planar ? 1 : p.samples;
  const uint64_t rowBytes = (uint64_t{p.width} * perPlaneSamples * p.bits + 7) / 8;
  const bool tiled = TIFFIsTiled(tif);
  uint32_t bandRows = 0, tileWidth = 0;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &bandRows);
    if (tileWidth == 0 || bandRows == 0) return TK_ERR_CORRUPT;
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &bandRows);
    bandRows = std::clamp<uint32_t>(bandRows, 1, p.height);
  }
  const uint64_t pieceBytes = tiled ? static_cast<uint64_t>(TIFFTileSize64(tif)) : static_cast<uint64_t>(TIFFStripSize64(tif));
  if (pieceBytes == 0) return TK_ERR_CORRUPT;
  // A single huge strip of contiguous samples is read a row at a time.
  const bool byRows = !tiled && !planar && rowBytes * bandRows * planes > kMostBandBytes;
  if (byRows) bandRows = 1;
  const uint64_t bandBytes = std::max(rowBytes * bandRows, tiled ? uint64_t{0} : pieceBytes);
  if (bandBytes * planes > kMostBandBytes || (tiled && pieceBytes > kMostBandBytes)) return TK_ERR_TOO_LARGE;

  std::vector<uint8_t> band(static_cast<size_t>(bandBytes * planes)), tile(tiled ? static_cast<size_t>(pieceBytes) : 0);
  const uint64_t tileRowBytes = tiled ? static_cast<uint64_t>(TIFFTileRowSize64(tif)) : 0;
  for (uint32_t top = 0; top < p.height; top += bandRows) {
    const uint32_t rows = std::min(bandRows, p.height - top);
    for (uint32_t plane = 0; plane < planes; ++plane) {
      uint8_t* to = band.data() + plane * bandBytes;
      if (byRows) {
        if (TIFFReadScanline(tif, to, top, 0) < 0) return TK_ERR_CORRUPT;
      } else if (!tiled) {
        const uint32_t strip = TIFFComputeStrip(tif, top, static_cast<uint16_t>(plane));
        if (TIFFReadEncodedStrip(tif, strip, to, static_cast<tmsize_t>(bandBytes)) < 0) return TK_ERR_CORRUPT;
      } else {
        for (uint32_t left = 0; left < p.width; left += tileWidth) {
          const uint32_t index = TIFFComputeTile(tif, left, top, 0, static_cast<uint16_t>(plane));
          if (TIFFReadEncodedTile(tif, index, tile.data(), static_cast<tmsize_t>(tile.size())) < 0) return TK_ERR_CORRUPT;
          // Tile widths are multiples of 16 pixels, so a tile starts on a whole byte of the row.
          const uint64_t at = uint64_t{left} * perPlaneSamples * p.bits / 8;
          const uint64_t n = std::min(tileRowBytes, rowBytes - at);
          for (uint32_t r = 0; r < rows; ++r) std::memcpy(to + r * rowBytes + at, tile.data() + r * tileRowBytes, n);
        }
      }
    }
    for (uint32_t r = 0; r < rows; ++r) {
      RowSamples row{};
      row.step = planar ? 1 : p.samples;
      for (uint32_t c = 0; c < p.samples; ++c) {
        row.plane[c] = band.data() + (planar ? c : 0) * bandBytes + r * rowBytes;
        row.first[c] = planar ? 0 : c;
      }
      ConvertRow(p, row, bitmap, top + r);
    }
  }
  return TK_SUCCESS;
}

int32_t DecodeOpenPage(TIFF* tif, uint64_t fileSize, BitmapRecord* bitmap) {
  PageLayout p;
  if (int32_t r = ReadLayout(tif, &p); r != TK_SUCCESS) return r;
  if (p.samples > kMostSamples) return TK_ERR_UNSUPPORTED;
  if (int32_t r = CheckData(tif, p, fileSize); r != TK_SUCCESS) return r;
  // Grey and palette pages stay indexed (grey of more than 8 bits becomes 8);
  // colour, and grey or palette with alpha, become 24 bits.
  const bool grey = p.photometric == PHOTOMETRIC_MINISWHITE || p.photometric == PHOTOMETRIC_MINISBLACK;
  int32_t outBits = 24;
  if (p.channels == 1 && p.alpha < 0) outBits = std::min<int32_t>(p.bits, 8);
  else if (grey) outBits = 8;
  if (int32_t r = AllocateImage(bitmap, static_cast<int32_t>(p.width), static_cast<int32_t>(p.height), outBits, false);
      r != TK_SUCCESS)
    return r;
  bitmap->Orientation = TkOrientationFromExif(p.orientation);
  int32_t r = TK_SUCCESS;
  if (grey && (p.bits > 8 || p.alpha >= 0)) {  // 8-bit grey levels
    for (uint32_t i = 0; i < 256; ++i) bitmap->Palette[i] = i * 0x010101u;
  } else if (outBits <= 8 || p.photometric == PHOTOMETRIC_PALETTE) {
    // (A 24-bit page of palette and alpha keeps the colours there while it is decoded.)
    r = SetPalette(tif, p, std::min<int32_t>(p.bits, 8), bitmap);
  }
  if (r == TK_SUCCESS) r = DecodeRows(tif, p, bitmap);
  if (r != TK_SUCCESS) ReleaseImage(bitmap);
  return r;
}

}  // namespace

bool IsTiff(ByteSpan head) {
  if (head.size < 4) return false;
  const uint8_t* p = head.data;
  const bool little = p[0] == 'I' && p[1] == 'I', big = p[0] == 'M' && p[1] == 'M';
  const uint64_t version = GetUnsigned(p + 2, 2, big);
  return (little || big) && (version == 42 || version == 43);
}

int32_t TiffPageCount(const ByteSource& file, PageTable* table) {
  TiffHeader h;
  std::vector<uint64_t> ifds;
  int32_t r = ReadHeader(file, &h);
  if (r == TK_SUCCESS) r = WalkChain(file, h, TK_MAX_FILE_PAGES, &ifds);
  table->count = r == TK_SUCCESS ? static_cast<int32_t>(ifds.size()) : 0;
  table->delayMs = 0;
  return r;
}

int32_t TiffLocatePage(const ByteSource& file, int32_t page, PageLocation* at) {
  TiffHeader h;
  std::vector<uint64_t> ifds;
  int32_t r = ReadHeader(file, &h);
  if (r == TK_SUCCESS) r = WalkChain(file, h, std::max(page, 1), &ifds);
  if (r != TK_SUCCESS) return r;
  *at = {static_cast<int32_t>(ifds.size()), ifds.back(), ifds.back()};
  return TK_SUCCESS;
}

int32_t TiffDecodePage(const ByteSource& file, const PageLocation& at, BitmapRecord* bitmap) {
  if (file.size > static_cast<uint64_t>(TK_MAX_FILE_BYTES)) return TK_ERR_TOO_LARGE;
  TiffStream stream;
  stream.source = &file;
  TiffFile opened;
  opened.tif = OpenTiff(&stream, "rh");  // the header only: the first IFD may be another page's, and broken
  if (!opened.tif) return TK_ERR_CORRUPT;
  if (!TIFFSetSubDirectory(opened.tif, at.begin)) return TK_ERR_CORRUPT;
  int32_t r = DecodeOpenPage(opened.tif, file.size, bitmap);
  if (r == TK_SUCCESS && stream.messages.failed) {
    ReleaseImage(bitmap);
    r = TK_ERR_CORRUPT;
  }
  return r;
}

// ---- Writing a page ------------------------------------------------------------

namespace {


int32_t WritePage(TIFF* tif, const BitmapRecord& image) {
  const int32_t bits = image.BitsPerPixel;
  const bool colour = bits == 24, grey = !colour && bits > 1 && PaletteIsGreyRamp(image);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.Width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.Height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(colour ? 8 : bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(colour ? 3 : 1));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (image.Orientation >= 2 && image.Orientation <= 8) {
    const int32_t exif = image.Orientation == TK_ORIENT_ROTATE_90 ? 6 : image.Orientation == TK_ORIENT_FLIP ? 4 : image.Orientation;
    TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<uint16_t>(exif));
  }
  if (bits == 1) {
    // A fax page: white is 0, one strip, G4.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(image.Height));
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The predictor helps colours and grey levels of whole bytes; palette indices are no quantities.
    if (colour || (grey && bits == 8)) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (!colour && !grey) {
      std::vector<uint16_t> map(3u << bits);
      for (uint32_t i = 0; i < (1u << bits); ++i)
        for (int k = 0; k < 3; ++k) map[(k << bits) + i] = static_cast<uint16_t>(((image.Palette[i] >> (16 - 8 * k)) & 0xFF) * 257);
      TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + (1u << bits), map.data() + (2u << bits));
    }
  }
  const size_t rowBytes = colour ? size_t(image.Width) * 3 : (size_t(image.Width) * bits + 7) / 8;
  std::vector<uint8_t> line(rowBytes);
  for (int32_t y = 0; y < image.Height; ++y) {
    const uint8_t* row = image.Pixels + static_cast<size_t>(y) * image.Stride;
    if (colour || bits == 8) {
      std::memcpy(line.data(), row, rowBytes);
    } else {
      std::fill(line.begin(), line.end(), 0);
      for (int32_t x = 0; x < image.Width; ++x) {
        // 1 bit: the index of black (0) is the ink bit 1 of MinIsWhite.
        const uint32_t value = bits == 1 ? (row[x] ^ 1u) & 1u : row[x];
        const uint32_t bit = static_cast<uint32_t>(x) * bits;
        line[bit / 8] |= static_cast<uint8_t>(value << (8 - bits - bit % 8));
      }
    }
    if (TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(y), 0) < 0) return TK_ERR_CREATE;
  }
  return TIFFWriteDirectory(tif) ? TK_SUCCESS : TK_ERR_CREATE;
}

}  // namespace

int32_t EncodeTiff(const BitmapRecord& image, int32_t, std::vector<uint8_t>* out) {
  const int32_t bits = image.BitsPerPixel;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return TK_ERR_DEPTH;
  out->clear();
  TiffStream stream;
  stream.written = out;
  TIFF* tif = OpenTiff(&stream, "wl");
  if (!tif) return TK_ERR_CREATE;
  int32_t r = WritePage(tif, image);
  TIFFClose(tif);
  return r == TK_SUCCESS && !stream.messages.failed ? TK_SUCCESS : TK_ERR_CREATE;
}

// ---- The page operations -------------------------------------------------------

namespace {

// A page of a file: the file, its header and its IFD.
struct PageRef {
  ByteSpan file;
  TiffHeader header;
  uint64_t ifd;
};

// The bytes one value of a field type takes, and the size its parts are
// swapped in between byte orders (a rational is two 4-byte numbers); 0 for an unknown type.
size_t TypeBytes(uint16_t type) {
  switch (type) {
    case TIFF_BYTE: case TIFF_ASCII: case TIFF_SBYTE: case TIFF_UNDEFINED: return 1;
    case TIFF_SHORT: case TIFF_SSHORT: return 2;
    case TIFF_LONG: case TIFF_SLONG: case TIFF_FLOAT: case TIFF_IFD: return 4;
    case TIFF_RATIONAL: case TIFF_SRATIONAL: case TIFF_DOUBLE: case TIFF_LONG8: case TIFF_SLONG8: case TIFF_IFD8: return 8;
  }
  return 0;
}
size_t SwapUnit(uint16_t type) { return type == TIFF_RATIONAL || type == TIFF_SRATIONAL ? 4 : TypeBytes(type); }

// One field of an IFD, its values in the byte order of the file written.
struct Field {
  uint16_t tag, type;
  uint64_t count;
  std::vector<uint8_t> value;
};

// Fields that point into the file at things a page does not need (free
// space, other IFDs, old-style JPEG streams) are not copied.
bool Dropped(uint16_t tag, uint16_t type) {
  return tag == TIFFTAG_FREEOFFSETS || tag == TIFFTAG_FREEBYTECOUNTS || tag == TIFFTAG_SUBIFD || tag == TIFFTAG_EXIFIFD ||
         tag == TIFFTAG_GPSIFD || tag == 40965 /* interoperability IFD */ || tag == TIFFTAG_JPEGIFOFFSET ||
         tag == TIFFTAG_JPEGIFBYTECOUNT || type == TIFF_IFD || type == TIFF_IFD8;
}

// The values of a field of offsets or byte counts.
std::vector<uint64_t> Numbers(const Field& f, bool bigEndian) {
  std::vector<uint64_t> numbers;
  const size_t bytes = TypeBytes(f.type);
  for (uint64_t i = 0; i < f.count; ++i) numbers.push_back(GetUnsigned(f.value.data() + i * bytes, bytes, bigEndian));
  return numbers;
}

// A field of numbers as LONG (LONG8 in BigTIFF when one does not fit).
Field NumbersField(uint16_t tag, const std::vector<uint64_t>& numbers, const TiffHeader& to) {
  const bool wide = to.bigTiff && std::any_of(numbers.begin(), numbers.end(), [](uint64_t n) { return n > UINT32_MAX; });
  Field f{tag, static_cast<uint16_t>(wide ? TIFF_LONG8 : TIFF_LONG), numbers.size(), {}};
  f.value.resize(numbers.size() * (wide ? 8 : 4));
  for (size_t i = 0; i < numbers.size(); ++i) PutUnsigned(f.value.data() + i * (wide ? 8 : 4), numbers[i], wide ? 8 : 4, to.bigEndian);
  return f;
}

// The fields of a page's IFD, converted to the byte order of `to`.
int32_t ReadFields(const PageRef& page, const TiffHeader& to, std::vector<Field>* fields) {
  const TiffHeader& h = page.header;
  const ByteSource source = MemorySource(page.file);
  uint64_t entries = 0, next = 0;
  if (int32_t r = ReadIfd(source, h, page.ifd, &entries, &next); r != TK_SUCCESS) return r;
  fields->clear();
  for (uint64_t i = 0; i < entries; ++i) {
    const uint8_t* e = page.file.data + page.ifd + h.CountBytes() + i * h.EntryBytes();
    Field f{static_cast<uint16_t>(GetUnsigned(e, 2, h.bigEndian)), static_cast<uint16_t>(GetUnsigned(e + 2, 2, h.bigEndian)),
            GetUnsigned(e + 4, h.bigTiff ? 8 : 4, h.bigEndian), {}};
    const size_t bytes = TypeBytes(f.type);
    if (bytes == 0 || Dropped(f.tag, f.type) || (!to.bigTiff && (f.type == TIFF_LONG8 || f.type == TIFF_SLONG8) &&
                                                  f.tag != TIFFTAG_STRIPOFFSETS && f.tag != TIFFTAG_STRIPBYTECOUNTS &&
                                                  f.tag != TIFFTAG_TILEOFFSETS && f.tag != TIFFTAG_TILEBYTECOUNTS))
      continue;
    if (f.count > page.file.size / bytes) return TK_ERR_CORRUPT;
    const uint64_t size = f.count * bytes;
    const uint8_t* valueAt = e + (h.bigTiff ? 12 : 8);
    if (size > h.OffsetBytes()) {
      const uint64_t offset = GetUnsigned(valueAt, h.OffsetBytes(), h.bigEndian);
      if (offset > page.file.size || size > page.file.size - offset) return TK_ERR_TRUNCATED;
      valueAt = page.file.data + offset;
    }
    f.value.assign(valueAt, valueAt + size);
    const size_t unit = SwapUnit(f.type);
    if (h.bigEndian != to.bigEndian && unit > 1)
      for (size_t at = 0; at < f.value.size(); at += unit) std::reverse(f.value.begin() + at, f.value.begin() + at + unit);
    fields->push_back(std::move(f));
  }
  return TK_SUCCESS;
}

void Align(std::vector<uint8_t>* out) {
  if (out->size() % 2) out->push_back(0);
}

// Where blocks of the old files (strips, tiles, long values) went in the new
// one: a block that several IFDs point at is copied once.
using Copies = std::map<std::pair<const uint8_t*, uint64_t>, uint64_t>;

uint64_t CopyOnce(const uint8_t* from, uint64_t bytes, Copies* copies, std::vector<uint8_t>* out) {
  auto [it, added] = copies->emplace(std::pair{from, bytes}, 0);
  if (!added) return it->second;
  Align(out);
  it->second = out->size();
  out->insert(out->end(), from, from + bytes);
  return it->second;
}

// Where a page's strips or tiles are and how long, as libtiff reads them:
// where the file's arrays are bogus (counts of zero or short of the data,
// arrays of the wrong length), libtiff reckons its own, and a copy must keep
// what it reads. False when libtiff does not read the page (its data is then
// copied as the tags give it).
bool PiecesRead(const PageRef& page, bool* tiled, std::vector<uint64_t>* offsets, std::vector<uint64_t>* counts) {
  const ByteSource source = MemorySource(page.file);
  TiffStream stream;
  stream.source = &source;
  TiffFile opened;
  opened.tif = OpenTiff(&stream, "rhc");  // no IFD yet, and strips as the file has them
  if (!opened.tif || !TIFFSetSubDirectory(opened.tif, page.ifd)) return false;
  *tiled = TIFFIsTiled(opened.tif);
  const uint32_t pieces = *tiled ? TIFFNumberOfTiles(opened.tif) : TIFFNumberOfStrips(opened.tif);
  for (uint32_t i = 0; i < pieces; ++i) {
    int error = 0;
    offsets->push_back(TIFFGetStrileOffsetWithErr(opened.tif, i, &error));
    counts->push_back(TIFFGetStrileByteCountWithErr(opened.tif, i, &error));
    if (error) return false;
  }
  return !stream.messages.failed;
}

// Appends the page (its strips or tiles, then its IFD) to out, linking the
// IFD from the offset at `link`; `link` becomes the new IFD's own link.
int32_t CopyPage(const PageRef& page, const TiffHeader& to, uint32_t number, uint32_t total, Copies* copies,
                 std::vector<uint8_t>* out, uint64_t* link) {
  std::vector<Field> fields;
  if (int32_t r = ReadFields(page, to, &fields); r != TK_SUCCESS) return r;
  if (fields.empty()) return TK_ERR_CORRUPT;  // nothing of the page could be kept
  for (const auto& tags : {std::pair{TIFFTAG_STRIPOFFSETS, TIFFTAG_STRIPBYTECOUNTS},
                           std::pair{TIFFTAG_TILEOFFSETS, TIFFTAG_TILEBYTECOUNTS}}) {
    const uint16_t offsetsTag = tags.first, countsTag = tags.second;
    auto offsets = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.tag == offsetsTag; });
    auto counts = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.tag == countsTag; });
    if (offsets == fields.end()) continue;
    if (counts == fields.end() || counts->count != offsets->count) return TK_ERR_CORRUPT;
    std::vector<uint64_t> at = Numbers(*offsets, to.bigEndian);
    std::vector<uint64_t> bytes = Numbers(*counts, to.bigEndian);
    bool tiled = false;
    std::vector<uint64_t> readAt, readBytes;
    if (PiecesRead(page, &tiled, &readAt, &readBytes) && tiled == (offsetsTag == TIFFTAG_TILEOFFSETS)) {
      // A piece libtiff would read from nowhere, or reckon again, cannot be kept as it is read.
      for (size_t i = 0; i < readAt.size(); ++i)
        if (readBytes[i] == 0 || readAt[i] > page.file.size || readBytes[i] > page.file.size - readAt[i]) return TK_ERR_CORRUPT;
      at = readAt, bytes = readBytes;
    }
    for (size_t i = 0; i < at.size(); ++i) {
      if (at[i] > page.file.size || bytes[i] > page.file.size - at[i]) return TK_ERR_TRUNCATED;
      at[i] = CopyOnce(page.file.data + at[i], bytes[i], copies, out);
      if (out->size() > static_cast<uint64_t>(TK_MAX_FILE_BYTES)) return TK_ERR_TOO_LARGE;
    }
    *offsets = NumbersField(offsetsTag, at, to);
    *counts = NumbersField(countsTag, bytes, to);
  }
  for (Field& f : fields)
    if (f.tag == TIFFTAG_PAGENUMBER && f.type == TIFF_SHORT && f.count == 2) {  // "page n of m", counted from 0
      PutUnsigned(f.value.data(), number, 2, to.bigEndian);
      PutUnsigned(f.value.data() + 2, total, 2, to.bigEndian);
    }
  // Values too long for their entry go before the IFD.
  std::vector<uint64_t> valueAt(fields.size(), 0);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].value.size() <= to.OffsetBytes()) continue;
    Align(out);
    valueAt[i] = out->size();
    out->insert(out->end(), fields[i].value.begin(), fields[i].value.end());
    if (out->size() > static_cast<uint64_t>(TK_MAX_FILE_BYTES)) return TK_ERR_TOO_LARGE;
  }
  Align(out);
  const uint64_t ifd = out->size();
  if (ifd > (to.bigTiff ? static_cast<uint64_t>(TK_MAX_FILE_BYTES) : UINT32_MAX)) return TK_ERR_TOO_LARGE;
  PutUnsigned(out->data() + *link, ifd, to.OffsetBytes(), to.bigEndian);
  out->resize(out->size() + to.CountBytes() + fields.size() * to.EntryBytes() + to.OffsetBytes(), 0);
  uint8_t* p = out->data() + ifd;
  PutUnsigned(p, fields.size(), to.CountBytes(), to.bigEndian);
  p += to.CountBytes();
  for (size_t i = 0; i < fields.size(); ++i, p += to.EntryBytes()) {
    PutUnsigned(p, fields[i].tag, 2, to.bigEndian);
    PutUnsigned(p + 2, fields[i].type, 2, to.bigEndian);
    PutUnsigned(p + 4, fields[i].count, to.bigTiff ? 8 : 4, to.bigEndian);
    uint8_t* value = p + (to.bigTiff ? 12 : 8);
    if (valueAt[i]) PutUnsigned(value, valueAt[i], to.OffsetBytes(), to.bigEndian);
    else if (!fields[i].value.empty()) std::memcpy(value, fields[i].value.data(), fields[i].value.size());
  }
  *link = static_cast<uint64_t>(p - out->data());
  return TK_SUCCESS;
}

}  // namespace

int32_t TiffEditPages(ByteSpan old, ByteSpan page, uint8_t pageFlags, int32_t count, std::vector<uint8_t>* out) {
  const ByteSource added = MemorySource(page);
  PageRef addedPage{page, {}, 0};
  if (int32_t r = ReadHeader(added, &addedPage.header); r != TK_SUCCESS) return r;
  addedPage.ifd = addedPage.header.firstIfd;
  if (old.size == 0 && pageFlags == 0) {  // a new file: the page as it was written
    out->assign(page.data, page.data + page.size);
    return TK_SUCCESS;
  }
  std::vector<PageRef> pages;
  TiffHeader to;
  if (old.size > 0) {
    const ByteSource source = MemorySource(old);
    std::vector<uint64_t> ifds;
    if (int32_t r = ReadHeader(source, &to); r != TK_SUCCESS) return r;
    if (int32_t r = WalkChain(source, to, TK_MAX_FILE_PAGES, &ifds); r != TK_SUCCESS) return r;
    for (uint64_t ifd : ifds) pages.push_back({old, to, ifd});
  }
  if (int32_t r = EditPageList(&pages, addedPage, pageFlags, count); r != TK_SUCCESS) return r;
  if (pages.size() > static_cast<size_t>(TK_MAX_FILE_PAGES)) return TK_ERR_PAGE_TABLE_FULL;

  // The header of the file the pages came from: its byte order, classic or BigTIFF.
  out->assign(to.bigTiff ? 16 : 8, 0);
  out->at(0) = out->at(1) = to.bigEndian ? 'M' : 'I';
  PutUnsigned(out->data() + 2, to.bigTiff ? 43 : 42, 2, to.bigEndian);
  if (to.bigTiff) PutUnsigned(out->data() + 4, 8, 2, to.bigEndian);
  uint64_t link = to.bigTiff ? 8 : 4;
  Copies copies;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (int32_t r = CopyPage(pages[i], to, static_cast<uint32_t>(i), static_cast<uint32_t>(pages.size()), &copies, out,
                             &link);
        r != TK_SUCCESS)
      return r;
    if (out->size() > static_cast<uint64_t>(TK_MAX_FILE_BYTES)) return TK_ERR_TOO_LARGE;
  }
  return TK_SUCCESS;
}
