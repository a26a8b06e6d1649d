// The save dialog as the user meets it: what it opens with, the format a typed
// name asks for, the question before a file is replaced, and a path too long for
// the viewer's buffers; and the open dialog's filters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/headless/headless.h"
#include "tests/viewer/fixtures.h"
#include "toolkit/imaging.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The format, depth and size of the first page of a file, as the toolkit reads it.
std::string Describe(const std::string& path) {
  int32_t format = 0, pages = 0;
  ProbeImageFile(path.c_str(), &format, &pages);
  BitmapRecord bitmap{};
  LoadOptionsRecord options{};
  DefaultLoadOptions(&options);
  if (LoadImagePage(path.c_str(), &bitmap, TK_BITS_AS_STORED, TK_ORDER_RGB, TK_LOAD_ALLOCATE | TK_LOAD_STORE, nullptr,
                    nullptr, &options) != TK_SUCCESS) {
    return "unreadable";
  }
  std::string text = std::to_string(format) + " " + std::to_string(bitmap.BitsPerPixel) + " bits " +
                     std::to_string(pages) + (pages == 1 ? " page" : " pages");
  ReleaseImage(&bitmap);
  return text;
}

// The dialog opens with the movie's name less its extension plus that of the
// movie's own format, that format, the page's depth (or the least above it that
// the format writes), and quality 27, which is libjpeg's 75. The split's dialog too.
TEST(SaveDialog, OpensWithTheNameFormatAndDepthOfTheShownPage) {
  struct Case { std::string movie; UINT command; std::string opens; };
  const Case cases[] = {
      {WithDir("$DIR/fax.dcx"), IDM_SAVE, "Save As: fax.pcx 73 1 bits quality 27"},
      {WithDir("$DIR/fax.dcx"), IDM_SPLIT, "Specify Base Name: fax.pcx 73 1 bits quality 27"},
      {WithDir("$DIR/three.dcx"), IDM_SAVE, "Save As: three.pcx 73 8 bits quality 27"},
      {WithDir("$DIR/photo6.jpg"), IDM_SAVE, "Save As: photo6.jpg 80 24 bits quality 27"},
      {FixtureDir() + "/two.bits.pcx", IDM_SAVE, "Save As: two.bits.pcx 73 4 bits quality 27"},
  };
  // A PCX of 2 bits a pixel (8 x 8, every pixel colour 1), which no format writes:
  // 4 bits is the least depth above. Its name's ".bits" is no format's extension.
  std::vector<uint8_t> pcx(128, 0);
  pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 2;  // PCX, version 5, RLE, 2 bits
  pcx[8] = pcx[10] = 7;                               // Xmax, Ymax
  pcx[19] = 0xFF, pcx[20] = 0x80;                     // colour 1: orange
  pcx[65] = 1, pcx[66] = 2;                           // one plane of 2 bytes a row
  for (int y = 0; y < 8; ++y) pcx.insert(pcx.end(), {0x55, 0x55});
  std::ofstream(cases[4].movie, std::ios::binary).write(reinterpret_cast<const char*>(pcx.data()), pcx.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opens);
    std::string report = RunViewerInChild(c.movie, {[&] { HeadlessChooseMenuItem(HeadlessTopWindow(), c.command); }}, [] {
      const HeadlessModal& dialog = HeadlessModals().back();
      return dialog.title + ": " + dialog.file + " " + std::to_string(dialog.format) + " " +
             std::to_string(dialog.bitsPerPixel) + " bits quality " + std::to_string(dialog.quality);
    });
    EXPECT_EQ(report, c.opens);
  }
}

// What is saved matches its name. A name ending in an extension of a format
// offered gets that format whatever the list says, at the fax page's own depth
// (1 bit) where the format writes it, else the least above (8, grey JPEG); the
// same format as the list's keeps the depth chosen. Any other extension gets the
// chosen format's added; a name without one stays as it is.
TEST(SaveDialog, SavedFileMatchesItsName) {
  struct Case { const char* name; int format, bits; const char* file; const char* written; };
  const Case cases[] = {
      {"a.jpg", TK_FORMAT_BMP, 1, "a.jpg", "80 8 bits 1 page"},     // a fax page as grey JPEG
      {"b.JPEG", TK_FORMAT_PCX, 24, "b.JPEG", "80 8 bits 1 page"},
      {"f.jpe", TK_FORMAT_BMP, 24, "f.jpe", "80 8 bits 1 page"},    // the names a split of h.jpeg writes
      {"g.jfif", TK_FORMAT_JPEG, 24, "g.jfif", "80 24 bits 1 page"},
      {"c.bmp", TK_FORMAT_JPEG, 8, "c.bmp", "45 1 bits 1 page"},    // not an 8-bit BMP of 3.8 MB
      {"d.dcx", TK_FORMAT_BMP, 4, "d.dcx", "73 1 bits 1 page"},     // the container of PCX pages
      {"e.bmp", TK_FORMAT_BMP, 8, "e.bmp", "45 8 bits 1 page"},
      {"page19.gif", TK_FORMAT_JPEG, 8, "page19.gif.jpg", "80 8 bits 1 page"},  // GIF is read, not written
      {"page19.png", TK_FORMAT_JPEG, 8, "page19.png", "75 1 bits 1 page"},
      {"a.tar.gz", TK_FORMAT_PCX, 1, "a.tar.gz.pcx", "73 1 bits 1 page"},
      {"plain", TK_FORMAT_PCX, 1, "plain", "73 1 bits 1 page"},
  };
  std::string folder = FixtureDir() + "/typed";
  fs::create_directory(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string trace = RunReplay({WithDir("$DIR/fax.dcx")}, "save " + folder + "/" + c.name + " " + std::to_string(c.format) +
                                                                 " " + std::to_string(c.bits) + " 27\ncmd 200\n");
    EXPECT_EQ(trace.find("box"), std::string::npos) << trace;
    EXPECT_EQ(Describe(folder + "/" + c.file), c.written);
  }
  EXPECT_FALSE(fs::exists(folder + "/page19.gif"));
}

// A new file of the name of one that exists: the question, whose default is No,
// after which the dialog comes back; Yes replaces it. Appending to a DCX asks nothing.
TEST(SaveDialog, AsksBeforeReplacingAFile) {
  std::string folder = FixtureDir() + "/replace";
  fs::create_directory(folder);
  const std::string kept = folder + "/kept.bmp", replaced = folder + "/replaced.bmp", movie = folder + "/m.dcx";
  std::ofstream(kept, std::ios::binary) << "the user's own file\n";
  std::ofstream(replaced) << "an old file\n";
  fs::copy_file(FixtureDir() + "/three.dcx", movie);
  const std::string question = "already exists.\\nDo you want to replace it?\" \"Save As\" warning\n";
  std::string trace = RunReplay({FixtureDir() + "/three.dcx"},
                                "save " + kept + " 45 8 27\ncmd 200\n" +                       // No, then cancelled
                                "answer yes\nsave " + replaced + " 45 8 27\ncmd 200\n" +      // Yes
                                "save " + movie + " 73 8 27 1 2\ncmd 200\n");                 // appended
  EXPECT_EQ(trace, "dialog save \"Save As\"\n"
                   "box \"kept.bmp " + question +
                   "dialog save \"Save As\"\n"
                   "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
                   "dialog save \"Save As\"\n"
                   "box \"replaced.bmp " + question +
                   "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
                   "dialog save \"Save As\"\n"
                   "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
                   "exit 0\n");
  EXPECT_EQ(Bytes(kept), "the user's own file\n");
  EXPECT_EQ(Describe(replaced), "45 8 bits 1 page");
  EXPECT_EQ(Describe(movie), "73 8 bits 4 pages");
}

// A page appended to the movie shown, or inserted into it, is one of its pages:
// the title counts it and End goes to it; one inserted before the page shown
// moves that page one on, and the page after it comes next.
TEST(SaveDialog, PageAddedToTheMovieShownIsShownToo) {
  std::string folder = FixtureDir() + "/own";
  fs::create_directory(folder);
  const std::string movie = folder + "/m.dcx";
  fs::copy_file(FixtureDir() + "/three.dcx", movie);
  std::string trace = RunReplay({movie}, "save " + movie + " 73 8 27 1 2\ncmd 200\n"
                                         "save " + movie + " 73 8 27 2 1\ncmd 200\nkey right\nkey end\n");
  EXPECT_EQ(trace, "dialog save \"Save As\"\n"
                   "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"m.dcx - page 1 of 4 - HALVEX Movie Viewer 3.20\"\n"
                   "dialog save \"Save As\"\n"
                   "state menu=EEEEEGGGGGEE page=2 count=5 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"m.dcx - page 2 of 5 - HALVEX Movie Viewer 3.20\"\n"
                   "state menu=EEEEEGGGGGEE page=3 count=5 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"m.dcx - page 3 of 5 - HALVEX Movie Viewer 3.20\"\n"
                   "state menu=EEEEEGGGGGEE page=5 count=5 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"m.dcx - page 5 of 5 - HALVEX Movie Viewer 3.20\"\n"
                   "exit 0\n");
  EXPECT_EQ(DecodePage(movie, 5), DecodePage(FixtureDir() + "/three.dcx", 1));  // the page appended first
  EXPECT_EQ(DecodePage(movie, 3), DecodePage(FixtureDir() + "/three.dcx", 2));  // shown after the Right key
}

// An answer longer than the path buffers (260 with the terminator) is no cancel:
// saving shows the save error with the path as far as it fits, opening the open
// error with the file's name as far as it fits.
TEST(SaveDialog, PathTooLongForTheBuffersShowsTheErrorBox) {
  std::string tooLong = FixtureDir() + "/" + std::string(MAX_PATH, 'x') + ".bmp";
  std::string trace = RunReplay({FixtureDir() + "/three.dcx"}, "save " + tooLong + " 45 8 27\ncmd 200\nopen " +
                                                                   tooLong + "\ncmd 100\n");
  EXPECT_EQ(trace, "dialog save \"Save As\"\n"
                   "box \"ERROR -3 saving the file " + tooLong.substr(0, MAX_PATH - 1) +
                   ". \\n DLL file may be missing\" \"ERROR\" none\n"
                   "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
                   "dialog open \"Open a File\"\n"
                   "box \"Cannot process file (DLL missing?)\\n" + std::string(MAX_PATH - 1 - FixtureDir().size() - 1, 'x') +
                   ": cannot open or read the file\" \"ERROR\" none\n"
                   "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
                   "exit 0\n");
}

std::vector<std::string> SplitText(const std::string& text, char separator) {
  std::vector<std::string> parts;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = std::min(text.find(separator, start), text.size());
    parts.push_back(text.substr(start, end - start));
  }
  return parts;
}

// The first filter takes every format the toolkit reads, the second every file;
// then each format, JPEG with all its extensions.
TEST(OpenDialog, FirstFilterTakesEveryFormatRead) {
  std::string listed = RunViewerInChild("", {[] { HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_OPEN); }}, [] {
    std::string text;
    for (const std::string& filter : HeadlessModals().back().filters) text += filter + "|";
    return text;
  });
  std::vector<std::string> filters = SplitText(listed, '|');
  ASSERT_GE(filters.size(), 4u) << listed;
  EXPECT_EQ(filters[0], "All images");
  EXPECT_EQ(filters[2] + "|" + filters[3], "ALL|*.*");
  std::set<std::string> every, each;
  for (const std::string& pattern : SplitText(filters[1], ';')) every.insert(pattern);
  for (size_t i = 5; i < filters.size(); i += 2) {
    for (const std::string& pattern : SplitText(filters[i], ';')) each.insert(pattern);
  }
  EXPECT_EQ(every, each);
  for (const char* known : {"|DCX|*.dcx|", "|JPEG JFIF|*.jpg;*.jpeg;*.jpe;*.jfif|", "|Windows BMP|*.bmp|", "|PCX|*.pcx|"}) {
    EXPECT_NE(listed.find(known), std::string::npos) << known;
  }
}

}  // namespace

namespace {

// The first Save opens in the movie's folder, later Saves and Splits where a save
// dialog was last answered (a cancel is no answer); Open in the folder of the
// movie opened last.
TEST(SaveDialog, DialogsStartWhereTheUserIs) {
  const std::string dir = FixtureDir() + "/", other = FixtureDir() + "/my movies/";
  std::string report = RunViewerInChild(
      dir + "three.dcx",
      {[&] {
         HeadlessAnswerSaveDialog({dir + "out/a.bmp", 45, 8, 27});
         HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_SAVE);
       },
       [] { HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_SAVE); },   // cancelled
       [] { HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_SPLIT); },  // cancelled
       [&] {
         HeadlessAnswerOpenDialog(other + "three.dcx");
         HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_OPEN);
       },
       [] { HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_OPEN); },   // cancelled
       [] { HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_SAVE); }},
      [] {
        std::string text;
        for (const HeadlessModal& modal : HeadlessModals()) text += modal.title + ": " + modal.folder + "\n";
        return text;
      });
  EXPECT_EQ(report, "Save As: " + dir + "\n"
                    "Save As: " + dir + "out/\n"
                    "Specify Base Name: " + dir + "out/\n"
                    "Open a File: " + dir + "\n"
                    "Open a File: " + other + "\n"
                    "Save As: " + dir + "out/\n");
}

}  // namespace
