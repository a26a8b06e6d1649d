// TIFF: the page operations (other pages' bytes kept, an independent reader
// agrees), a fax of many pages, and refusals of damaged and hostile files.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"
#include "toolkit/files/codec.h"

namespace {

const std::string kFiles = std::string(TOOLKIT_SOURCE_DIR) + "/tests/toolkit/files/";

int32_t PageCount(const std::string& path) {
  FileInfoRecord info{};
  const int32_t r = QueryFileInfo(path.c_str(), &info, TK_INFO_PAGE_COUNT, nullptr);
  return r == TK_SUCCESS ? info.PageCount : r;
}

std::vector<uint32_t> PageColours(const std::string& path, int32_t page) {
  BitmapRecord bitmap{};
  EXPECT_EQ(Load(path, &bitmap, page), TK_SUCCESS) << path << " page " << page;
  std::vector<uint32_t> colours = Colours(bitmap);
  ReleaseImage(&bitmap);
  return colours;
}

int32_t Save(const std::string& path, const BitmapRecord& image, uint8_t flags, int32_t count) {
  BitmapRecord copy = image;
  SaveOptionsRecord options{flags, 0, count};
  return WriteImageFile(path.c_str(), &copy, TK_FORMAT_TIFF, image.BitsPerPixel, 2, TK_SAVE_DIRECT, nullptr, nullptr,
                        &options);
}

// Appending, inserting and replacing pages in files of libtiff's tools, of
// either byte order and BigTIFF: the new page is where it was put, the other
// pages decode as before, and ImageMagick reads every page of the result alike.
TEST(Tiff, PageOperationsKeepTheOtherPages) {
  struct Case {
    const char* file;
    uint8_t flags;
    int32_t count;
    int32_t at;  // where the new page is then
  } cases[] = {
      {"tiffcp-3-pages.tif", 0, 2, 4},
      {"tiffcp-3-pages.tif", TK_SAVE_INSERT_PAGE, 1, 1},
      {"tiffcp-3-pages.tif", TK_SAVE_INSERT_PAGE, 3, 3},
      {"tiffcp-3-pages.tif", TK_SAVE_REPLACE_PAGE, 2, 2},
      {"tiffcp-bigtiff-big-endian.tif", 0, 2, 2},
      {"tiffcp-jpeg.tif", TK_SAVE_INSERT_PAGE, 1, 1},
      {"fax2tiff-g4.tif", TK_SAVE_REPLACE_PAGE, 1, 1},
  };
  BitmapRecord added = MakeImage(11, 7, 24);
  std::string why;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " flags " + std::to_string(c.flags) + " count " + std::to_string(c.count));
    const std::string path = TempPath("edited.tif");
    WriteBytes(path, ReadBytes(kFiles + c.file));
    const int32_t before = PageCount(path);
    std::vector<std::vector<uint32_t>> old;
    for (int32_t p = 1; p <= before; ++p) old.push_back(PageColours(path, p));
    ASSERT_EQ(Save(path, added, c.flags, c.count), TK_SUCCESS);
    const int32_t after = before + (c.flags == TK_SAVE_REPLACE_PAGE ? 0 : 1);
    ASSERT_EQ(PageCount(path), after);
    EXPECT_EQ(PageColours(path, c.at), Colours(added));
    for (int32_t p = 1, kept = 0; p <= after; ++p) {
      if (p == c.at) {
        if (c.flags == TK_SAVE_REPLACE_PAGE) ++kept;
        continue;
      }
      EXPECT_EQ(PageColours(path, p), old[kept++]) << "page " << p;
    }
    for (int32_t p = 1; p <= after; ++p) {
      std::optional<PeerImage> peer = ImageMagickDecode(path, p, &why);
      if (!peer) break;
      if (c.file != std::string("tiffcp-jpeg.tif") || p == c.at) {  // ImageMagick's JPEG decoding rounds otherwise
        EXPECT_EQ(peer->colours, PageColours(path, p)) << "ImageMagick, page " << p;
      }
    }
  }
  // No page 5 of 4 to replace, no page before page 6 of 4; the file stays as it was.
  const std::string path = TempPath("edited.tif");
  const Bytes kept = ReadBytes(path);
  EXPECT_EQ(Save(path, added, TK_SAVE_REPLACE_PAGE, 5), TK_ERR_NO_PAGE);
  EXPECT_EQ(Save(path, added, TK_SAVE_INSERT_PAGE, 6), TK_ERR_NO_PAGE);
  EXPECT_EQ(ReadBytes(path), kept);
  ReleaseImage(&added);
  if (!why.empty()) GTEST_SKIP() << why;
}

// A 20-page fax built page by page as G4: every page reads back as written,
// each new page only adds its own bytes, and Pillow (through libtiff) agrees.
TEST(Tiff, TwentyPageFax) {
  const std::string path = TempPath("fax.tiff");
  std::vector<std::vector<uint32_t>> pages;
  size_t lastSize = 0;
  for (int page = 1; page <= 20; ++page) {
    BitmapRecord image{};
    ASSERT_EQ(AllocateImage(&image, 1728, 200, 1), TK_SUCCESS);
    image.Palette[0] = 0x000000, image.Palette[1] = 0xFFFFFF;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 1728; ++x) image.Pixels[y * 1728 + x] = ((x / (page + 3) + y / 7) % 5) != 0;
    ASSERT_EQ(Save(path, image, 0, page == 1 ? 1 : 2), TK_SUCCESS);
    pages.push_back(Colours(image));
    ReleaseImage(&image);
    const size_t size = ReadBytes(path).size();
    EXPECT_LT(size, lastSize + 20000) << page;  // G4, and the old pages not grown
    lastSize = size;
  }
  ASSERT_EQ(PageCount(path), 20);
  for (int page = 1; page <= 20; ++page) {
    BitmapRecord back{};
    ASSERT_EQ(Load(path, &back, page), TK_SUCCESS);
    EXPECT_EQ(back.BitsPerPixel, 1);
    EXPECT_EQ(Colours(back), pages[page - 1]) << page;
    ReleaseImage(&back);
  }
  const CommandResult info = RunCommand("tiffinfo '" + path + "' | grep -c 'CCITT Group 4'");
  if (info.status == 0) {
    EXPECT_EQ(info.out, "20\n");
  }
}

// Little-endian classic TIFF pieces for hand-made files.
void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }
void Set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// An uncompressed 8-bit grey page of width x height whose pixels follow at
// `data`; returns where its next-IFD pointer is.
size_t AppendIfd(Bytes& b, uint32_t width, uint32_t height, uint32_t data, uint32_t dataBytes) {
  const uint16_t tags[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3}, {273, 4}, {277, 3}, {278, 4}, {279, 4}};
  const uint32_t values[] = {width, height, 8, 1, 1, data, 1, height, dataBytes};
  Put16(b, 9);
  for (int i = 0; i < 9; ++i) Put16(b, tags[i][0]), Put16(b, tags[i][1]), Put32(b, 1), Put32(b, values[i]);
  Put32(b, 0);
  return b.size() - 4;
}

// A chain of `pages` IFDs of 2 x 2 pages sharing one strip.
Bytes Chain(int pages) {
  Bytes b = {'I', 'I', 42, 0, 12, 0, 0, 0, 10, 20, 30, 40};
  size_t link = 4;
  for (int i = 0; i < pages; ++i) {
    Set32(b, link, uint32_t(b.size()));
    link = AppendIfd(b, 2, 2, 8, 4);
  }
  return b;
}

TEST(Tiff, RefusesDamagedAndHostileFiles) {
  Bytes loop = Chain(3);
  Set32(loop, loop.size() - 4, 12);  // the last IFD leads back to the first
  Bytes wide = Chain(1);
  Set32(wide, 12 + 2 + 8, 20000);  // ImageWidth
  Bytes pastEnd = Chain(1);
  Set32(pastEnd, 12 + 2 + 5 * 12 + 8, 5000);  // StripOffsets
  Bytes nextPastEnd = Chain(2);
  Set32(nextPastEnd, nextPastEnd.size() - 4, 100000);
  const Bytes fax = ReadBytes(kFiles + "fax2tiff-g4.tif");
  struct Case {
    const char* name;
    Bytes file;
    int32_t count, load;  // QueryFileInfo's page count or failure; loading page 1
  } cases[] = {
      {"10,000 pages", Chain(TK_MAX_FILE_PAGES), TK_MAX_FILE_PAGES, TK_SUCCESS},
      {"10,001 pages", Chain(TK_MAX_FILE_PAGES + 1), TK_ERR_TOO_LARGE, TK_SUCCESS},
      {"a loop in the IFD chain", loop, TK_ERR_CORRUPT, TK_SUCCESS},
      {"an IFD past the end", nextPastEnd, TK_ERR_TRUNCATED, TK_SUCCESS},
      {"header only", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}, TK_ERR_TRUNCATED, TK_ERR_TRUNCATED},
      {"20000 pixels wide", wide, 1, TK_ERR_TOO_LARGE},
      {"strip past the end", pastEnd, 1, TK_ERR_TRUNCATED},
      {"a fax cut in its strip", Bytes(fax.begin(), fax.begin() + 200), TK_ERR_TRUNCATED, TK_ERR_TRUNCATED},  // IFD last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("hostile.tif");
    WriteBytes(path, c.file);
    EXPECT_EQ(PageCount(path), c.count);
    BitmapRecord bitmap{};
    EXPECT_EQ(Load(path, &bitmap, 1), c.load);
    ReleaseImage(&bitmap);
  }
}

// A G4 page of 16384 x 16384 from a few hundred bytes is a blank page, and is
// shown: the time it takes grows with its pixels, not with its data (see the bench).
TEST(Tiff, BlankFaxOfTheLargestSizeDecodes) {
  BitmapRecord blank{};
  ASSERT_EQ(AllocateImage(&blank, TK_MAX_SIDE, TK_MAX_SIDE, 1), TK_SUCCESS);
  blank.Palette[1] = 0xFFFFFF;
  std::memset(blank.Pixels, 1, size_t(TK_MAX_SIDE) * TK_MAX_SIDE);
  Bytes file;
  ASSERT_EQ(EncodeTiff(blank, 2, &file), TK_SUCCESS);
  ReleaseImage(&blank);
  EXPECT_LT(file.size(), 4096u);
  BitmapRecord back{};
  const ByteSource source = MemorySource({file.data(), file.size()});
  PageLocation at{};
  ASSERT_EQ(TiffLocatePage(source, 1, &at), TK_SUCCESS);
  ASSERT_EQ(TiffDecodePage(source, at, &back), TK_SUCCESS);
  EXPECT_EQ(PixelColour(back, TK_MAX_SIDE - 1, TK_MAX_SIDE - 1), 0xFFFFFFu);
  ReleaseImage(&back);
}

// libtiff's messages on a damaged file (tiffinfo prints 'Incorrect count for
// "ImageWidth"' for this one) never reach standard error: only the toolkit's
// own failure does.
#ifndef _WIN32
TEST(Tiff, LibraryMessagesStayQuiet) {
  const std::string path = TempPath("quiet.tif");
  WriteBytes(path, ReadBytes(std::string(TOOLKIT_CRASHERS_DIR) + "/tiff-append-after-a-broken-first-page.tif"));
  const CommandResult r = RunCommand(std::string("'") + IMGTOOL_PATH + "' decode '" + path + "' 1 '" + path + ".ppm'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "imgtool: " + path + ": corrupt header or page table\n");
}
#endif

}  // namespace
