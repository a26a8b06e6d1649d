// Splitting a movie into numbered files: which files, with which pages, under
// which names, and what a split does when its writes fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/headless/headless.h"
#include "tests/viewer/fixtures.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Three pages, page 2 shown: the shown page first, then pages 1 to 3.
TEST(Split, WritesTheShownPageThenEveryPageInOrder) {
  std::string folder = FixtureDir() + "/split";
  fs::create_directory(folder);
  std::string trace = RunReplay({}, WithDir("open $DIR/three.dcx\ncmd 100\nsave $DIR/split/f.bmp 45 8 2\ncmd 300\nwait 10\n"));
  EXPECT_NE(trace.find("state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off"), std::string::npos) << trace;

  EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"f0001.bmp", "f0002.bmp", "f0003.bmp", "f0004.bmp"}));
  const std::string movie = FixtureDir() + "/three.dcx";
  const int pages[] = {2, 1, 2, 3};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    Picture written = DecodePage(folder + "/f000" + std::to_string(i + 1) + ".bmp", 1);
    EXPECT_EQ(written.width, 320);
    EXPECT_TRUE(written == DecodePage(movie, pages[i]));
  }
}

// The base name ends at the first dot of the file name; the extension keeps at most four characters.
TEST(Split, NamesFilesFromTheChosenPath) {
  struct Case { std::string chosen; int format; std::set<std::string> files; };
  const Case cases[] = {
      {"f.bmp", 45, {"f0001.bmp", "f0002.bmp"}},
      {"g", 45, {"g0001", "g0002"}},
      {"h.jpeg", 80, {"h0001.jpe", "h0002.jpe"}},
      {"a.tar.gz", 73, {"a0001.tar", "a0002.tar"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    // Each case in a folder whose name has a dot, which must not count.
    std::string folder = FixtureDir() + "/names" + std::to_string(n++) + ".d";
    fs::create_directory(folder);
    RunReplay({}, WithDir("open $DIR/one.dcx\ncmd 100\nsave " + folder + "/" + c.chosen + " " + std::to_string(c.format) +
                          " 8 2\ncmd 300\nwait 5\n"));
    EXPECT_EQ(FilesIn(folder), c.files);
  }
}

// A name that would not fit a path buffer is refused as a failed write, not cut
// into the name of another file.
TEST(Split, RefusesANameLongerThanAPathBuffer) {
  std::string folder = FixtureDir() + "/long";
  fs::create_directory(folder);
  std::string base = folder + "/" + std::string(MAX_PATH - 1 - folder.size() - 1 - 4, 'n');
  ASSERT_EQ(base.size() + 4, MAX_PATH - 1u);  // the chosen path itself just fits
  std::string trace = RunReplay({WithDir("$DIR/three.dcx")}, WithDir("save " + base + ".bmp 45 8 2\ncmd 200\nsave " + base +
                                                            ".bmp 45 8 2\ncmd 300\n"));
  EXPECT_EQ(FilesIn(folder), (std::set<std::string>{base.substr(folder.size() + 1) + ".bmp"}));
  EXPECT_NE(trace.find("box \"ERROR -3 saving the file " + base + "0001.bmp. \\n DLL file may be missing\""),
            std::string::npos) << trace;
  EXPECT_NE(trace.find("state menu=EEEEEGGGGGEE page=0 count=3 period=1000"), std::string::npos) << trace;
}

// Paths up to the platform's limit (259 characters) open and save: the dialog
// buffers hold them whole.
TEST(Split, PathsUpToThePathLimitOpenAndSave) {
  std::string folder = FixtureDir() + "/limit";
  fs::create_directory(folder);
  std::string stem = folder + "/" + std::string(MAX_PATH - 1 - folder.size() - 1 - 4, 'm');
  ASSERT_EQ(stem.size() + 4, MAX_PATH - 1u);
  fs::copy_file(FixtureDir() + "/three.dcx", stem + ".dcx");
  std::string trace = RunReplay({}, "open " + stem + ".dcx\ncmd 100\nsave " + stem + ".bmp 45 8 2\ncmd 200\n");
  EXPECT_NE(trace.find("state menu=EEEEEGGGGGEE page=2 count=3"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("box"), std::string::npos) << trace;
  EXPECT_TRUE(DecodePage(stem + ".bmp", 1) == DecodePage(stem + ".dcx", 2));
}

// Writes that fail while the split runs, each error box held open for 5 ms of
// ticks: the ticks wait for the box, so boxes come one after another, never one
// inside another, one for each page, and the split still ends.
TEST(Split, FailingWritesDoNotStackErrorBoxes) {
  SKIP_WITHOUT_FORK();
  std::string folder = FixtureDir() + "/vanishing";
  fs::create_directory(folder);
  std::string report = RunViewerInChild(
      FixtureDir() + "/three.dcx",
      {[&] {
         HeadlessHoldModals(5);
         HeadlessAnswerSaveDialog({folder + "/f.bmp", 45, 8, 2});
         HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_SPLIT);
       },
       [&] {
         fs::remove_all(folder);  // every further write fails
         HeadlessWait(100);
       }},
      [] {
        std::string text;
        for (const HeadlessModal& modal : HeadlessModals()) {
          if (modal.kind == HEADLESS_MESSAGE_BOX) text += "box depth " + std::to_string(modal.depth) + "\n";
        }
        return text + ShownMenu() + " page " + std::to_string(CurrentPage) + " period " + std::to_string(TimerPeriod) +
               " splitting " + std::to_string(SplitRunning) + "\n";
      });
  EXPECT_EQ(report, "box depth 1\nbox depth 1\nbox depth 1\nEEEEEGGGGGEE page 1 period 1000 splitting 0\n");
}

// The platform has no timer left: Split and then Start (of the paused split) each
// say so; the split keeps its flags and the menu shows the running row, from
// which Pause leads back.
TEST(Split, RefusedTimerIsReportedAndTheMenuStillShowsThePlayingRow) {
  SKIP_WITHOUT_FORK();
  std::string log;
  auto describe = [&] {
    const HeadlessModal& box = HeadlessModals().back();
    log += box.text + "|" + box.title + "|" + std::to_string(box.type == (MB_ICONWARNING | MB_OK)) + "|" +
           ShownMenu() + "|" + std::to_string(SplitRunning) + "\n";
  };
  std::string report = RunViewerInChild(
      FixtureDir() + "/three.dcx",
      {[] {
         HeadlessRefuseTimers(true);
         HeadlessAnswerSaveDialog({FixtureDir() + "/out/r.bmp", 45, 8, 2});
         HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_SPLIT);
       },
       [&] {
         describe();
         HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_PAUSE);
       },
       [] { HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_START); }, [&] { describe(); }},
      [&] { return log; });
  EXPECT_EQ(report,
            "Too many clocks or timers!|KARVO Movie Viewer|1|GGGGGEGEEGEE|1\n"
            "Too many clocks or timers!|KARVO Movie Viewer|1|GGGGGEGEEGEE|1\n");
}

}  // namespace
