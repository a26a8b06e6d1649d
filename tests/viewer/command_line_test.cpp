// movie's command line as a script would use it: --help and --version answered
// on standard output without a window, the help agreeing with the manual page,
// and a start-up file that cannot be opened named on standard error.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "tests/common/test_os.h"
#include "tests/viewer/fixtures.h"

namespace {

TEST(CommandLine, HelpAndVersionPrintAndExitWithoutAWindow) {
  // No display: neither may need one.
  ProgramRun help = RunProgram(MOVIE, {"--help"});
  EXPECT_EQ(help.status, 0) << help.how;
  EXPECT_EQ(help.out.rfind("Usage: movie [MOVIE-FILE]\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  ProgramRun version = RunProgram(MOVIE, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "movie (HALVEX Movie Viewer) 3.20\n");
  EXPECT_EQ(version.err, "");
}

// Every option and every key the help names is in the manual page too.
TEST(CommandLine, HelpNamesWhatTheManualPageDescribes) {
  std::ifstream file(MOVIE_MANUAL);
  std::string manual;
  for (char c, previous = 0; file.get(c); previous = c) {
    if (previous == '\\' && c == '-') manual.back() = '-';  // roff's minus sign
    else manual += c;
  }
  std::istringstream help(RunProgram(MOVIE, {"--help"}).out);
  std::vector<std::string> named;
  bool keys = false;
  for (std::string line; std::getline(help, line);) {
    if (line.rfind("Keys", 0) == 0) keys = true;
    if (line.rfind("  ", 0) != 0) continue;
    std::string names = line.substr(2, line.find("  ", 2) - 2);  // up to the gap before the explanation
    if (!keys) {
      named.push_back(names);
      continue;
    }
    for (size_t start = 0; start < names.size();) {
      size_t end = std::min(names.find(", ", start), names.size());
      named.push_back(names.substr(start, end - start));
      start = end + 2;
    }
  }
  ASSERT_GE(named.size(), 15u);
  for (const std::string& name : named) {
    std::string word = name.rfind("keypad ", 0) == 0 ? name.substr(7) : name;
    EXPECT_NE(manual.find(word), std::string::npos) << name;
  }
}

TEST(CommandLine, StartupFileThatCannotBeOpenedIsNamedOnStandardError) {
  struct Case { std::string path; const char* why; };
  const Case cases[] = {
      {FixtureDir() + "/missing.dcx", "cannot open or read the file"},
      {FixtureDir() + "/notimage.txt", "not a DCX, PCX, TIFF, PNG, GIF, BMP or JPEG file"},
      {"/" + std::string(MAX_PATH, 'x'), "the path is longer than 259 characters"},
  };
  const std::string script = FixtureDir() + "/state-script.txt";
  std::ofstream(script) << "state\n";
  for (const Case& c : cases) {
    ProgramRun run = RunProgram(MOVIE_REPLAY, {c.path}, script);
    EXPECT_EQ(run.err, "movie: " + c.path + ": " + c.why + "\n");
    EXPECT_NE(run.out.find("image=none"), std::string::npos) << run.out;  // the window is there, empty
  }
  EXPECT_EQ(RunProgram(MOVIE_REPLAY, {FixtureDir() + "/one.dcx"}, script).err, "");
}

}  // namespace
