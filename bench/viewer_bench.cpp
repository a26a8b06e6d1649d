// viewer_bench: the real cost of the playback timer. Plays a 100-page 640 x 480
// 8-bit DCX movie at a period of 1 ms on the headless backend, where every
// virtual millisecond is one tick, and prints how many pages the viewer shows per
// second of wall-clock time: each tick releases the page, decodes the next one from
// the file, makes its palette and paints it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "toolkit/toolkit.h"
#include "viewer/viewer.h"

namespace {

constexpr int PAGES = 100, WIDTH = 640, HEIGHT = 480;
constexpr uint32_t PLAYED = 1000;  // pages played, ten times round the movie

bool WriteMovie(const std::string& path) {
  std::vector<uint8_t> pixels(static_cast<size_t>(WIDTH) * HEIGHT);
  for (int k = 0; k < PAGES; ++k) {
    for (int y = 0; y < HEIGHT; ++y) {
      for (int x = 0; x < WIDTH; ++x) pixels[static_cast<size_t>(y) * WIDTH + x] = static_cast<uint8_t>((x + k * 3) ^ (y / 2));
    }
    BitmapRecord page{};
    page.Width = WIDTH;
    page.Height = HEIGHT;
    page.BitsPerPixel = 8;
    page.Orientation = TK_ORIENT_NORMAL;
    page.Flags = TK_BITMAP_HOLDS_IMAGE;
    page.Stride = WIDTH;
    page.Pixels = pixels.data();
    page.PaletteSize = 256;
    for (uint32_t i = 0; i < 256; ++i) page.Palette[i] = (i << 16) | (((i + k) & 0xFF) << 8) | (255 - i);
    SaveOptionsRecord options{};
    DefaultSaveOptions(&options);
    options.Count = 2;  // append
    if (WriteImageFile(path.c_str(), &page, TK_FORMAT_PCX, 8, 2, TK_SAVE_DIRECT, nullptr, nullptr, &options) != 1) {
      return false;
    }
  }
  return true;
}

struct Run {
  std::chrono::steady_clock::time_point start, end;
  size_t paintsBefore = 0, paintsAfter = 0;
  int step = 0;
};

// The user: Start, ten times Faster (down to 1 ms), then wait while PLAYED ticks pass.
bool NextAction(void* context) {
  Run& run = *static_cast<Run*>(context);
  HWND window = HeadlessTopWindow();
  int step = run.step++;
  if (step == 0) return HeadlessChooseMenuItem(window, IDM_START);
  if (step <= 10) return HeadlessChooseMenuItem(window, IDM_FASTER);
  if (step == 11) {
    run.paintsBefore = HeadlessPaints().size();
    run.start = std::chrono::steady_clock::now();
    HeadlessWait(PLAYED);
    return true;
  }
  if (step == 12) {
    run.end = std::chrono::steady_clock::now();
    run.paintsAfter = HeadlessPaints().size();
  }
  return false;
}

}  // namespace

int main() {
  char folder[] = "/tmp/viewer-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  std::string path = std::string(folder) + "/movie.dcx";
  if (!WriteMovie(path)) {
    std::fprintf(stderr, "viewer_bench: cannot write %s\n", path.c_str());
    return 1;
  }

  HINSTANCE instance = PlatformStartup(nullptr, nullptr, &MovieResources);
  Run run;
  HeadlessSetInputSource(NextAction, &run);
  WinMain(instance, nullptr, path.data(), SW_SHOWDEFAULT);
  std::filesystem::remove_all(folder);

  double seconds = std::chrono::duration<double>(run.end - run.start).count();
  size_t shown = run.paintsAfter - run.paintsBefore;
  if (TimerPeriod != 1 || shown != PLAYED || seconds <= 0) {
    std::fprintf(stderr, "viewer_bench: played %zu pages at period %d, expected %u at 1\n", shown, TimerPeriod, PLAYED);
    return 1;
  }
  std::printf("viewer_bench: %u pages of a %d-page %d x %d 8-bit DCX at period 1 ms\n", PLAYED, PAGES, WIDTH, HEIGHT);
  std::printf("  %.0f pages shown per second (%.3f ms per page: release, decode, palette, paint)\n", shown / seconds,
              1000 * seconds / shown);
  return 0;
}
