// Splitting a movie into numbered files: which files, with which pages, under
// which names, and what a split does when its writes fail.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/headless/headless.h"
#include "tests/viewer/fixtures.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

namespace {

// Puts a tmpfs of `bytes` over `folder`; false where mounting is not allowed.
#ifndef _WIN32
bool MountTmpfs(const std::string& folder, size_t bytes) {
  return mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
}
void UnmountTmpfs(const std::string& folder) { umount2(folder.c_str(), MNT_DETACH); }
#else
bool MountTmpfs(const std::string&, size_t) { return false; }
void UnmountTmpfs(const std::string&) {}
#endif

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The files in `folder`, each as the number of the page of `movie` it holds (0
// when it is none of them).
std::map<std::string, int> PagesIn(const std::string& folder, const std::string& movie, int pageCount) {
  std::map<std::string, int> pages;
  for (const std::string& name : FilesIn(folder)) {
    Picture written = DecodePage(folder + "/" + name, 1);
    pages[name] = 0;
    for (int k = 1; k <= pageCount; ++k) {
      if (written == DecodePage(movie, k)) pages[name] = k;
    }
  }
  return pages;
}

// Each split writes page k of three.dcx (page 2 shown at first) as number k, once
// each, in the order of the direction, then ends with the last page written
// shown and the period as it was; the state lines after each millisecond of the
// split show the order. A second split numbers from 1 again; a paused split goes
// on where it stopped; Save during a pause writes the shown page under its number.
TEST(Split, WritesEveryPageOnceUnderItsNumberInTheOrderOfPlay) {
  struct Case {
    const char* name;
    std::string script;  // after the movie is opened at page 2; $OUT is the case's folder
    std::map<std::string, int> files;
    std::vector<std::string> pagesShown;  // page= of each state line
  };
  const Case cases[] = {
      {"forwards", "save $OUT/f.bmp 45 8 2\ncmd 300\nwait 1\nwait 1\nwait 1\nwait 1\n",
       {{"f0001.bmp", 1}, {"f0002.bmp", 2}, {"f0003.bmp", 3}}, {"2", "0", "1", "2", "3", "3"}},
      {"backwards", "cmd 1100\nsave $OUT/f.bmp 45 8 2\ncmd 300\nwait 1\nwait 1\nwait 1\nwait 1\n",
       {{"f0001.bmp", 1}, {"f0002.bmp", 2}, {"f0003.bmp", 3}}, {"2", "2", "0", "3", "2", "1", "1"}},
      {"twice", "save $OUT/f.bmp 45 8 2\ncmd 300\nwait 5\nsave $OUT/g.bmp 45 8 2\ncmd 300\nwait 5\n",
       {{"f0001.bmp", 1}, {"f0002.bmp", 2}, {"f0003.bmp", 3}, {"g0001.bmp", 1}, {"g0002.bmp", 2}, {"g0003.bmp", 3}},
       {"2", "0", "3", "0", "3"}},
      {"paused and continued", "save $OUT/f.bmp 45 8 2\ncmd 300\nwait 1\ncmd 600\nwait 50\ncmd 700\nwait 5\n",
       {{"f0001.bmp", 1}, {"f0002.bmp", 2}, {"f0003.bmp", 3}}, {"2", "0", "1", "1", "1", "1", "3"}},
      {"saved while paused", "save $OUT/f.bmp 45 8 2\ncmd 300\nwait 1\ncmd 600\ncmd 500\ncmd 200\n",
       {{"f0001.bmp", 1}, {"f0002.bmp", 2}}, {"2", "0", "1", "1", "2", "2"}},
  };
  const std::string movie = FixtureDir() + "/three.dcx";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = FixtureDir() + "/split" + std::to_string(n++);
    fs::create_directory(folder);
    std::string script = c.script;
    for (size_t at; (at = script.find("$OUT")) != std::string::npos;) script.replace(at, 4, folder);
    std::string trace = RunReplay({}, "open " + movie + "\ncmd 100\n" + script);
    std::vector<std::string> shown;
    for (size_t at = trace.find("\nstate "); at != std::string::npos; at = trace.find("\nstate ", at + 1)) {
      size_t page = trace.find("page=", at) + 5;
      shown.push_back(trace.substr(page, trace.find(' ', page) - page));
    }
    EXPECT_EQ(shown, c.pagesShown) << trace;
    EXPECT_EQ(trace.find("box"), std::string::npos) << trace;
    EXPECT_EQ(PagesIn(folder, movie, 3), c.files);
    EXPECT_NE(trace.find("period=1000"), std::string::npos);
  }
}

// The base name ends at the first dot of the file name; the extension keeps at most four characters.
TEST(Split, NamesFilesFromTheChosenPath) {
  struct Case { std::string chosen; int format; std::set<std::string> files; };
  const Case cases[] = {
      {"f.bmp", 45, {"f0001.bmp"}},
      {"g", 45, {"g0001"}},
      {"h.jpeg", 80, {"h0001.jpe"}},
      {"a.tar.gz", 73, {"a0001.tar"}},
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
                                                            ".bmp 45 8 2\ncmd 300\nwait 5\n"));
  EXPECT_EQ(FilesIn(folder), (std::set<std::string>{base.substr(folder.size() + 1) + ".bmp"}));
  EXPECT_NE(trace.find("box \"ERROR -3 saving the file " + base + "0001.bmp. \\n DLL file may be missing\""),
            std::string::npos) << trace;
  EXPECT_NE(trace.find("state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off"), std::string::npos) << trace;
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

// The file system fills up (a tmpfs with room for two pages) or the folder goes
// during the split, its error box held open for 5 ms of ticks: one box, then the
// split ends as a cancel does; what was written stays, complete, and nothing else.
TEST(Split, FailingWriteShowsOneBoxAndEndsTheSplit) {
  const std::string movie = FixtureDir() + "/ten.dcx";
  constexpr size_t PAGE_BYTES = 54 + 320 * 240 * 3;  // a 24-bit BMP of a page
  struct Case { const char* name; bool full; std::map<std::string, int> kept; };
  const Case cases[] = {{"full file system", true, {{"f0001.bmp", 1}, {"f0002.bmp", 2}}}, {"folder gone", false, {}}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = FixtureDir() + "/failing" + std::to_string(n++);
    fs::create_directory(folder);
    if (c.full && !MountTmpfs(folder, 2 * PAGE_BYTES + PAGE_BYTES / 2)) {
      std::printf("[  SKIPPED ] %s: no tmpfs can be mounted here\n", c.name);
      continue;
    }
    std::string report = RunViewerInChild(
        movie,
        {[&] {
           HeadlessHoldModals(5);
           HeadlessAnswerSaveDialog({folder + "/f.bmp", 45, 24, 2});
           HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_SPLIT);
         },
         [&] {
           if (!c.full) fs::remove_all(folder);
           HeadlessWait(100);
         }},
        [] {
          std::string text;
          for (const HeadlessModal& modal : HeadlessModals()) {
            if (modal.kind == HEADLESS_MESSAGE_BOX) text += "box depth " + std::to_string(modal.depth) + "\n";
          }
          return text + ShownMenu() + " page " + std::to_string(CurrentPage) + " period " + std::to_string(TimerPeriod) +
                 " splitting " + std::to_string(SplitRunning) + " timer " +
                 std::to_string(HeadlessTimerPeriod(HeadlessTopWindow(), PLAYBACK_TIMER)) + "\n";
        });
    std::string failed = c.full ? "3" : "1";
    EXPECT_EQ(report, "box depth 1\nEEEEEGGGGGEE page " + failed + " period 1000 splitting 0 timer -1\n");
    if (c.full) {
      EXPECT_EQ(PagesIn(folder, movie, 10), c.kept);
      UnmountTmpfs(folder);
    }
  }
}

// The platform has no timer left: Split and then Start (of the paused split) each
// say so; the split keeps its flags and the menu shows the running row, from
// which Pause leads back.
TEST(Split, RefusedTimerIsReportedAndTheMenuStillShowsThePlayingRow) {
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

namespace {

// Files of the names a split would write are there already: one question before
// the first write, naming the first in the order of writing and how many more;
// No (the default) ends the split as a cancel does, the files as they were; Yes
// writes them all.
TEST(Split, AsksOnceBeforeReplacingFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> there;  // the files there before
    std::string script;              // after the movie is opened at page 2; $OUT is the case's folder
    std::string question;            // "" for none
    std::map<std::string, int> files;
  };
  const std::string ask = "\" \"Specify Base Name\" warning";
  const Case cases[] = {
      {"all there, No", {"f0001.bmp", "f0002.bmp", "f0003.bmp"}, "save $OUT/f.bmp 45 8 2\ncmd 300\nwait 5\n",
       "f0001.bmp and 2 more files already exist. Do you want to replace them?",
       {{"f0001.bmp", 0}, {"f0002.bmp", 0}, {"f0003.bmp", 0}}},
      {"all there, Yes", {"f0001.bmp", "f0002.bmp", "f0003.bmp"}, "answer yes\nsave $OUT/f.bmp 45 8 2\ncmd 300\nwait 5\n",
       "f0001.bmp and 2 more files already exist. Do you want to replace them?",
       {{"f0001.bmp", 1}, {"f0002.bmp", 2}, {"f0003.bmp", 3}}},
      {"one there, backwards", {"f0002.bmp"}, "cmd 1100\nanswer yes\nsave $OUT/f.bmp 45 8 2\ncmd 300\nwait 5\n",
       "f0002.bmp already exists. Do you want to replace it?", {{"f0001.bmp", 1}, {"f0002.bmp", 2}, {"f0003.bmp", 3}}},
      {"two there, backwards", {"f0001.bmp", "f0002.bmp"}, "cmd 1100\nsave $OUT/f.bmp 45 8 2\ncmd 300\nwait 5\n",
       "f0002.bmp and 1 more files already exist. Do you want to replace them?", {{"f0001.bmp", 0}, {"f0002.bmp", 0}}},
      {"none there", {"g0001.bmp"}, "save $OUT/f.bmp 45 8 2\ncmd 300\nwait 5\n", "",
       {{"f0001.bmp", 1}, {"f0002.bmp", 2}, {"f0003.bmp", 3}, {"g0001.bmp", 0}}},
  };
  const std::string movie = FixtureDir() + "/three.dcx";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = FixtureDir() + "/asked" + std::to_string(n++);
    fs::create_directory(folder);
    for (const std::string& name : c.there) std::ofstream(folder + "/" + name) << "the user's own\n";
    std::string script = c.script;
    for (size_t at; (at = script.find("$OUT")) != std::string::npos;) script.replace(at, 4, folder);
    std::string trace = RunReplay({}, "open " + movie + "\ncmd 100\n" + script);
    size_t boxes = 0;
    for (size_t at = trace.find("box "); at != std::string::npos; at = trace.find("box ", at + 1)) ++boxes;
    EXPECT_EQ(boxes, c.question.empty() ? 0u : 1u) << trace;
    if (!c.question.empty()) {
      EXPECT_NE(trace.find("box \"" + c.question + ask), std::string::npos) << trace;
    }
    EXPECT_EQ(PagesIn(folder, movie, 3), c.files);
    EXPECT_NE(trace.find("state menu=EEEEEGGGGGEE"), std::string::npos) << trace;  // stopped, as a cancel or an end leaves it
  }
}

}  // namespace
