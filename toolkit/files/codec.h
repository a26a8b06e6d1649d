// IMFIL internals: one source per format behind the dispatcher in files.cpp.
// Decoders take untrusted bytes and return a TkFailure number; they never read
// outside the span and allocate only after checking the declared size against
// the data. Encoders take an image already at the depth they write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/toolkit.h"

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

// The format (TK_FORMAT_*) and page count of a file, from its first bytes only.
int32_t ProbeImageFile(const char* path, int32_t* format, int32_t* pageCount);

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
// The palette 1-bit PCX stands for: index 0 black, 1 white.
extern const uint32_t kPcxMonoPalette[2];

// DCX (dcx.cpp). The page table is read from the first bytes of the file.
constexpr size_t kDcxTableBytes = 4 + 4 * 1024;  // magic and the longest table
// Pages listed in the table (head = the first up to kDcxTableBytes bytes).
int32_t DcxPageCount(ByteSpan head, int32_t* pageCount);
// Where page `page` (1-based, at most the count) lies in the file: it ends at the
// next larger offset of the table or at the end of the file.
int32_t DcxPageExtent(ByteSpan head, uint64_t fileSize, int32_t page, uint64_t* begin, uint64_t* end);
// The pages of a whole DCX file, as byte ranges of it.
int32_t DcxPages(ByteSpan file, std::vector<ByteSpan>* pages);
// A DCX file of the given PCX pages, with a compact page table.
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
