// Start-up to first paint of the desktop movie program: the time from starting the
// process to the first moment the X server holds page 1 of the movie at the
// top-left of the program's client area, seen by polling the screen every
// millisecond. The first run is cold; the figures of the warm runs after it are
// what a user sees on a machine that has started the program before.
//   viewer_startup_bench MOVIE_PROGRAM MOVIE_FILE [RUNS]   (needs an X display:
//   xvfb-run -a build/bench/viewer_startup_bench build/viewer/movie examples/movie.dcx)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "toolkit/kernel/image.h"
#include "toolkit/toolkit.h"

namespace {

using Clock = std::chrono::steady_clock;

// Page 1's top row, 0x00RRGGBB.
std::vector<uint32_t> FirstRow(const char* movie) {
  BitmapRecord bitmap{};
  LoadOptionsRecord options{};
  DefaultLoadOptions(&options);
  options.PageNumber = 1;
  if (LoadImagePage(movie, &bitmap, TK_BITS_AS_STORED, TK_ORDER_RGB, TK_LOAD_ALLOCATE | TK_LOAD_STORE, nullptr, nullptr,
                    &options) != 1) {
    return {};
  }
  std::vector<uint32_t> row(bitmap.Width);
  for (int32_t x = 0; x < bitmap.Width; ++x) row[x] = PixelColour(bitmap, x, 0);
  ReleaseImage(&bitmap);
  return row;
}

// Whether some row of the screen's top-left holds `row` at x = 0: the program's
// window opens at (0, 0), its client area below the menu bar.
bool PageShown(Display* display, const std::vector<uint32_t>& row, int height) {
  Window root = DefaultRootWindow(display);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(row.size()), height, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool shown = false;
  for (int y = 0; y < height && !shown; ++y) {
    shown = true;
    for (size_t x = 0; x < row.size() && shown; ++x) shown = (XGetPixel(image, static_cast<int>(x), y) & 0xFFFFFF) == row[x];
  }
  XDestroyImage(image);
  return shown;
}

// Blanks the screen's top-left, so that a page left by the previous run cannot count.
void ClearScreen(Display* display) {
  Window root = DefaultRootWindow(display);
  XSetWindowBackground(display, root, BlackPixel(display, DefaultScreen(display)));
  XClearWindow(display, root);
  XSync(display, False);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: viewer_startup_bench MOVIE_PROGRAM MOVIE_FILE [RUNS]\n");
    return 1;
  }
  const int runs = argc > 3 ? std::max(2, std::atoi(argv[3])) : 11;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "viewer_startup_bench: no X display (run it under xvfb-run -a)\n");
    return 1;
  }
  std::vector<uint32_t> row = FirstRow(argv[2]);
  if (row.empty()) {
    std::fprintf(stderr, "viewer_startup_bench: cannot load page 1 of %s\n", argv[2]);
    return 1;
  }
  const int searchHeight = std::min(DisplayHeight(display, DefaultScreen(display)), 600);

  std::vector<double> warm;
  for (int run = 0; run < runs; ++run) {
    ClearScreen(display);
    Clock::time_point start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
      execl(argv[1], argv[1], argv[2], static_cast<char*>(nullptr));
      _exit(127);
    }
    double ms = -1;
    while (ms < 0) {
      if (PageShown(display, row, searchHeight)) {
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      } else if (waitpid(child, nullptr, WNOHANG) == child || Clock::now() - start > std::chrono::seconds(10)) {
        std::fprintf(stderr, "viewer_startup_bench: page 1 never appeared\n");
        return 1;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (run == 0) {
      std::printf("cold start to first paint: %.1f ms\n", ms);
    } else {
      warm.push_back(ms);
    }
  }
  std::sort(warm.begin(), warm.end());
  std::printf("warm start to first paint over %zu runs: min %.1f ms, median %.1f ms, max %.1f ms\n", warm.size(),
              warm.front(), warm[warm.size() / 2], warm.back());
  XCloseDisplay(display);
  return 0;
}
