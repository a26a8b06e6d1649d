// Running out of memory while showing a page: the page's image, the window's
// pixels of the new size, the page's palette. Each gives the box "ERROR -9 ...",
// once, and the viewer goes on; nothing throws.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/headless/headless.h"
#include "tests/viewer/fixtures.h"
#include "viewer/viewer.h"

namespace {

// What the user saw: each box, the menu, the page and the window.
std::string Outcome() {
  std::string text;
  for (const HeadlessModal& modal : HeadlessModals()) {
    if (modal.kind == HEADLESS_MESSAGE_BOX) text += "box \"" + modal.text + "\" " + modal.title + "\n";
  }
  RECT frame;
  GetWindowRect(HeadlessTopWindow(), &frame);
  return text + ShownMenu() + " page " + std::to_string(CurrentPage) + " image " + std::to_string(HoldsImage()) +
         " window " + std::to_string(frame.right - frame.left) + "x" + std::to_string(frame.bottom - frame.top) + "\n";
}

// The window must grow for the 640 x 480 page and cannot: the page is there, drawn
// into the window as it is, and the menu is the one of an opened movie.
TEST(Memory, WindowThatCannotGrowForThePageShowsTheBox) {
  std::string path = FixtureDir() + "/page640.pcx";
  std::string report = RunViewerInChild(FixtureDir() + "/three.dcx",
                                        {[&] {
                                           HeadlessRunOutOfMemory(true);
                                           HeadlessAnswerOpenDialog(path);
                                           HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_OPEN);
                                         }},
                                        Outcome);
  EXPECT_EQ(report, "box \"ERROR -9 showing page 2 of the file " + path + ". \n out of memory\" ERROR\n"
                    "EEEEEGGGGGEE page 2 image 1 window 331x308\n");
}

// A page of the same size needs no new pixels, only its palette, which cannot be made.
TEST(Memory, PaletteThatCannotBeMadeShowsTheBoxOnce) {
  std::string path = FixtureDir() + "/three.dcx";
  std::string report = RunViewerInChild(path,
                                        {[] {
                                           HeadlessRunOutOfMemory(true);
                                           HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_STEP);
                                         }},
                                        Outcome);
  EXPECT_EQ(report, "box \"ERROR -9 showing page 2 of the file " + path + ". \n out of memory\" ERROR\n"
                    "EEEEEGGGGGEE page 2 image 1 window 331x308\n");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
// Runs `body` in a child process that may take `bytes` of address space beyond
// what it holds at the start.
std::string RunWithAddressSpaceLeft(size_t bytes, const std::function<std::string()>& body) {
  return RunInChild([&] {
    std::ifstream status("/proc/self/statm");
    size_t pages = 0;
    status >> pages;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + bytes;
    if (setrlimit(RLIMIT_AS, &limit) != 0) return std::string("no limit");
    return body();
  });
}
#endif

// A PCX page of 16384 x 16384 pixels at 8 bits (256 MiB decoded) whose data is
// there: runs of 63 pixels of colour 0, then the palette.
[[maybe_unused]] void WriteHugePcx(const std::string& path) {
  constexpr int SIDE = 16384;
  std::vector<uint8_t> file(128, 0);
  file[0] = 0x0A, file[1] = 5, file[2] = 1, file[3] = 8;
  file[8] = (SIDE - 1) & 0xFF, file[9] = (SIDE - 1) >> 8;    // Xmax
  file[10] = (SIDE - 1) & 0xFF, file[11] = (SIDE - 1) >> 8;  // Ymax
  file[65] = 1;
  file[66] = SIDE & 0xFF, file[67] = SIDE >> 8;              // bytes per line
  std::vector<uint8_t> row;
  for (int left = SIDE; left > 0; left -= 63) {
    row.push_back(static_cast<uint8_t>(0xC0 | std::min(left, 63)));
    row.push_back(0);
  }
  for (int y = 0; y < SIDE; ++y) file.insert(file.end(), row.begin(), row.end());
  file.push_back(0x0C);
  file.resize(file.size() + 768, 0x80);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}

// With 128 MiB of address space beyond what the process holds, the toolkit cannot
// allocate the page: the box, an empty window, and the line on standard error.
// (AddressSanitizer reserves terabytes of address space, so it cannot run this.)
TEST(Memory, PageTooLargeForTheMemoryLeftShowsTheBox) {
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
  GTEST_SKIP() << "needs a limit on the address space";
#else
  std::string path = FixtureDir() + "/huge.pcx";
  WriteHugePcx(path);
  std::string report = RunWithAddressSpaceLeft(size_t{128} << 20, [&] { return RunViewerInChild(path, {}, Outcome); });
  std::remove(path.c_str());
  EXPECT_EQ(report, "box \"ERROR -9 showing page 1 of the file " + path + ". \n out of memory\" ERROR\n"
                    "EGGGGGGGGGGE page 0 image 0 window 550x200\n");
#endif
}

// The same page with 512 MiB left beside it: the page (256 MiB) fits, and the
// window is sized for the page as the screen shows it, never for the whole page
// first (a client area of 16387 x 16384 pixels would take 1 GiB).
TEST(Memory, PageLargerThanTheScreenNeverAsksForAWindowOfItsFullSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
  GTEST_SKIP() << "needs a limit on the address space";
#else
  std::string path = FixtureDir() + "/huge-fits.pcx";
  WriteHugePcx(path);
  std::string report = RunWithAddressSpaceLeft(size_t{512} << 20, [&] {
    return RunViewerInChild(path, {}, [] { return Outcome() + "shown " + std::to_string(ShownWidth) + "x" +
                                                  std::to_string(ShownHeight) + "\n"; });
  });
  std::remove(path.c_str());
  // 1080 less caption, borders and bar: 1032 rows, and as many columns.
  EXPECT_EQ(report, "EEGGGGGGGGGE page 1 image 1 window 1043x1080\nshown 1032x1032\n");
#endif
}

}  // namespace
