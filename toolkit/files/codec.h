// IMFIL internals: the codec table (codecs.cpp), one source per format, and
// the file operations in files.cpp that go through the table.
// Decoders take untrusted bytes and return a TkFailure number; they never read
// outside the span and allocate only after checking the declared size against
// the data. Encoders take an image already at one of the depths their row lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fileio/fileio.h"
#include "toolkit/imaging.h"
#include "toolkit/kernel/image.h"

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

// Bytes read from a file, in a block of IMKRN's: a page's bytes are read once
// per page shown, and fresh memory for them would cost as much as decoding.
struct FileBytes {
  uint8_t* data = nullptr;
  size_t size = 0;
  ByteSpan Span() const { return {data, size}; }
  bool Allocate(size_t bytes) {
    FreeBlock(data, size);
    size = bytes;
    data = AllocateBlock(bytes);
    return data != nullptr;
  }
  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() { FreeBlock(data, size); }
};

// Random access to the bytes of a file: a whole file in memory (a test, a fuzz
// input, a file being edited) or an open file read piece by piece, so that
// showing one page of a large multi-page file never reads the whole file.
// Small reads of an open file go through a window of kSourceWindowBytes.
constexpr size_t kSourceWindowBytes = size_t{64} << 10;
struct ByteSource {
  ByteSpan memory{nullptr, 0};             // the whole file, when data is not null
  const fileio::InputFile* file = nullptr; // otherwise the file read
  uint64_t size = 0;
  fileio::InputIdentity identity{};        // of the file; all zero for bytes in memory
  // Bytes [offset, offset + n) into `to`; false when they are not all there.
  bool Read(uint64_t offset, void* to, size_t n) const;
  mutable std::vector<uint8_t> window;
  mutable uint64_t windowAt = 0;
};
ByteSource MemorySource(ByteSpan bytes);

// Where one page of a container lies: DCX, its bytes [begin, end); TIFF, its
// IFD at begin; GIF, its frame's image descriptor at begin. Two table entries
// of one location are one page.
struct PageLocation {
  int32_t page;  // 1-based
  uint64_t begin, end;
};

// What counting the pages of a container finds.
struct PageTable {
  int32_t count = 0;
  int32_t delayMs = 0;  // the time the first page asks to be shown (GIF), 0 when none
};

// The page list after the page operation of WriteImageFile's options: `added`
// appended (no page flag), inserted before page `count` or put in its place.
template <class Page>
int32_t EditPageList(std::vector<Page>* pages, const Page& added, uint8_t pageFlags, int32_t count) {
  const size_t n = pages->size();
  if (pageFlags == TK_SAVE_REPLACE_PAGE) {
    if (count < 1 || static_cast<size_t>(count) > n) return TK_ERR_NO_PAGE;
    (*pages)[count - 1] = added;
  } else if (pageFlags == TK_SAVE_INSERT_PAGE) {
    if (count < 1 || static_cast<size_t>(count) > n + 1) return TK_ERR_NO_PAGE;
    pages->insert(pages->begin() + (count - 1), added);
  } else {
    pages->push_back(added);
  }
  return TK_SUCCESS;
}

// One row per format: its description, and the functions that read and write it.
struct Codec {
  TkFormatDescription description;
  bool (*probe)(ByteSpan head);  // the signature, from the first bytes
  // Containers (description.HoldsPages) only: their pages counted without
  // decoding any, where a page lies, one page decoded, and the file after a
  // page operation (old empty: a new file of the one page).
  int32_t (*countPages)(const ByteSource& file, PageTable* table);
  int32_t (*locatePage)(const ByteSource& file, int32_t page, PageLocation* at);  // past the last: the last
  int32_t (*decodePage)(const ByteSource& file, const PageLocation& at, BitmapRecord* bitmap);
  int32_t (*editPages)(ByteSpan old, ByteSpan page, uint8_t pageFlags, int32_t count, std::vector<uint8_t>* out);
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

// Signatures, tried strictest first: DCX, TIFF, PNG, GIF, JPEG, BMP, PCX.
bool IsDcx(ByteSpan head);
bool IsTiff(ByteSpan head);
bool IsPng(ByteSpan head);
bool IsGif(ByteSpan head);
bool IsJpeg(ByteSpan head);
bool IsBmp(ByteSpan head);
bool IsPcx(ByteSpan head);

// PCX (pcx.cpp). The decoder reads one PCX image that fills the span; a DCX
// page is such a span, so its 256-colour palette is found at the page's end.
int32_t DecodePcx(ByteSpan file, BitmapRecord* bitmap);
// Writes 1 (black and white), 4 (4 planes of 1 bit, header palette), 8 (palette
// at the end) or 24 bits (3 planes).
int32_t EncodePcx(const BitmapRecord& image, std::vector<uint8_t>* out);
// The palette 1-bit PCX and TIFF files stand for with most readers: index 0 black, 1 white.
extern const uint32_t kBlackAndWhite[2];

// DCX (dcx.cpp). The page table is read from the first bytes of the file.
int32_t DcxPageCount(const ByteSource& file, PageTable* table);
// Where page `page` (1-based, at most the count) lies in the file: it ends at the
// next larger offset of the table or at the end of the file.
int32_t DcxLocatePage(const ByteSource& file, int32_t page, PageLocation* at);
int32_t DcxDecodePage(const ByteSource& file, const PageLocation& at, BitmapRecord* bitmap);
// The file after a page operation: every page kept once, its entries all
// pointing there, with a compact table. At most TK_MAX_FILE_BYTES.
int32_t DcxEditPages(ByteSpan old, ByteSpan page, uint8_t pageFlags, int32_t count, std::vector<uint8_t>* out);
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

// TIFF (tiff.cpp, the only user of libtiff). Pages are the IFD chain, counted
// by walking it; a page is decoded by libtiff from its IFD. Writes 1 bit as
// CCITT G4 (MinIsWhite), 4 and 8 bits as palette or grey and 24 bits as RGB,
// LZW-coded with the horizontal predictor where the samples are bytes.
int32_t TiffPageCount(const ByteSource& file, PageTable* table);
int32_t TiffLocatePage(const ByteSource& file, int32_t page, PageLocation* at);
int32_t TiffDecodePage(const ByteSource& file, const PageLocation& at, BitmapRecord* bitmap);
int32_t EncodeTiff(const BitmapRecord& image, int32_t quality, std::vector<uint8_t>* out);
// The file after a page operation; untouched pages keep their bytes.
int32_t TiffEditPages(ByteSpan old, ByteSpan page, uint8_t pageFlags, int32_t count, std::vector<uint8_t>* out);

// PNG (png.cpp, the only user of libspng): every colour type and depth in,
// 1, 4, 8 bits (palette or grey) and 24 bits out.
int32_t DecodePng(ByteSpan file, BitmapRecord* bitmap);
int32_t EncodePng(const BitmapRecord& image, int32_t quality, std::vector<uint8_t>* out);

// GIF (gif.cpp, the only user of giflib): every frame a page, composited on
// the logical screen as a browser shows it, transparent parts white.
int32_t GifPageCount(const ByteSource& file, PageTable* table);
int32_t GifLocatePage(const ByteSource& file, int32_t page, PageLocation* at);
int32_t GifDecodePage(const ByteSource& file, const PageLocation& at, BitmapRecord* bitmap);
