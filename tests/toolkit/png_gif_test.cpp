// PNG and GIF beyond the fixture files: refusals of damaged and hostile
// files, and the first frame's delay that a GIF asks for.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <zlib.h>

#include "fixtures.h"
#include "toolkit/files/codec.h"

namespace {

const std::string kFiles = std::string(TOOLKIT_SOURCE_DIR) + "/tests/toolkit/files/";

uint32_t Crc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

void PutBig32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// A PNG of an IHDR claiming width x height (8-bit grey), the ancillary chunk
// `zTXt` when it is not empty, and one IDAT of the given bytes.
Bytes PngClaiming(uint32_t width, uint32_t height, const Bytes& idat, const Bytes& ztxt = {}) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const Bytes& data) {
    PutBig32(b, uint32_t(data.size()));
    const size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    PutBig32(b, Crc(b.data() + start, b.size() - start));
  };
  Bytes ihdr;
  PutBig32(ihdr, width), PutBig32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  chunk("IHDR", ihdr);
  if (!ztxt.empty()) chunk("zTXt", ztxt);
  chunk("IDAT", idat);
  chunk("IEND", {});
  return b;
}

TEST(Png, RefusesDamagedAndHostileFiles) {
  const Bytes good = ReadBytes(kFiles + "pillow-rgba.png");
  Bytes badCrc = good;
  badCrc[60] ^= 0xFF;  // inside the image data
  // A zlib stream of a few stored bytes for a picture of 16384 x 16384.
  const Bytes tiny = {0x78, 0x01, 0x01, 0x02, 0x00, 0xFD, 0xFF, 0, 0};
  struct Case {
    const char* name;
    Bytes file;
    int32_t result;
  } cases[] = {
      {"cut in its image data", Bytes(good.begin(), good.begin() + good.size() / 2), TK_ERR_TRUNCATED},
      {"signature only", Bytes(good.begin(), good.begin() + 8), TK_ERR_TRUNCATED},
      {"a damaged chunk", badCrc, TK_ERR_CORRUPT},
      {"16384 x 16384 from 9 bytes of data", PngClaiming(16384, 16384, tiny), TK_ERR_IMPLAUSIBLE},
      {"20000 pixels wide", PngClaiming(20000, 1, tiny), TK_ERR_TOO_LARGE},
  };
  for (const Case& c : cases) {
    BitmapRecord bitmap{};
    EXPECT_EQ(LoadBytes(c.file, &bitmap), c.result) << c.name;
    EXPECT_FALSE(bitmap.Flags & TK_BITMAP_HOLDS_IMAGE) << c.name;
  }
}

// The zTXt chunk of a comment of `bytes` letters, compressed by zlib.
Bytes Comment(size_t bytes) {
  const std::string text(bytes, 'z');
  Bytes chunk = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};  // keyword, its end, deflate
  uLongf size = compressBound(static_cast<uLong>(bytes));
  Bytes deflated(size);
  compress(deflated.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(bytes));
  chunk.insert(chunk.end(), deflated.begin(), deflated.begin() + static_cast<std::ptrdiff_t>(size));
  return chunk;
}

// Text and profile chunks are not shown: a comment that inflates to far more
// than the file's own size is passed over; one beyond the toolkit's 16 MiB for
// all such chunks is too large, said as such.
TEST(Png, ReadsPastTextTheLimitsHold) {
  Bytes rows(4 * 5, 0x80);  // four rows of grey 128,
  for (size_t y = 0; y < 4; ++y) rows[5 * y] = 0;  // each after its filter byte, none
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  Bytes idat(size);
  compress(idat.data(), &size, rows.data(), static_cast<uLong>(rows.size()));
  idat.resize(size);

  BitmapRecord bitmap{};
  ASSERT_EQ(LoadBytes(PngClaiming(4, 4, idat, Comment(size_t{1} << 20)), &bitmap), TK_SUCCESS);
  EXPECT_EQ(Colours(bitmap), std::vector<uint32_t>(16, 0x808080));
  ReleaseImage(&bitmap);
  EXPECT_EQ(LoadBytes(PngClaiming(4, 4, idat, Comment(size_t{17} << 20)), &bitmap), TK_ERR_TOO_LARGE);
  EXPECT_FALSE(bitmap.Flags & TK_BITMAP_HOLDS_IMAGE);
}

// A GIF header (a screen of 4 x 4, two global colours), then the blocks given.
Bytes Gif(const Bytes& blocks) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  for (uint8_t byte : blocks) b.push_back(byte);
  return b;
}
// A frame of w x h at (0, 0) whose LZW data is one sub-block of the codes
// clear, 0, end: one pixel of colour 0.
Bytes Frame(uint8_t w, uint8_t h) { return {0x2C, 0, 0, 0, 0, w, 0, h, 0, 0, 2, 2, 0x44, 0x01, 0}; }

// One frame of a GIF written by giflib's own encoder: its rectangle, its
// disposal and its transparent index (or -1).
struct GifFrame {
  int left, top, width, height, disposal, transparent;
};

// A GIF of a width x height screen and four global colours, each frame a
// pattern of those colours of its own.
void WriteGif(const std::string& path, int width, int height, const std::vector<GifFrame>& frames) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_NE(gif, nullptr) << path;
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 160, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 2, 0, map);
  for (size_t n = 0; n < frames.size(); ++n) {
    const GifFrame& f = frames[n];
    const GraphicsControlBlock control{f.disposal, false, 5, f.transparent};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
    std::vector<GifPixelType> line(static_cast<size_t>(f.width));
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) line[static_cast<size_t>(x)] = static_cast<GifPixelType>((x + 2 * y + n) % 4);
      EGifPutLine(gif, line.data(), f.width);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
}

// Pages shown in any order (backwards, jumping) are the pages shown in order,
// each composed from the one before: whether the frames before them cover the
// screen (opaque, or with a transparent index, or put back by "previous") or
// only part of it, with each disposal.
TEST(Gif, PagesInAnyOrderAreThePagesInOrder) {
  const std::vector<GifFrame> frames = {
      {0, 0, 8, 6, DISPOSE_DO_NOT, -1}, {2, 1, 4, 3, DISPOSE_BACKGROUND, -1}, {0, 0, 8, 6, DISPOSE_DO_NOT, -1},
      {1, 1, 3, 3, DISPOSE_PREVIOUS, 0}, {0, 0, 8, 6, DISPOSE_DO_NOT, 1},      {0, 0, 8, 6, DISPOSE_PREVIOUS, -1},
      {5, 3, 2, 2, DISPOSE_DO_NOT, -1}, {0, 0, 8, 6, DISPOSE_BACKGROUND, -1}, {4, 2, 4, 4, DISPOSE_DO_NOT, 2},
      {3, 0, 5, 6, DISPOSE_DO_NOT, -1},
  };
  const std::string path = TempPath("orders.gif");
  WriteGif(path, 8, 6, frames);
  std::vector<std::vector<uint32_t>> inOrder;
  for (int32_t page = 1; page <= static_cast<int32_t>(frames.size()); ++page) {
    BitmapRecord bitmap{};
    ASSERT_EQ(Load(path, &bitmap, page), TK_SUCCESS) << page;
    inOrder.push_back(Colours(bitmap));
    ReleaseImage(&bitmap);
  }
  for (int32_t page : {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 7, 3, 10, 4, 1, 9, 6, 2, 5, 8, 8}) {
    BitmapRecord bitmap{};
    ASSERT_EQ(Load(path, &bitmap, page), TK_SUCCESS) << page;
    EXPECT_EQ(Colours(bitmap), inOrder[static_cast<size_t>(page - 1)]) << "page " << page;
    ReleaseImage(&bitmap);
  }
}

TEST(Gif, DelaysAndRefusals) {
  struct Delay {
    const char* file;
    int32_t pages, ms;
  } delays[] = {{"pillow-animation.gif", 4, 70}, {"gifsicle-disposals.gif", 4, 250}, {"netpbm-256.gif", 1, 1000}};
  for (const Delay& d : delays) {
    FileInfoRecord info{};
    ASSERT_EQ(QueryFileInfo((kFiles + d.file).c_str(), &info, TK_INFO_PAGE_COUNT, nullptr), TK_SUCCESS) << d.file;
    EXPECT_EQ(info.PageCount, d.pages) << d.file;
    EXPECT_EQ(info.FrameDelay, d.ms) << d.file;
  }

  Bytes many;
  for (int i = 0; i < TK_MAX_FILE_PAGES + 1; ++i) {
    const Bytes f = Frame(1, 1);
    many.insert(many.end(), f.begin(), f.end());
  }
  Bytes cut = Gif(Frame(1, 1));
  cut.erase(cut.end() - 3, cut.end());
  Bytes huge = Frame(4, 4);
  huge[5] = huge[7] = 0xFF, huge[6] = huge[8] = 0x3F;  // 16383 x 16383 from one sub-block
  struct Case {
    const char* name;
    Bytes file;
    int32_t count;  // QueryFileInfo's page count, or its failure
  } cases[] = {
      {"one frame", Gif(Frame(1, 1)), 1},
      {"10,001 frames", Gif(many), TK_ERR_TOO_LARGE},
      {"no frame", Gif({0x3B}), TK_ERR_TRUNCATED},
      {"its only frame cut off", cut, TK_ERR_TRUNCATED},
      {"16383 x 16383 from 2 bytes", Gif(huge), TK_ERR_IMPLAUSIBLE},
      {"garbage instead of a block", Gif({0x99}), TK_ERR_CORRUPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("hostile.gif");
    WriteBytes(path, c.file);
    FileInfoRecord info{};
    const int32_t r = QueryFileInfo(path.c_str(), &info, TK_INFO_PAGE_COUNT, nullptr);
    EXPECT_EQ(r == TK_SUCCESS ? info.PageCount : r, c.count);
    BitmapRecord bitmap{};
    EXPECT_EQ(Load(path, &bitmap), c.count > 0 ? TK_SUCCESS : c.count);
    ReleaseImage(&bitmap);
  }
}

}  // namespace
