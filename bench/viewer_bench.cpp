// viewer_bench: the real cost of the playback timer and of panning. Plays two
// movies at a period of 1 ms on the headless backend, where every virtual
// millisecond is one tick, and prints how many pages the viewer shows per second
// of wall-clock time (each tick releases the page, decodes the next one from the
// file, makes its palette and paints it) next to the floor measured in the same
// run: the toolkit decoding the same pages and nothing else.
//   a 100-page 640 x 480 8-bit DCX, drawn 1:1
//   a 4-page 1728 x 2200 1-bit fax, scaled down to 810 x 1032 for the 1920 x 1080
//   screen by area averaging
// Then it drags a fax page shown 1:1 in a window as large as the screen, one
// move of the pointer a frame, and prints the time a frame takes (the scroll and
// the client area drawn anew) next to its floor: copying the client area's pixels.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "toolkit/toolkit.h"
#include "viewer/viewer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Movie {
  const char* name;
  int pages, width, height, bits;
  uint32_t played;  // pages played
};
constexpr Movie Movies[] = {{"frames.dcx", 100, 640, 480, 8, 1000}, {"fax.dcx", 4, 1728, 2200, 1, 100}};

// Page k: stripes for the 8-bit movie, lines of strokes on white for the fax.
bool WriteMovie(const std::string& path, const Movie& movie) {
  std::vector<uint8_t> pixels(static_cast<size_t>(movie.width) * movie.height);
  for (int k = 0; k < movie.pages; ++k) {
    for (int y = 0; y < movie.height; ++y) {
      for (int x = 0; x < movie.width; ++x) {
        uint8_t stripes = static_cast<uint8_t>((x + k * 3) ^ (y / 2));
        uint8_t ink = y % 40 < 16 && (x * 7 + y * (k + 1)) % 23 < 3 ? 0 : 1;
        pixels[static_cast<size_t>(y) * movie.width + x] = movie.bits == 8 ? stripes : ink;
      }
    }
    BitmapRecord page{};
    page.Width = movie.width;
    page.Height = movie.height;
    page.BitsPerPixel = movie.bits;
    page.Orientation = TK_ORIENT_NORMAL;
    page.Flags = TK_BITMAP_HOLDS_IMAGE;
    page.Stride = movie.width;
    page.Pixels = pixels.data();
    page.PaletteSize = 1 << movie.bits;
    for (uint32_t i = 0; i < 256; ++i) page.Palette[i] = (i << 16) | (((i + k) & 0xFF) << 8) | (255 - i);
    if (movie.bits == 1) page.Palette[1] = 0xFFFFFF;
    SaveOptionsRecord options{};
    DefaultSaveOptions(&options);
    options.Count = 2;  // append
    if (WriteImageFile(path.c_str(), &page, TK_FORMAT_PCX, movie.bits, 2, TK_SAVE_DIRECT, nullptr, nullptr,
                       &options) != 1) {
      return false;
    }
  }
  return true;
}

// Seconds the toolkit takes to decode `count` pages of the movie in turn.
double DecodeSeconds(const std::string& path, const Movie& movie, uint32_t count) {
  BitmapRecord bitmap{};
  LoadOptionsRecord options{};
  DefaultLoadOptions(&options);
  Clock::time_point start = Clock::now();
  for (uint32_t i = 0; i < count; ++i) {
    options.PageNumber = static_cast<int32_t>(i % movie.pages) + 1;
    LoadImagePage(path.c_str(), &bitmap, TK_BITS_AS_STORED, TK_ORDER_RGB, TK_LOAD_ALLOCATE | TK_LOAD_STORE, nullptr,
                  nullptr, &options);
    ReleaseImage(&bitmap);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Play {
  Clock::time_point start, end;
  size_t paints = 0;
};

constexpr int PAN_FRAMES = 400;
struct Pan {
  Clock::time_point start, end;
  size_t paints = 0;
  int width = 0, height = 0;  // the client area
};

// The user's actions, one each time the viewer is idle.
std::vector<std::function<void()>> Actions;
size_t NextActionIndex = 0;
bool NextAction(void*) {
  if (NextActionIndex == Actions.size()) return false;
  Actions[NextActionIndex++]();
  return true;
}

// For each movie the user opens it, chooses Start, then Faster ten times (down to
// 1 ms), lets the first tick show page 1, then waits while the pages play.
void PlanActions(const std::string (&paths)[2], Play (&plays)[2]) {
  for (int m = 0; m < 2; ++m) {
    Actions.push_back([&, m] {
      HeadlessAnswerOpenDialog(paths[m]);
      HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_OPEN);
    });
    Actions.push_back([] {
      HWND window = HeadlessTopWindow();
      SendMessageA(window, WM_COMMAND, IDM_START, 0);
      for (int i = 0; i < 10; ++i) SendMessageA(window, WM_COMMAND, IDM_FASTER, 0);
      HeadlessWait(1);
    });
    Actions.push_back([&, m] {
      plays[m].paints = HeadlessPaints().size();
      plays[m].start = Clock::now();
      HeadlessWait(Movies[m].played);
    });
    Actions.push_back([&, m] {
      plays[m].end = Clock::now();
      plays[m].paints = HeadlessPaints().size() - plays[m].paints;
      HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_PAUSE);
    });
  }
}

// The fax again, its first page at 1:1 in a window of the screen's size, dragged
// a few pixels at a time to and fro (every move scrolls: the page is larger than
// the client area each way).
void PlanPanning(const std::string& fax, Pan& pan) {
  Actions.push_back([&] {
    HeadlessAnswerOpenDialog(fax);
    HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_OPEN);
  });
  Actions.push_back([] { HeadlessSizeWindow(HeadlessTopWindow(), HEADLESS_SCREEN_WIDTH, HEADLESS_SCREEN_HEIGHT); });
  Actions.push_back([] { HeadlessPressKey(HeadlessTopWindow(), '1', FCONTROL); });
  Actions.push_back([] {
    HeadlessMovePointer(HeadlessTopWindow(), 600, 500);
    HeadlessPressButton(HeadlessTopWindow(), true);
  });
  for (int i = 0; i < PAN_FRAMES; ++i) {
    Actions.push_back([&, i] {
      if (i == 0) {
        pan.paints = HeadlessPaints().size();
        pan.start = Clock::now();
      }
      const int step = i % 98 < 49 ? i % 98 + 1 : 97 - i % 98;  // 1 to 49, then back to 0, and again
      HeadlessMovePointer(HeadlessTopWindow(), 600 - 4 * step, 500 - 3 * step);
    });
  }
  Actions.push_back([&] {
    pan.end = Clock::now();
    pan.paints = HeadlessPaints().size() - pan.paints;
    RECT client;
    GetClientRect(HeadlessTopWindow(), &client);
    pan.width = client.right;
    pan.height = client.bottom;
    HeadlessPressButton(HeadlessTopWindow(), false);
  });
}

// Seconds that copying a client area's pixels `count` times takes.
double CopySeconds(int width, int height, int count) {
  std::vector<uint32_t> from(static_cast<size_t>(width) * height, 0xFFFFFF), to(from.size());
  uint64_t read = 0;  // a pixel of every copy, so that no copy can be left out
  Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    from[static_cast<size_t>(i) * 7919 % from.size()] = static_cast<uint32_t>(i);
    std::copy(from.begin(), from.end(), to.begin());
    read += to[static_cast<size_t>(i) * 7919 % to.size()];
  }
  volatile uint64_t kept = read;
  (void)kept;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  char folder[] = "/tmp/viewer-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  std::string paths[2];
  Play plays[2];
  for (int m = 0; m < 2; ++m) {
    paths[m] = std::string(folder) + "/" + Movies[m].name;
    if (!WriteMovie(paths[m], Movies[m])) {
      std::fprintf(stderr, "viewer_bench: cannot write %s\n", paths[m].c_str());
      return 1;
    }
  }

  HINSTANCE instance = PlatformStartup(nullptr, nullptr, &MovieResources);
  PlanActions(paths, plays);
  Pan pan;
  PlanPanning(paths[1], pan);
  HeadlessSetInputSource(NextAction, nullptr);
  static char noArgument[] = "";
  WinMain(instance, nullptr, noArgument, SW_SHOWDEFAULT);

  int status = 0;
  std::fflush(stdout);
  for (int m = 0; m < 2; ++m) {
    const Movie& movie = Movies[m];
    double seconds = std::chrono::duration<double>(plays[m].end - plays[m].start).count();
    double floor = DecodeSeconds(paths[m], movie, movie.played);
    if (plays[m].paints != movie.played || seconds <= 0) {
      std::fprintf(stderr, "viewer_bench: %s: %zu pages shown, expected %u\n", movie.name, plays[m].paints,
                   movie.played);
      status = 1;
      continue;
    }
    std::printf("viewer_bench: %u pages of a %d-page %d x %d %d-bit DCX at period 1 ms\n", movie.played, movie.pages,
                movie.width, movie.height, movie.bits);
    std::printf("  %.0f pages shown per second (%.3f ms a page); the decoding alone %.3f ms a page: %.2fx\n",
                movie.played / seconds, 1000 * seconds / movie.played, 1000 * floor / movie.played, seconds / floor);
  }
  double seconds = std::chrono::duration<double>(pan.end - pan.start).count();
  if (pan.paints != PAN_FRAMES || seconds <= 0) {
    std::fprintf(stderr, "viewer_bench: panning: %zu frames drawn, expected %d\n", pan.paints, PAN_FRAMES);
    status = 1;
  } else {
    double floor = CopySeconds(pan.width, pan.height, PAN_FRAMES);
    std::printf("viewer_bench: %d frames of a 1728 x 2200 fax page dragged at 1:1 in a client area of %d x %d\n",
                PAN_FRAMES, pan.width, pan.height);
    std::printf("  %.3f ms a frame; copying the client area's pixels %.3f ms: %.2fx\n", 1000 * seconds / PAN_FRAMES,
                1000 * floor / PAN_FRAMES, seconds / floor);
  }
  std::filesystem::remove_all(folder);
  return status;
}
