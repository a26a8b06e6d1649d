// What the window shows: the page at the top-left of the client area, turned by
// its orientation, repainted without erasing during playback with one palette at
// a time; and how playback stops when a page cannot be loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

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
  struct Case { std::string argument, look; };
  const Case cases[] = {{"", "HALVEX Movie Viewer 3.20|Movie|IDC_ARROW"},
                        {FixtureDir() + "/three.dcx", "three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20|Movie|IDC_ARROW"}};
  for (const Case& c : cases) {
    std::string report = RunViewerInChild(c.argument, {}, [] {
      return std::string(HeadlessWindowTitle(HeadlessTopWindow())) + "|" + HeadlessWindowIcon(HeadlessTopWindow()) +
             "|" + HeadlessCursorName();
    });
    EXPECT_EQ(report, c.look) << c.argument;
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

// A page that cannot be loaded while playing: the box says which and why, and
// playback stops. When the movie's file has vanished nothing is left to show:
// no movie, Open and Exit offered. A page of its own that is damaged leaves the
// movie with the page shown before, paused, so Continue (or Step) goes on past it.
TEST(Display, PageThatFailsToLoadStopsPlaybackWithItsReasonAndNeverADeadEnd) {
  const std::string vanishing = FixtureDir() + "/vanishing.dcx", damaged = FixtureDir() + "/damaged.dcx";
  for (const std::string& path : {vanishing, damaged}) {
    fs::remove(path);  // made again by a child run of the test (Windows)
    fs::copy_file(FixtureDir() + "/three.dcx", path);
  }
  {
    // Page 2's PCX header loses its signature: the DCX table's second offset, at byte 8.
    std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char offset[4];
    file.seekg(8);
    file.read(reinterpret_cast<char*>(offset), 4);
    file.seekp(offset[0] | offset[1] << 8 | offset[2] << 16 | offset[3] << 24);
    file.put('X');
  }
  struct Case { std::string path; std::function<void()> spoil; std::string outcome; };
  const Case cases[] = {
      {vanishing, [&] { fs::remove(vanishing); },
       "box ERROR -2 showing page 2 of the file " + vanishing + ". \n cannot open or read the file\n"
       "EGGGGGGGGGGE page 0 image 0 timer -1 title HALVEX Movie Viewer 3.20\n"},
      {damaged, [] {},
       "box ERROR -4 showing page 2 of the file " + damaged + ". \n not a DCX, PCX, TIFF, PNG, GIF, BMP or JPEG file\n"
       "EEGEEGEGGGEE page 2 image 1 timer -1 title damaged.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string report = RunViewerInChild(
        c.path,
        {[] { HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_START); }, [] { HeadlessWait(1000); },
         [&] { c.spoil(); HeadlessWait(1000); }},
        [] {
          std::string text;
          for (const HeadlessModal& modal : HeadlessModals()) text += "box " + modal.text + "\n";
          return text + ShownMenu() + " page " + std::to_string(CurrentPage) + " image " + std::to_string(HoldsImage()) +
                 " timer " + std::to_string(HeadlessTimerPeriod(HeadlessTopWindow(), PLAYBACK_TIMER)) + " title " +
                 HeadlessWindowTitle(HeadlessTopWindow()) + "\n";
        });
    EXPECT_EQ(report, c.outcome);
  }
}

}  // namespace

namespace {

// Playing ten pages at 1 ms a page for two seconds: the title changes at most ten
// times a second and keeps up (nineteen changes at least); paused, it names the
// page on screen at once.
TEST(Display, TitleFollowsFastPlayingAtTenChangesASecondAndIsRightWhenItStops) {
  std::string path = FixtureDir() + "/ten.dcx";
  std::vector<std::pair<uint64_t, std::string>> changes;  // when, and the title
  std::vector<std::function<void()>> actions = {[] {
    HWND window = HeadlessTopWindow();
    HeadlessChooseMenuItem(window, IDM_START);
    for (int i = 0; i < 10; ++i) HeadlessPressKey(window, VK_OEM_PLUS, 0);  // Faster, down to 1 ms
  }};
  for (int ms = 0; ms < 2000; ++ms) {
    actions.push_back([&] {
      std::string title = HeadlessWindowTitle(HeadlessTopWindow());
      if (changes.empty() || changes.back().second != title) changes.push_back({HeadlessNow(), title});
      HeadlessWait(1);
    });
  }
  actions.push_back([] { HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_PAUSE); });
  std::string report = RunViewerInChild(path, actions, [&] {
    std::string text;
    for (size_t i = 1; i < changes.size(); ++i) {
      if (changes[i].first - changes[i - 1].first < 100) text += "too soon at " + std::to_string(changes[i].first) + "\n";
    }
    if (changes.size() < 20) text += "only " + std::to_string(changes.size()) + " titles\n";
    std::string paused = "ten.dcx - page " + std::to_string(ShownPage) + " of 10 - HALVEX Movie Viewer 3.20";
    if (HeadlessWindowTitle(HeadlessTopWindow()) != paused) text += "paused: " + std::string(HeadlessWindowTitle(HeadlessTopWindow())) + "\n";
    return text + "ok";
  });
  EXPECT_EQ(report, "ok");
}

}  // namespace

namespace {

// A drag whose button was let go where the window did not hear of it (over a
// dialog that a key opened during the drag, which took the mouse): the pointer
// moved afterwards with no button held moves the page no more.
TEST(Drag, EndsAtAMoveWithoutTheButton) {
  std::string report = RunViewerInChild(
      WithDir("$DIR/fax.dcx"),
      {[] {
        HWND window = HeadlessTopWindow();
        SendMessageA(window, WM_COMMAND, IDM_ZOOM_ACTUAL, 0);
        SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(400, 500));
        SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(390, 490));  // dragged by 10, 10
        SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));           // the button let go elsewhere
        SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(50, 50));
      }},
      [] { return "scroll " + std::to_string(ScrollX) + "," + std::to_string(ScrollY); });
  EXPECT_EQ(report, "scroll 469,594");  // 1:1 opens at 459, 584 (the scenarios of scenario_test.cpp)
}

}  // namespace
