// What the window shows: the page at the top-left of the client area, turned by
// its orientation, repainted without erasing during playback with one palette at
// a time; and how playback stops when a page cannot be loaded.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/headless/headless.h"
#include "tests/viewer/fixtures.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

namespace {

// The client area's pixel at (x, y).
uint32_t Shown(int x, int y) {
  PlatformSurface surface;
  HeadlessWindowSurface(HeadlessTopWindow(), &surface);
  return surface.pixels[y * surface.stride + x];
}

// "ok", or the first pixel where the client area differs from `expected(x, y)` in a width x height area.
template <class Expected>
std::string CompareArea(int width, int height, Expected expected) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (Shown(x, y) != expected(x, y)) return "differs at " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  return "ok";
}

// The window's own look, and the arrow back after the wait cursor of the load.
TEST(Display, WindowHasItsTitleIconAndArrowCursor) {
  for (const std::string& argument : {std::string(), FixtureDir() + "/three.dcx"}) {
    std::string report = RunViewerInChild(argument, {}, [] {
      return std::string(HeadlessWindowTitle(HeadlessTopWindow())) + "|" + HeadlessWindowIcon(HeadlessTopWindow()) +
             "|" + HeadlessCursorName();
    });
    EXPECT_EQ(report, "HALVEX Movie Viewer 3.20|Movie|IDC_ARROW") << argument;
  }
}

TEST(Display, PageIsDrawnAtTheTopLeftWithAWhiteStripAtItsRight) {
  std::string path = FixtureDir() + "/page640.pcx";
  Picture page = DecodePage(path, 1);
  std::string report = RunViewerInChild(path, {}, [&] {
    RECT client;
    GetClientRect(HeadlessTopWindow(), &client);
    return std::to_string(client.right) + "x" + std::to_string(client.bottom) + " image " +
           CompareArea(640, 480, [&](int x, int y) { return page.pixels[y * 640 + x]; }) + " strip " +
           CompareArea(643, 480, [&](int x, int y) { return x < 640 ? Shown(x, y) : 0xFFFFFFu; });
  });
  EXPECT_EQ(report, "643x480 image ok strip ok");
}

// EXIF orientation 6: the picture turned a quarter clockwise, 480 wide and 640 high.
TEST(Display, SidewaysPageIsDrawnIntoTheSwappedRectangle) {
  std::string path = FixtureDir() + "/exif6.jpg";
  Picture page = DecodePage(path, 1);
  ASSERT_EQ(page.width, 640);
  std::string report = RunViewerInChild(path, {}, [&] {
    RECT client;
    GetClientRect(HeadlessTopWindow(), &client);
    return std::to_string(client.right) + "x" + std::to_string(client.bottom) + " image " +
           CompareArea(480, 640, [&](int x, int y) { return page.pixels[(479 - x) * 640 + y]; }) + " strip " +
           CompareArea(483, 640, [&](int x, int y) { return x < 480 ? Shown(x, y) : 0xFFFFFFu; });
  });
  EXPECT_EQ(report, "483x640 image ok strip ok");
}

// Each tick's page is drawn over the last without erasing; its palette replaces
// the last one; a palette change by another window repaints; exit deletes it.
TEST(Display, PlaybackRepaintsEachPageWithoutErasingAndKeepsOnePalette) {
  std::string path = FixtureDir() + "/ten.dcx";
  std::vector<Picture> pages;
  for (int k = 1; k <= 3; ++k) pages.push_back(DecodePage(path, k));
  std::string log;
  auto describeTick = [&] {
    const HeadlessPaint& paint = HeadlessPaints().back();
    const Picture& page = pages[CurrentPage - 1];
    log += "page " + std::to_string(CurrentPage) + " erased " + std::to_string(paint.erased) + " rect " +
           std::to_string(paint.rect.right) + "x" + std::to_string(paint.rect.bottom) + " shown " +
           CompareArea(320, 240, [&](int x, int y) { return page.pixels[y * 320 + x]; }) + " palettes " +
           std::to_string(HeadlessLivePalettes()) + "\n";
  };
  std::string report = RunViewerInChild(
      path,
      {[] { HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_START); },
       [] { HeadlessWait(1000); }, [&] { describeTick(); HeadlessWait(1000); },
       [&] { describeTick(); HeadlessWait(1000); },
       [&] {
         describeTick();
         HWND window = HeadlessTopWindow();
         for (HWND changer : {window, static_cast<HWND>(nullptr)}) {
           size_t paints = HeadlessPaints().size();
           SendMessageA(window, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(changer), 0);
           UpdateWindow(window);
           log += std::string(changer ? "own" : "other") + " palette change repaints " +
                  std::to_string(HeadlessPaints().size() - paints) + "\n";
         }
         HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_EXIT);
       }},
      [&] { return log + "palettes after exit " + std::to_string(HeadlessLivePalettes()) + "\n"; });
  EXPECT_EQ(report,
            "page 1 erased 0 rect 323x240 shown ok palettes 1\n"
            "page 2 erased 0 rect 323x240 shown ok palettes 1\n"
            "page 3 erased 0 rect 323x240 shown ok palettes 1\n"
            "own palette change repaints 0\n"
            "other palette change repaints 1\n"
            "palettes after exit 0\n");
}

// A movie of one page played at 1 ms: the first tick shows page 1 again (Start
// begins before it), and the following ones leave the page shown as it is.
TEST(Display, PlayingOnePageDoesNotLoadItAgainAtEveryTick) {
  size_t paintsBefore = 0;
  std::string report = RunViewerInChild(
      FixtureDir() + "/one.dcx",
      {[] {
         HWND window = HeadlessTopWindow();
         SendMessageA(window, WM_COMMAND, IDM_START, 0);
         for (int i = 0; i < 10; ++i) SendMessageA(window, WM_COMMAND, IDM_FASTER, 0);
         HeadlessWait(1);
       },
       [&] {
         paintsBefore = HeadlessPaints().size();
         HeadlessWait(100);
       }},
      [&] {
        return "period " + std::to_string(HeadlessTimerPeriod(HeadlessTopWindow(), PLAYBACK_TIMER)) + " page " +
               std::to_string(CurrentPage) + " paints " + std::to_string(HeadlessPaints().size() - paintsBefore);
      });
  EXPECT_EQ(report, "period 1 page 1 paints 0");
}

// The file vanishes during playback: the timer stops without a message and the
// menu keeps its playing row; Pause then offers Open, the way to another movie.
TEST(Display, PageThatFailsToLoadStopsPlaybackAndPauseOffersOpen) {
  std::string path = FixtureDir() + "/vanishing.dcx";
  fs::remove(path);  // made again by a child run of the test (Windows)
  fs::copy_file(FixtureDir() + "/three.dcx", path);
  std::string log;
  auto describe = [&] {
    log += ShownMenu() + " page " + std::to_string(CurrentPage) + " image " + std::to_string(HoldsImage()) +
           " timer " + std::to_string(HeadlessTimerPeriod(HeadlessTopWindow(), PLAYBACK_TIMER)) + "\n";
  };
  std::string report = RunViewerInChild(
      path,
      {[] { HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_START); }, [] { HeadlessWait(1000); },
       [&] { describe(); fs::remove(path); HeadlessWait(1000); },
       [&] { describe(); HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_PAUSE); }, [&] { describe(); }},
      [&] { return log + "boxes " + std::to_string(HeadlessModals().size()) + "\n"; });
  EXPECT_EQ(report,
            "GGGGGEGEEGEE page 1 image 1 timer 1000\n"
            "GGGGGEGEEGEE page 2 image 0 timer -1\n"
            "EGGGGGGGGGEE page 2 image 0 timer -1\n"
            "boxes 0\n");
}

}  // namespace
