// DCX: page tables as writers lay them out, hostile tables, and building a
// movie page by page through WriteImageFile.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "fixtures.h"
#include "toolkit/files/codec.h"

namespace {

// An 8-bit PCX page of one colour whose palette has only that colour at index 1.
Bytes SolidPage(int32_t width, int32_t height, uint32_t colour) {
  BitmapRecord image{};
  EXPECT_EQ(AllocateImage(&image, width, height, 8), TK_SUCCESS);
  std::fill(image.Pixels, image.Pixels + image.Stride * height, 1);
  image.Palette[1] = colour;
  Bytes page;
  EXPECT_EQ(EncodePcx(image, &page), TK_SUCCESS);
  ReleaseImage(&image);
  return page;
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A DCX with the given table entries (the terminator is not added), then the pages from `pagesAt`.
Bytes DcxWith(const std::vector<uint32_t>& entries, size_t pagesAt, const std::vector<Bytes>& pages) {
  Bytes file(std::max(4 + 4 * entries.size(), pagesAt), 0);
  Put32(file, 0, 987654321);
  for (size_t i = 0; i < entries.size(); ++i) Put32(file, 4 + 4 * i, entries[i]);
  for (const Bytes& p : pages) file.insert(file.end(), p.begin(), p.end());
  return file;
}

int32_t PageCount(const std::string& path) {
  FileInfoRecord info{};
  int32_t r = QueryFileInfo(path.c_str(), &info, TK_INFO_PAGE_COUNT, nullptr);
  return r == TK_SUCCESS ? info.PageCount : r;
}

uint32_t FirstColour(const std::string& path, int32_t page) {
  BitmapRecord bitmap{};
  if (Load(path, &bitmap, page) != TK_SUCCESS) return 0xDEAD;
  uint32_t c = PixelColour(bitmap, 0, 0);
  ReleaseImage(&bitmap);
  return c;
}

TEST(Dcx, ReadsCompactPaddedAndUnorderedTables) {
  const Bytes red = SolidPage(5, 3, 0xFF0000), green = SolidPage(7, 2, 0x00FF00), blue = SolidPage(3, 3, 0x0000FF);
  const uint32_t compact = 4 + 4 * 4;   // three entries and the terminator
  const uint32_t padded = 4100;         // the table padded to 1024 entries
  struct Case {
    const char* name;
    Bytes file;
    std::vector<uint32_t> colours;  // of each page
  } cases[] = {
      {"compact", DcxWith({compact, compact + uint32_t(red.size()), compact + uint32_t(red.size() + green.size()), 0},
                          compact, {red, green, blue}),
       {0xFF0000, 0x00FF00, 0x0000FF}},
      {"padded", DcxWith({padded, padded + uint32_t(red.size()), padded + uint32_t(red.size() + green.size()), 0},
                         padded, {red, green, blue}),
       {0xFF0000, 0x00FF00, 0x0000FF}},
      // Offsets in any order, and a page listed twice: each page ends at the next larger offset.
      {"unordered_and_repeated",
       DcxWith({compact + 4 + uint32_t(red.size() + green.size()), compact + 4, compact + 4 + uint32_t(red.size()),
                compact + 4, 0},
               compact + 4, {red, green, blue}),
       {0x0000FF, 0xFF0000, 0x00FF00, 0xFF0000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = TempPath(std::string(c.name) + ".dcx");
    WriteBytes(path, c.file);
    EXPECT_EQ(PageCount(path), int32_t(c.colours.size()));
    for (size_t page = 1; page <= c.colours.size(); ++page)
      EXPECT_EQ(FirstColour(path, int32_t(page)), c.colours[page - 1]) << page;
  }
}

TEST(Dcx, RefusesHostileTables) {
  const Bytes page = SolidPage(4, 4, 0x808080);
  std::vector<uint32_t> full(1024, 4100);
  struct Case {
    const char* name;
    Bytes file;
    int32_t count;  // QueryFileInfo's page count, or its failure
    int32_t load;   // loading page 1
  } cases[] = {
      {"no pages", DcxWith({0}, 8, {}), TK_ERR_NO_PAGE, TK_ERR_NO_PAGE},
      {"1024 entries and no end", DcxWith(full, 4100, {page}), TK_ERR_CORRUPT, TK_ERR_CORRUPT},
      {"table cut off", DcxWith({12, 40}, 12, {}), TK_ERR_TRUNCATED, TK_ERR_TRUNCATED},
      {"offset past the end", DcxWith({100000, 0}, 12, {page}), 1, TK_ERR_NO_PAGE},
      {"offset 0xFFFFFFFF", DcxWith({0xFFFFFFFF, 0}, 12, {page}), 1, TK_ERR_NO_PAGE},
      {"offset into the table", DcxWith({4, 0}, 12, {page}), 1, TK_ERR_NO_PAGE},
      {"offset into another page", DcxWith({16, 20, 0}, 16, {page}), 2, TK_ERR_UNKNOWN_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = TempPath("hostile.dcx");
    WriteBytes(path, c.file);
    EXPECT_EQ(PageCount(path), c.count);
    BitmapRecord bitmap{};
    EXPECT_EQ(Load(path, &bitmap, c.count == 2 ? 2 : 1), c.load);
    EXPECT_FALSE(bitmap.Flags & TK_BITMAP_HOLDS_IMAGE);
  }
}

// A movie built page by page: new file, appends, an insert and a replace; every
// page decodes to what was saved, and pages past the last load the last one.
TEST(Dcx, BuildsAMoviePageByPage) {
  const std::string path = TempPath("movie.DCX");
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};
  auto save = [&](uint32_t colour, uint8_t flags, int32_t count) {
    BitmapRecord image{};
    EXPECT_EQ(AllocateImage(&image, 6 + static_cast<int>(colour % 5), 4, 8), TK_SUCCESS);
    image.Palette[0] = colour;
    SaveOptionsRecord options{};
    DefaultSaveOptions(&options);
    options.Flags = flags;
    options.Count = count;
    int32_t r = WriteImageFile(path.c_str(), &image, TK_FORMAT_PCX, 8, 2, TK_SAVE_DIRECT, nullptr, nullptr, &options);
    ReleaseImage(&image);
    return r;
  };
  ASSERT_EQ(save(colours[0], 0, 1), TK_SUCCESS);                     // new file: red
  ASSERT_EQ(save(colours[1], 0, 2), TK_SUCCESS);                     // append: red green
  ASSERT_EQ(save(colours[2], 0, 2), TK_SUCCESS);                     // append: red green blue
  ASSERT_EQ(save(colours[3], TK_SAVE_INSERT_PAGE, 1), TK_SUCCESS);   // yellow red green blue
  ASSERT_EQ(save(colours[4], TK_SAVE_REPLACE_PAGE, 3), TK_SUCCESS);  // yellow red cyan blue
  EXPECT_EQ(save(colours[4], TK_SAVE_REPLACE_PAGE, 5), TK_ERR_NO_PAGE);
  EXPECT_EQ(save(colours[4], TK_SAVE_INSERT_PAGE, 6), TK_ERR_NO_PAGE);

  ASSERT_EQ(PageCount(path), 4);
  const uint32_t expected[] = {0xFFFF00, 0xFF0000, 0x00FFFF, 0x0000FF};
  for (int page = 1; page <= 4; ++page) EXPECT_EQ(FirstColour(path, page), expected[page - 1]) << page;
  EXPECT_EQ(FirstColour(path, 9), 0x0000FFu);  // past the last page: the last page

  // A new file (count 1) replaces the movie.
  ASSERT_EQ(save(colours[1], 0, 1), TK_SUCCESS);
  EXPECT_EQ(PageCount(path), 1);

  // Appending to a file that is no DCX must leave it alone.
  const std::string bmp = TempPath("not-a-movie.dcx");
  BitmapRecord image = MakeImage(4, 4, 24);
  ASSERT_EQ(WriteImageFile(bmp.c_str(), &image, TK_FORMAT_BMP, 24, 2, TK_SAVE_DIRECT, nullptr, nullptr, nullptr), TK_SUCCESS);
  const Bytes before = ReadBytes(bmp);
  SaveOptionsRecord append{0, 0, 2};
  EXPECT_EQ(WriteImageFile(bmp.c_str(), &image, TK_FORMAT_PCX, 8, 2, TK_SAVE_DIRECT, nullptr, nullptr, &append),
            TK_ERR_UNKNOWN_FORMAT);
  EXPECT_EQ(ReadBytes(bmp), before);
  // Single-page formats take no page operations.
  EXPECT_EQ(WriteImageFile(TempPath("x.bmp").c_str(), &image, TK_FORMAT_BMP, 24, 2, TK_SAVE_DIRECT, nullptr, nullptr,
                           &append),
            TK_ERR_SINGLE_PAGE_FORMAT);
  ReleaseImage(&image);
}

TEST(Dcx, TableHoldsAtMost1023Pages) {
  const Bytes page = SolidPage(1, 1, 0x102030);
  std::vector<ByteSpan> pages(TK_MAX_PAGES, ByteSpan{page.data(), page.size()});
  Bytes file;
  ASSERT_EQ(EncodeDcx(pages, &file), TK_SUCCESS);
  const std::string path = TempPath("full.dcx");
  WriteBytes(path, file);
  EXPECT_EQ(PageCount(path), TK_MAX_PAGES);
  EXPECT_EQ(FirstColour(path, TK_MAX_PAGES), 0x102030u);

  BitmapRecord image = MakeImage(2, 2, 8);
  SaveOptionsRecord append{0, 0, 2};
  EXPECT_EQ(WriteImageFile(path.c_str(), &image, TK_FORMAT_PCX, 8, 2, TK_SAVE_DIRECT, nullptr, nullptr, &append),
            TK_ERR_PAGE_TABLE_FULL);
  ReleaseImage(&image);
}

// A 4.27 MB DCX whose 1006 entries all point at one page became a 4.29 GB file
// after one append: each entry's page was copied. Edits keep one copy of each
// page, and the entries that shared it still share it.
TEST(Dcx, EditsKeepSharedPagesShared) {
  BitmapRecord noise{};
  ASSERT_EQ(AllocateImage(&noise, 2048, 2048, 8), TK_SUCCESS);
  uint32_t seed = 12345;
  for (int i = 0; i < 2048 * 2048; ++i) noise.Pixels[i] = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
  Bytes page, file;
  ASSERT_EQ(EncodePcx(noise, &page), TK_SUCCESS);
  ReleaseImage(&noise);
  const uint32_t pagesAt = 4 + 4 * 1007;
  file = DcxWith(std::vector<uint32_t>(1006, pagesAt), pagesAt, {page});
  const std::string path = TempPath("shared.dcx");
  WriteBytes(path, file);
  const size_t before = file.size();
  ASSERT_GT(before, 4u << 20);

  BitmapRecord small = MakeImage(3, 2, 8);
  SaveOptionsRecord append{0, 0, 2}, insert{TK_SAVE_INSERT_PAGE, 0, 1}, replace{TK_SAVE_REPLACE_PAGE, 0, 500};
  for (SaveOptionsRecord* edit : {&append, &insert, &replace})
    ASSERT_EQ(WriteImageFile(path.c_str(), &small, TK_FORMAT_PCX, 8, 2, TK_SAVE_DIRECT, nullptr, nullptr, edit), TK_SUCCESS);
  ReleaseImage(&small);
  const Bytes after = ReadBytes(path);
  EXPECT_LT(after.size(), before + 3 * 2048);  // the old page once, three small pages
  EXPECT_EQ(PageCount(path), 1008);
  // Entries 2 to 1007 but 500: the old page, at one offset; 1, 500 and 1008 the new ones.
  std::set<uint32_t> offsets;
  for (int entry = 2; entry <= 1007; ++entry)
    if (entry != 500) offsets.insert(ReadU32LE(after.data() + 4 * entry));
  EXPECT_EQ(offsets.size(), 1u);
  const uint32_t old = *offsets.begin();
  EXPECT_EQ(Bytes(after.begin() + old, after.begin() + old + page.size()), page);
}

// The toolkit wrote files it refused to read back (reads stop at 1 GiB). 1023
// pages of about 1.05 MB (one buffer, each page a different length of it) make
// more: refused before anything is copied.
TEST(Dcx, NoFileLargerThanIsRead) {
  const Bytes big(1100000, 0x55);
  std::vector<ByteSpan> pages;
  for (size_t i = 0; i < size_t(TK_MAX_PAGES); ++i) pages.push_back({big.data(), big.size() - i});
  Bytes file;
  EXPECT_EQ(EncodeDcx(pages, &file), TK_ERR_TOO_LARGE);
  EXPECT_TRUE(file.empty());
}

// Each page of a DCX the toolkit wrote, read by ImageMagick (Pillow looks for
// every page's palette at the end of the whole file, so it cannot be the peer).
TEST(Dcx, PagesReadByImageMagick) {
  const std::string path = TempPath("peer.dcx");
  std::vector<BitmapRecord> saved;
  for (int i = 0; i < 3; ++i) {
    BitmapRecord image = MakeImage(9 + i, 5, i == 1 ? 24 : 8, 40 + i);
    SaveOptionsRecord options{0, 0, i == 0 ? 1 : 2};
    ASSERT_EQ(WriteImageFile(path.c_str(), &image, TK_FORMAT_PCX, image.BitsPerPixel, 2, TK_SAVE_DIRECT, nullptr,
                             nullptr, &options),
              TK_SUCCESS);
    saved.push_back(image);
  }
  std::string why;
  for (int page = 1; page <= 3; ++page) {
    std::optional<PeerImage> peer = ImageMagickDecode(path, page, &why);
    if (!peer) break;
    EXPECT_EQ(peer->colours, Colours(saved[page - 1])) << page;
  }
  for (BitmapRecord& image : saved) ReleaseImage(&image);
  if (!why.empty()) GTEST_SKIP() << why;
}

// A 1023-entry DCX of one page took a whole decode per entry shown. The page
// decoded last is kept: the next entry of the same page is handed over at
// once (the same pixels, no decoding), another page is decoded, and a file
// written anew is read anew.
TEST(Dcx, APageSharedByEntriesIsDecodedOnce) {
  const Bytes big = SolidPage(2000, 1500, 0x336699), small = SolidPage(4, 4, 0xAA0000);
  const uint32_t pagesAt = 4 + 4 * (TK_MAX_PAGES + 1);
  std::vector<uint32_t> entries(TK_MAX_PAGES, pagesAt);
  entries.back() = pagesAt + uint32_t(big.size());
  const std::string path = TempPath("shared-page.dcx");
  WriteBytes(path, DcxWith(entries, pagesAt, {big, small}));

  BitmapRecord bitmap{};
  ASSERT_EQ(Load(path, &bitmap, 1), TK_SUCCESS);
  const uint8_t* first = bitmap.Pixels;
  for (int32_t page : {2, 500, TK_MAX_PAGES - 1}) {
    ASSERT_EQ(Load(path, &bitmap, page), TK_SUCCESS);  // releases the page held, as the viewer does
    EXPECT_EQ(bitmap.Pixels, first) << page;
    EXPECT_EQ(PixelColour(bitmap, 1999, 1499), 0x336699u) << page;
  }
  // A second bitmap loading the same page while the first holds it gets its own copy.
  BitmapRecord other{};
  ASSERT_EQ(Load(path, &other, 3), TK_SUCCESS);
  EXPECT_NE(other.Pixels, bitmap.Pixels);
  EXPECT_EQ(Colours(other), Colours(bitmap));
  ReleaseImage(&other);
  EXPECT_EQ(FirstColour(path, TK_MAX_PAGES), 0xAA0000u);
  ASSERT_EQ(Load(path, &bitmap, 1), TK_SUCCESS);
  EXPECT_EQ(PixelColour(bitmap, 0, 0), 0x336699u);

  // The same name, other content: decoded again.
  const Bytes green = SolidPage(2000, 1400, 0x00FF00);
  entries.back() = pagesAt + uint32_t(green.size());
  WriteBytes(path, DcxWith(entries, pagesAt, {green, small}));
  ASSERT_EQ(Load(path, &bitmap, 2), TK_SUCCESS);
  EXPECT_EQ(PixelColour(bitmap, 5, 5), 0x00FF00u);
  ReleaseImage(&bitmap);
}

}  // namespace
