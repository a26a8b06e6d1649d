// imgtool from the outside: its three commands and its one-line failures.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "tests/common/test_os.h"

namespace {

ProgramRun Imgtool(const std::vector<std::string>& arguments) { return RunProgram(IMGTOOL_PATH, arguments); }

TEST(Imgtool, PagesDecodeAndConvert) {
  const std::string movie = TempPath("movie.dcx");
  BitmapRecord pages[] = {MakeImage(5, 4, 8, 30), MakeImage(7, 3, 24), MakeImage(6, 2, 4)};
  for (int i = 0; i < 3; ++i) {
    // The first page is written with 1 in the third field and the later ones with 2; the test then
    // expects all three pages in the one file.
    SaveOptionsRecord options{0, 0, i == 0 ? 1 : 2};
    ASSERT_EQ(WriteImageFile(movie.c_str(), &pages[i], TK_FORMAT_PCX, pages[i].BitsPerPixel, 2, TK_SAVE_DIRECT, nullptr,
                             nullptr, &options),
              TK_SUCCESS);
  }
  ProgramRun r = Imgtool({"pages", movie});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "3\n");

  const std::string ppm = TempPath("page2.ppm");
  ASSERT_EQ(Imgtool({"decode", movie, "2", ppm}).status, 0);
  std::optional<PeerImage> decoded = ReadPpm(ppm);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 7);
  // Page numbers on the command line start at 1, so page 2 is pages[1]. Its colours must match
  // exactly, with no tolerance.
  EXPECT_EQ(decoded->colours, Colours(pages[1]));

  const std::string bmp = TempPath("page3.bmp");
  r = Imgtool({"convert", movie, "3", bmp, "45", "4", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  BitmapRecord back{};
  ASSERT_EQ(Load(bmp, &back), TK_SUCCESS);
  EXPECT_EQ(back.BitsPerPixel, 4);
  // Comparing colours instead of indices leaves the palette order in the BMP free.
  EXPECT_EQ(Colours(back), Colours(pages[2]));
  ReleaseImage(&back);
  for (BitmapRecord& page : pages) ReleaseImage(&page);
}

TEST(Imgtool, FailuresGiveOneLineAndStatusOne) {
  const std::string image = TempPath("one.pcx"), junk = TempPath("junk.bin"), out = TempPath("out.bmp");
  BitmapRecord bitmap = MakeImage(3, 3, 24);
  // This file is valid and has a single page, so the cases that use it fail because of their
  // arguments alone.
  ASSERT_EQ(WriteImageFile(image.c_str(), &bitmap, TK_FORMAT_PCX, 24, 2, TK_SAVE_DIRECT, nullptr, nullptr, nullptr), TK_SUCCESS);
  ReleaseImage(&bitmap);
  // The first byte, 0x0A, is the one a PCX file starts with, so a check of that byte alone would
  // not reject this file.
  WriteBytes(junk, Bytes(300, 0x0A));
  // Pages 0 and 2 lie on either side of the only valid page, 1.
  const std::vector<std::string> cases[] = {
      {},
      {"show", image},
      {"pages", TempPath("missing.pcx")},
      {"pages", junk},
      {"decode", image, "0", out},
      {"decode", image, "2", out},
      {"decode", image, "one", out},
      {"decode", junk, "1", out},
      {"convert", image, "1", out, "12", "24", "2"},
      {"convert", image, "1", out, "80", "4", "2"},
      {"convert", image, "1", out, "45", "x", "2"},
      {"convert", image, "1", "/no/such/folder/x.bmp", "45", "24", "2"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    std::string line;
    for (const std::string& a : arguments) line += " " + a;
    // All cases share the same checks, so the trace shows which arguments failed.
    SCOPED_TRACE(line);
    ProgramRun r = Imgtool(arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Must come before the next check: on an empty string size() - 1 wraps round to npos, which is
    // also what find returns when there is no newline, and the two would match.
    ASSERT_FALSE(r.err.empty());
    // The first newline has to be the last character, which proves a single, terminated line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
  }
}

}  // namespace
