// IMFIL internals: the codec table (codecs.cpp), one source per format, and
// the file operations in files.cpp that go through the table.
// Decoders take untrusted bytes and return a TkFailure number; they never read
// outside the span and allocate only after checking the declared size against
// the data. Encoders take an image already at one of the depths their row lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/imaging.h"

struct ByteSpan {
  const uint8_t* data;
  size_t size;
};

inline uint16_t ReadU16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32LE(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline void PutU16LE(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32LE(std::vector<uint8_t>& out, uint32_t v) {
  PutU16LE(out, v & 0xFFFF);
  PutU16LE(out, v >> 16);
}

// The first bytes of a file that the probes and container tables read: enough
// for any signature and the longest DCX table (magic and 1024 entries).
constexpr size_t kProbeBytes = 4 + 4 * 1024;

// One row per format: its description, and the functions that read and write it.
struct Codec {
  TkFormatDescription description;
  bool (*probe)(ByteSpan head);  // the signature, from the first bytes
  // Containers (description.HoldsPages) only: the pages listed in the first
  // kProbeBytes bytes, where one page lies, every page of a whole file, and
  // a container of pages.
  int32_t (*pageCount)(ByteSpan head, int32_t* count);
  int32_t (*pageExtent)(ByteSpan head, uint64_t fileSize, int32_t page, uint64_t* begin, uint64_t* end);
  int32_t (*pages)(ByteSpan file, std::vector<ByteSpan>* pages);
  int32_t (*encodePages)(const std::vector<ByteSpan>& pages, std::vector<uint8_t>* out);
  // A whole file, or one page of a container.
  int32_t (*decode)(ByteSpan image, BitmapRecord* bitmap);
  int32_t (*encode)(const BitmapRecord& image, int32_t quality, std::vector<uint8_t>* out);
  const uint32_t* monoPalette;  // the colours every reader gives a 1-bit file, whatever it stores (null: its own)
  bool greyAt8;                 // 8 bits are written as grey levels of the colours
};

// The row whose signature the first bytes carry, or null.
const Codec* CodecOfContent(ByteSpan head);
// The row that writes `format` to `path`: a container only for a path with its
// extension (any case); null for an unknown format.
const Codec* CodecForWriting(int32_t format, const char* path);

// Signatures, tried strictest first: DCX, JPEG, BMP, PCX.
bool IsDcx(ByteSpan head);
bool IsJpeg(ByteSpan head);
bool IsBmp(ByteSpan head);
bool IsPcx(ByteSpan head);

// PCX (pcx.cpp). The decoder reads one PCX image that fills the span; a DCX
// page is such a span, so its 256-colour palette is found at the page's end.
int32_t DecodePcx(ByteSpan file, BitmapRecord* bitmap);
// Writes 1 (black and white), 4 (4 planes of 1 bit, header palette), 8 (palette
// at the end) or 24 bits (3 planes).
int32_t EncodePcx(const BitmapRecord& image, std::vector<uint8_t>* out);
// The palette 1-bit PCX stands for with most readers: index 0 black, 1 white.
extern const uint32_t kPcxMonoPalette[2];

// DCX (dcx.cpp). The page table is read from the first bytes of the file.
// Pages listed in the table (head = the first up to kProbeBytes bytes).
int32_t DcxPageCount(ByteSpan head, int32_t* pageCount);
// Where page `page` (1-based, at most the count) lies in the file: it ends at the
// next larger offset of the table or at the end of the file.
int32_t DcxPageExtent(ByteSpan head, uint64_t fileSize, int32_t page, uint64_t* begin, uint64_t* end);
// The pages of a whole DCX file, as byte ranges of it (entries that share a
// page give the same range).
int32_t DcxPages(ByteSpan file, std::vector<ByteSpan>* pages);
// A DCX file of the given PCX pages, with a compact page table; pages given
// as the same range are stored once. At most TK_MAX_FILE_BYTES.
int32_t EncodeDcx(const std::vector<ByteSpan>& pages, std::vector<uint8_t>* out);

// BMP (bmp.cpp): reads core, OS/2 2.x, info, V4 and V5 headers, writes info headers
// at 1, 4, 8 and 24 bits.
int32_t DecodeBmp(ByteSpan file, BitmapRecord* bitmap);
int32_t EncodeBmp(const BitmapRecord& image, std::vector<uint8_t>* out);

// JPEG (jpeg.cpp, the only user of libjpeg): 8-bit images are written as grey.
int32_t DecodeJpeg(ByteSpan file, BitmapRecord* bitmap);
int32_t EncodeJpeg(const BitmapRecord& image, int32_t quality, std::vector<uint8_t>* out);
// The EXIF orientation value in a JPEG APP1 payload, 1 when absent or invalid.
int32_t ExifOrientation(ByteSpan app1);
