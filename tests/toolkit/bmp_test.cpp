// BMP decoding across header versions, depths, bit fields, row orders and RLE.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "fixtures.h"
#include "toolkit/files/codec.h"

namespace {

// Builds small BMP files in memory from a description of header, palette, masks and pixels, then
// checks what DecodeBmp makes of them. A BmpLayout goes through BmpFile, which writes the bytes
// with Put, and the tests compare either the decoded size and colours or the exact failure code.
// Well-formed layouts come from Cases, while malformed ones and tiny files claiming huge pictures
// are listed inside their tests. The last test instead cuts EncodeBmp's output at each length.
// Bitmaps that decode in the test process have to go through ReleaseImage.
struct BmpLayout {
  uint32_t headerSize;
  // A negative height marks a top-down file. BmpFile writes the sign as it is, and the decoded
  // record is expected to hold the absolute value.
  int32_t width, height;
  uint16_t bits;
  uint32_t compression;
  std::vector<uint32_t> palette;   // 0x00RRGGBB
  // Zero means the full table for the depth, yet an 8-bit case with kFour supplies only 4 of 256
  // entries, so the palette then has to end at the pixel offset.
  uint32_t coloursUsed;
  std::vector<uint32_t> masks;     // inside the header (52 and up) or after a 40-byte one
  // Written unchanged, so the rows given here must already include their padding to a multiple of
  // four bytes, or be a complete RLE stream.
  Bytes pixels;
};

// Appends the low `bytes` bytes of v, lowest first: Put(b, 0x112233, 3) adds 33 22 11. Higher bits
// are dropped, which lets negative sizes be passed as uint32_t.
void Put(Bytes& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

Bytes BmpFile(const BmpLayout& s) {
  Bytes info;
  Put(info, s.headerSize, 4);
  // The 12-byte header has 16-bit width and height and ends after the depth, so compression,
  // colour count and masks in the layout have no effect on it.
  if (s.headerSize == 12) {
    Put(info, uint32_t(s.width), 2), Put(info, uint32_t(s.height), 2), Put(info, 1, 2), Put(info, s.bits, 2);
  } else {
    Put(info, uint32_t(s.width), 4), Put(info, uint32_t(s.height), 4), Put(info, 1, 2), Put(info, s.bits, 2);
    Put(info, s.compression, 4), Put(info, 0, 4), Put(info, 0, 4), Put(info, 0, 4);
    Put(info, s.coloursUsed, 4), Put(info, 0, 4);
    if (s.headerSize >= 52)
      for (uint32_t m : s.masks) Put(info, m, 4);
    // The fields above fill exactly 40 bytes, so this adds zeros only for larger headers: a
    // 64-byte one without masks gets 24. It must come before the masks of a 40-byte header, which
    // lie after the header and would be cut off by the resize.
    info.resize(s.headerSize, 0);
    if (s.headerSize == 40)
      for (uint32_t m : s.masks) Put(info, m, 4);
  }
  // Low byte first turns 0x00RRGGBB into the file's blue, green, red order, followed by a zero
  // byte except after the 12-byte header, whose entries have three bytes.
  for (uint32_t c : s.palette) Put(info, c, s.headerSize == 12 ? 3 : 4);
  Bytes file = {'B', 'M'};
  Put(file, uint32_t(14 + info.size() + s.pixels.size()), 4);
  Put(file, 0, 4);
  // The pixel offset covers the 14-byte file header plus everything in `info`, so palette and
  // masks must already be in it. With a 40-byte header and four colours it is 14 + 40 + 16 = 70.
  Put(file, uint32_t(14 + info.size()), 4);
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), s.pixels.begin(), s.pixels.end());
  return file;
}

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;
const std::vector<uint32_t> kFour = {0x000000, 0x112233, 0x445566, 0x778899};

struct Case {
  const char* name;
  BmpLayout layout;
  std::vector<uint32_t> colours;  // top row first
};

// Expected colours are worked out by hand. In the first case the rows are 1 2 and 3 0, each padded
// to four bytes and stored bottom row first, so the picture starts with entries 3 and 0: 0x778899,
// 0x000000. In the 5-5-5 case the pixel 0x4210 holds 16 of 31 in each channel, which widens to
// 0x84.
std::vector<Case> Cases() {
  return {
      {"core header, 3-byte palette, bottom-up", {12, 2, 2, 8, kRgb, kFour, 0, {}, {1, 2, 0, 0, 3, 0, 0, 0}},
       {0x778899, 0x000000, 0x112233, 0x445566}},
      {"1 bit, inverted palette, top-down", {40, 3, -1, 1, kRgb, {0xFFFFFF, 0x000000}, 0, {}, {0xA0, 0, 0, 0}},
       {0x000000, 0xFFFFFF, 0x000000}},
      {"16 bits 5-6-5 masks after the info header",
       {40, 3, 1, 16, kBitFields, {}, 0, {0xF800, 0x07E0, 0x001F}, {0x00, 0xF8, 0xE0, 0x07, 0x41, 0x08, 0, 0}},
       {0xFF0000, 0x00FF00, 0x080808}},
      {"16 bits plain is 5-5-5", {40, 3, 1, 16, kRgb, {}, 0, {}, {0xFF, 0x7F, 0x1F, 0x00, 0x10, 0x42, 0, 0}},
       {0xFFFFFF, 0x0000FF, 0x848484}},
      {"V3 header, 5-6-5 masks inside", {56, 1, 1, 16, kBitFields, {}, 0, {0xF800, 0x07E0, 0x001F, 0}, {0xFF, 0xFF, 0, 0}},
       {0xFFFFFF}},
      {"V4 header, 32 bits, unusual masks",
       {108, 1, 1, 32, kBitFields, {}, 0, {0xFF000000, 0x00FF0000, 0x0000FF00, 0xFF}, {0x44, 0x33, 0x22, 0x11}},
       {0x112233}},
      {"V5 header, 24 bits, top-down", {124, 1, -2, 24, kRgb, {}, 0, {}, {3, 2, 1, 0, 6, 5, 4, 0}},
       {0x010203, 0x040506}},
      {"OS/2 2.x header, 4 bits, 2 colours used", {64, 3, 1, 4, kRgb, {0x0000FF, 0x00FF00}, 2, {}, {0x10, 0x10, 0, 0}},
       {0x00FF00, 0x0000FF, 0x00FF00}},
      {"32 bits plain, 4th byte reserved", {40, 1, 1, 32, kRgb, {}, 0, {}, {0x30, 0x20, 0x10, 0xFF}}, {0x102030}},
      {"absurd colours used, palette ends at the pixel offset", {40, 2, 1, 8, kRgb, {0x0000FF, 0xFF0000}, 1000000, {}, {1, 0, 0, 0}},
       {0xFF0000, 0x0000FF}},
      {"2 bits", {40, 4, 1, 2, kRgb, kFour, 0, {}, {0x1B, 0, 0, 0}}, {0x000000, 0x112233, 0x445566, 0x778899}},
      // RLE8: a run and EOL; an absolute run of 3 (padded) and EOL; a delta, a run clipped to the row, EOB.
      {"RLE8 with delta and clipping",
       {40, 4, 3, 8, kRle8, kFour, 0, {},
        {3, 2, 0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 0, 6, 1, 0, 1}},
       {0, 0, 0x112233, 0x112233, 0x112233, 0x445566, 0x778899, 0, 0x445566, 0x445566, 0x445566, 0}},
      // RLE4: an absolute run of 3 nibbles in 2 bytes, EOL, then a run alternating high and low nibbles.
      {"RLE4 runs alternate nibbles", {40, 5, 2, 4, kRle4, kFour, 0, {}, {0, 3, 0x12, 0x30, 0, 0, 5, 0x12, 0, 1}},
       {0x112233, 0x445566, 0x112233, 0x445566, 0x112233, 0x112233, 0x445566, 0x778899, 0, 0}},
  };
}

TEST(Bmp, DecodesHeaderVersionsDepthsAndCompressions) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Bytes file = BmpFile(c.layout);
    BitmapRecord bitmap{};
    ASSERT_EQ(DecodeBmp({file.data(), file.size()}, &bitmap), TK_SUCCESS);
    EXPECT_EQ(bitmap.Width, c.layout.width);
    EXPECT_EQ(bitmap.Height, std::abs(c.layout.height));
    EXPECT_EQ(Colours(bitmap), c.colours);
    ReleaseImage(&bitmap);
  }
}

TEST(Bmp, RefusesBadFiles) {
  struct Bad {
    const char* name;
    Bytes file;
    int32_t result;
  };
  Bytes pastEnd = BmpFile({40, 1, 1, 24, kRgb, {}, 0, {}, {1, 2, 3, 0}});
  // Bytes 10 to 13 hold the pixel offset, lowest first. It was 54 and becomes 0xFFFF, far beyond
  // the 58 bytes of the file.
  pastEnd[10] = 0xFF, pastEnd[11] = 0xFF;
  // The codes also fix the order of the checks: the 20000 pixel wide file has no pixel data at
  // all, yet must be reported as too large and not as truncated. "rows missing" needs 4 rows of 12
  // bytes and has 10 bytes.
  Bad cases[] = {
      {"height -2^31", BmpFile({40, 1, INT32_MIN, 24, kRgb, {}, 0, {}, {1, 2, 3, 0}}), TK_ERR_TOO_LARGE},
      {"width 0", BmpFile({40, 0, 1, 24, kRgb, {}, 0, {}, {1, 2, 3, 0}}), TK_ERR_CORRUPT},
      {"pixel offset past the end", pastEnd, TK_ERR_CORRUPT},
      {"rows missing", BmpFile({40, 4, 4, 24, kRgb, {}, 0, {}, Bytes(10, 0)}), TK_ERR_TRUNCATED},
      {"RLE absolute run past the end", BmpFile({40, 8, 2, 8, kRle8, kFour, 0, {}, {0, 8, 1, 2}}), TK_ERR_TRUNCATED},
      {"unknown header size", BmpFile({200, 1, 1, 24, kRgb, {}, 0, {}, {1, 2, 3, 0}}), TK_ERR_UNSUPPORTED},
      {"embedded JPEG", BmpFile({40, 1, 1, 24, 4, {}, 0, {}, {1, 2, 3, 0}}), TK_ERR_UNSUPPORTED},
      {"RLE8 at 4 bits", BmpFile({40, 1, 1, 4, kRle8, kFour, 0, {}, {0, 1}}), TK_ERR_CORRUPT},
      {"20000 pixels wide", BmpFile({40, 20000, 1, 24, kRgb, {}, 0, {}, {}}), TK_ERR_TOO_LARGE},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapRecord bitmap{};
    EXPECT_EQ(DecodeBmp({c.file.data(), c.file.size()}, &bitmap), c.result);
    // A refused file must leave the record without an image, so there is nothing to release here.
    EXPECT_FALSE(bitmap.Flags & TK_BITMAP_HOLDS_IMAGE);
  }
}

#ifndef _WIN32
// Files of 64 to 120 bytes that demanded pictures of 256 MB (RLE, nearly all
// left unset) or a 805 MB allocation before the data was found missing are
// refused before any allocation: under a 256 MiB address space limit they
// still give their failure, not "out of memory".
TEST(Bmp, SmallFilesDemandingHugePicturesAreRefusedBeforeAllocating) {
  // Each 0, 2, 255, 255 moves the position by 255 columns and 255 rows without setting a pixel;
  // the run 2, 1 then sets two, and 0, 1 ends the bitmap.
  const Bytes endOfBitmap = {0, 1}, deltas = {0, 2, 255, 255, 0, 2, 255, 255, 2, 1, 0, 1};
  struct Bomb {
    const char* name;
    Bytes file;
    int32_t result;
  } bombs[] = {
      {"RLE8 16384 x 16384, end of bitmap", BmpFile({40, 16384, 16384, 8, kRle8, kFour, 4, {}, endOfBitmap}),
       TK_ERR_IMPLAUSIBLE},
      {"RLE4 16384 x 16384, deltas and a run", BmpFile({40, 16384, 16384, 4, kRle4, kFour, 4, {}, deltas}),
       TK_ERR_IMPLAUSIBLE},
      {"24 bits 16384 x 16384, no rows", BmpFile({40, 16384, 16384, 24, kRgb, {}, 0, {}, Bytes(10, 0)}), TK_ERR_TRUNCATED},
      // Up to a million pixels may be left unset.
      {"RLE8 1024 x 1024, end of bitmap", BmpFile({40, 1024, 1024, 8, kRle8, kFour, 4, {}, endOfBitmap}), TK_SUCCESS},
  };
  for (const Bomb& c : bombs) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(c.file.size(), 120u);
    const int status = RunInChild([&] {
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer reserves far more address space
      // Sets the soft and the hard limit of the calling process. A lowered hard limit cannot
      // normally be raised again, so this belongs in the child and not in the test process.
      rlimit limit{256 << 20, 256 << 20};
      setrlimit(RLIMIT_AS, &limit);
#endif
      BitmapRecord bitmap{};
      // The expectation below adds the same 100, so the two must change together.
      return 100 + DecodeBmp({c.file.data(), c.file.size()}, &bitmap);
    });
    EXPECT_EQ(status, 100 + c.result);
  }
}
#endif

// 10 MB of runs past the end of a row cost a step per pixel (2.6 s): a run
// costs its pixels inside the row, and the rest of it only moves on. The
// pixels are those the runs and escapes put, wherever the runs end.
TEST(Bmp, RunsPastTheRowCostOnlyWhatTheyPut) {
  Bytes stream = {255, 1};  // row 0: 16 pixels of 1, the other 239 past the row
  for (int i = 0; i < 5'000'000; ++i) stream.insert(stream.end(), {255, 2});
  stream.insert(stream.end(), {0, 0, 3, 3, 0, 4, 1, 2, 3, 1, 0, 1});  // row 1: a run of 3, then 4 literals of which 1 fits
  Bytes file = BmpFile({40, 16, 2, 8, kRle8, kFour, 0, {}, stream});
  BitmapRecord bitmap{};
  ASSERT_EQ(DecodeBmp({file.data(), file.size()}, &bitmap), TK_SUCCESS);
  std::vector<uint32_t> want(32, 0);
  for (int x = 0; x < 16; ++x) want[16 + x] = kFour[1];  // bottom-up: file row 0 is the last row
  for (int x = 0; x < 3; ++x) want[x] = kFour[3];
  for (int x = 3; x < 7; ++x) want[x] = kFour[x - 3 == 0 ? 1 : x - 3 == 1 ? 2 : x - 3 == 2 ? 3 : 1];
  EXPECT_EQ(Colours(bitmap), want);
  ReleaseImage(&bitmap);
}

TEST(Bmp, EveryTruncationIsSafe) {
  for (int32_t bits : {1, 4, 8, 24}) {
    BitmapRecord image = MakeImage(13, 7, bits);
    Bytes file;
    ASSERT_EQ(EncodeBmp(image, &file), TK_SUCCESS);
    // n stops one short of the whole file, so each length tried lacks at least one byte.
    for (size_t n = 0; n < file.size(); ++n) {
      BitmapRecord bitmap{};
      int32_t r = DecodeBmp({file.data(), n}, &bitmap);
      // A row ends in at most three padding bytes: 13 pixels at 8 bits take 13 bytes of a 16-byte
      // row. For the last three lengths either result is accepted.
      if (n + 3 < file.size()) {  // the last row may lack its padding
        EXPECT_NE(r, TK_SUCCESS) << bits << " " << n;
      }
      // Needed for the lengths near the end, which may decode and then hold an image.
      ReleaseImage(&bitmap);
    }
    ReleaseImage(&image);
  }
}

}  // namespace
