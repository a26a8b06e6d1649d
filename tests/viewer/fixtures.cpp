#include "tests/viewer/fixtures.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "tests/common/test_os.h"
#include "toolkit/toolkit.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

namespace {

// An 8-bit image whose stripes and palette depend on `seed`, so that every page differs.
struct Page {
  std::vector<uint8_t> pixels;
  BitmapRecord bitmap{};
  Page(int width, int height, int seed) : pixels(static_cast<size_t>(width) * height) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = (x / 8 + y / 8 + seed) % 16;
    }
    bitmap.Width = width;
    bitmap.Height = height;
    bitmap.BitsPerPixel = 8;
    bitmap.Orientation = TK_ORIENT_NORMAL;
    bitmap.Flags = TK_BITMAP_HOLDS_IMAGE;
    bitmap.Stride = width;
    bitmap.Pixels = pixels.data();
    bitmap.PaletteSize = 256;
    for (uint32_t i = 0; i < 16; ++i) bitmap.Palette[i] = ((i * 16 + seed * 40) % 256) << 16 | (i * 9 + seed * 70) % 256 << 8 | (255 - i * 15);
  }
};

void Check(int32_t result, const std::string& what) {
  if (result != TK_SUCCESS) throw std::runtime_error(what + ": " + TkFailureText(result));
}

// Appends the page to the DCX (or TIFF) file at `bits` per pixel; the first page creates the file.
void AppendPage(const std::string& path, Page& page, int32_t bits, int32_t format = TK_FORMAT_PCX) {
  SaveOptionsRecord options{};
  DefaultSaveOptions(&options);
  options.Count = 2;
  Check(WriteImageFile(path.c_str(), &page.bitmap, format, bits, 2, TK_SAVE_DIRECT, nullptr, nullptr, &options), path);
}

// A movie of pages of these sizes, in this order.
void WriteMixedMovie(const std::string& path, const std::vector<std::pair<int, int>>& sizes) {
  int seed = 0;
  for (auto [width, height] : sizes) {
    Page page(width, height, ++seed);
    AppendPage(path, page, 8);
  }
}

void WriteMovie(const std::string& path, int pages, int width, int height) {
  WriteMixedMovie(path, std::vector<std::pair<int, int>>(static_cast<size_t>(pages), {width, height}));
}

// A 1-bit fax of `pages` A4 pages at 200 dots per inch: black strokes one to three
// pixels wide on white, as lines of text and rules are, different on each page.
void WriteFax(const std::string& path, int pages) {
  constexpr int WIDTH = 1728, HEIGHT = 2200;
  for (int k = 1; k <= pages; ++k) {
    Page page(WIDTH, HEIGHT, k);
    page.bitmap.BitsPerPixel = 1;
    page.bitmap.PaletteSize = 2;
    page.bitmap.Palette[0] = 0x000000;  // ink
    page.bitmap.Palette[1] = 0xFFFFFF;  // paper
    for (int y = 0; y < HEIGHT; ++y) {
      for (int x = 0; x < WIDTH; ++x) {
        bool line = y % 40 >= 10 && y % 40 < 26 && x > 100 && x < WIDTH - 100;      // a line of text
        bool glyph = line && ((x * 7 + y * k) % 23 < 2 || (y % 40 == 17 && x % 11 < 6));
        bool rule = y % 400 == 399 - k;                                           // a rule a pixel high
        page.pixels[static_cast<size_t>(y) * WIDTH + x] = glyph || rule ? 0 : 1;
      }
    }
    AppendPage(path, page, 1);
  }
}

// A TIFF of three 320 x 240 pages whose first IFD links to a next one past the
// end of the file, as in a file cut short: page 1 decodes, the page count fails.
void WriteCutTiff(const std::string& path) {
  for (int seed = 1; seed <= 3; ++seed) {
    Page page(320, 240, seed);
    AppendPage(path, page, 8, TK_FORMAT_TIFF);
  }
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  auto get = [&](std::streamoff at, int bytes) {  // the writer's files are little-endian
    unsigned char b[4] = {};
    file.seekg(at);
    file.read(reinterpret_cast<char*>(b), bytes);
    return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
  };
  const uint32_t ifd = get(4, 4), entries = get(ifd, 2);
  const uint32_t past = static_cast<uint32_t>(fs::file_size(path)) + 4096;
  const unsigned char next[4] = {static_cast<unsigned char>(past), static_cast<unsigned char>(past >> 8),
                                 static_cast<unsigned char>(past >> 16), static_cast<unsigned char>(past >> 24)};
  file.seekp(ifd + 2 + 12 * entries);
  file.write(reinterpret_cast<const char*>(next), 4);
}

// A GIF of two 1 x 1 frames, black then white, each shown for 0.2 s (the toolkit
// writes no GIF).
void WriteBlinkGif(const std::string& path) {
  const unsigned char header[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,  // 1 x 1, 2 colours
                                  0, 0, 0, 0xFF, 0xFF, 0xFF};
  std::ofstream gif(path, std::ios::binary);
  gif.write(reinterpret_cast<const char*>(header), sizeof header);
  for (unsigned char colour : {0, 1}) {
    const unsigned char frame[] = {0x21, 0xF9, 4, 0, 20, 0, 0, 0,       // delay 20 hundredths
                                   0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,    // the frame: 1 x 1 at 0, 0
                                   2, 2, static_cast<unsigned char>(0x44 | colour << 3), 1, 0};  // clear, colour, end
    gif.write(reinterpret_cast<const char*>(frame), sizeof frame);
  }
  gif.put(0x3B);
}

void WritePicture(const std::string& path, int width, int height, int format, int bits) {
  Page page(width, height, 5);
  Check(WriteImageFile(path.c_str(), &page.bitmap, format, bits, 27, TK_SAVE_DIRECT, nullptr, nullptr, nullptr), path);
}

// A JPEG whose APP1 Exif block, placed right after the start-of-image marker,
// carries IFD0 with the one tag Orientation (0x0112, SHORT) = value.
void WriteExifJpeg(const std::string& path, int value, int width = 640, int height = 480) {
  WritePicture(path, width, height, TK_FORMAT_JPEG, 24);
  std::ifstream in(path, std::ios::binary);
  std::vector<char> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const unsigned char app1[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,   // marker, length 34
                                'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,       // TIFF header, IFD0 at 8
                                0x00, 0x01,                                         // one entry
                                0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01,     // Orientation, SHORT, 1
                                0x00, static_cast<unsigned char>(value), 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00};                            // no next IFD
  jpeg.insert(jpeg.begin() + 2, std::begin(app1), std::end(app1));
  std::ofstream(path, std::ios::binary).write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
}

std::string MakeFixtures() {
  std::string dir = MakeScratchFolder("viewer-test-");
  dir.pop_back();  // the fixtures' paths are written "$DIR/name"
  WriteMovie(dir + "/one.dcx", 1, 320, 240);
  WriteMovie(dir + "/three.dcx", 3, 320, 240);
  WriteMovie(dir + "/ten.dcx", 10, 320, 240);
  fs::create_directory(dir + "/my movies");
  fs::copy_file(dir + "/three.dcx", dir + "/my movies/three.dcx");
  WritePicture(dir + "/page640.pcx", 640, 480, TK_FORMAT_PCX, 8);
  WritePicture(dir + "/narrow.pcx", 100, 300, TK_FORMAT_PCX, 8);
  WritePicture(dir + "/tiny.pcx", 100, 80, TK_FORMAT_PCX, 8);
  WritePicture(dir + "/dot.pcx", 3, 3, TK_FORMAT_PCX, 8);
  for (int value = 1; value <= 8; ++value) WriteExifJpeg(dir + "/exif" + std::to_string(value) + ".jpg", value);
  WriteCutTiff(dir + "/cut.tif");
  WriteBlinkGif(dir + "/blink.gif");
  std::ofstream(dir + "/notimage.txt") << "not an image\n";
  fs::create_directory(dir + "/out");
  fs::create_directory(dir + "/v1.2");
  return dir;
}

// A child run of the test program (on Windows, see RunInChild) works in its
// parent's folder.
constexpr const char* kParentFixtures = "VIEWER_TEST_FIXTURES";

struct FixtureFolder {
  const char* parents = std::getenv(kParentFixtures);
  std::string dir = parents ? parents : MakeFixtures();
  ~FixtureFolder() {
    if (!parents) fs::remove_all(dir);
  }
};

}  // namespace

const std::string& FixtureDir() {
  static FixtureFolder folder;
  return folder.dir;
}

// The fixtures that take a while to write, each written when a test first names it.
struct LargeFixture {
  const char* name;
  void (*write)(const std::string& path);
};
const LargeFixture LargeFixtures[] = {
    {"fax.dcx", [](const std::string& path) { WriteFax(path, 4); }},
    {"mixed.dcx", [](const std::string& path) { WriteMixedMovie(path, {{640, 480}, {1024, 768}, {100, 1}, {1, 1}, {2400, 900}}); }},
    {"photo6.jpg", [](const std::string& path) { WriteExifJpeg(path, 6, 2400, 1800); }},
};

std::string WithDir(std::string text) {
  for (const LargeFixture& large : LargeFixtures) {
    std::string path = FixtureDir() + "/" + large.name;
    if (text.find(std::string("$DIR/") + large.name) != std::string::npos && !fs::exists(path)) large.write(path);
  }
  for (size_t at = text.find("$DIR"); at != std::string::npos; at = text.find("$DIR", at)) {
    text.replace(at, 4, FixtureDir());
    at += FixtureDir().size();
  }
  return text;
}

Picture DecodePage(const std::string& path, int page) {
  BitmapRecord bitmap{};
  LoadOptionsRecord options{};
  DefaultLoadOptions(&options);
  options.PageNumber = page;
  Picture picture;
  if (LoadImagePage(path.c_str(), &bitmap, TK_BITS_AS_STORED, TK_ORDER_RGB, TK_LOAD_ALLOCATE | TK_LOAD_STORE, nullptr,
                    nullptr, &options) != TK_SUCCESS) {
    return picture;
  }
  picture.width = bitmap.Width;
  picture.height = bitmap.Height;
  for (int y = 0; y < bitmap.Height; ++y) {
    const uint8_t* row = bitmap.Pixels + static_cast<size_t>(y) * bitmap.Stride;
    for (int x = 0; x < bitmap.Width; ++x) {
      picture.pixels.push_back(bitmap.BitsPerPixel == 24
                                   ? uint32_t{row[3 * x]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x + 2]
                                   : bitmap.Palette[row[x]]);
    }
  }
  ReleaseImage(&bitmap);
  return picture;
}

std::string RunReplay(const std::vector<std::string>& arguments, const std::string& script) {
  static int runs = 0;
  std::string scriptPath = FixtureDir() + "/script-" + std::to_string(++runs) + ".txt";
  std::ofstream(scriptPath) << script;
  ProgramRun run = RunProgram(MOVIE_REPLAY, arguments, scriptPath);
  fs::remove(scriptPath);
  if (!run.how.empty()) return run.out + run.how + "\n";
  return run.status == 0 ? run.out : run.out + "status " + std::to_string(run.status) + "\n";
}

#ifdef _WIN32
// Windows has no fork, so the child is this test program run again for the
// current test alone: there the n-th RunInChild call of the test runs its body,
// writes the text to a file and ends the process, and the calls before it
// return at once.
namespace {

constexpr const char* kChildCall = "VIEWER_TEST_CHILD_CALL";
constexpr const char* kChildOutput = "VIEWER_TEST_CHILD_OUTPUT";

std::string CurrentTest() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : "";
}

// The number of this RunInChild call in the current test, from 1.
int CallInTest() {
  static std::string test;
  static int calls = 0;
  if (CurrentTest() != test) {
    test = CurrentTest();
    calls = 0;
  }
  return ++calls;
}

}  // namespace

std::string RunInChild(const std::function<std::string()>& body) {
  const int call = CallInTest();
  if (const char* wanted = std::getenv(kChildCall)) {
    if (call != std::atoi(wanted)) return "";
    std::ofstream(std::getenv(kChildOutput), std::ios::binary) << body();
    std::fflush(nullptr);
    _exit(0);
  }
  static int children = 0;
  const std::string output = FixtureDir() + "/child-" + std::to_string(++children) + ".txt";
  _putenv_s(kChildCall, std::to_string(call).c_str());
  _putenv_s(kChildOutput, output.c_str());
  _putenv_s(kParentFixtures, FixtureDir().c_str());
  ProgramRun run = RunProgram(_pgmptr, {"--gtest_filter=" + CurrentTest()});
  for (const char* name : {kChildCall, kChildOutput, kParentFixtures}) _putenv_s(name, "");
  std::ifstream in(output, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  fs::remove(output);
  if (!run.how.empty()) return text + run.how + "\n";
  return run.status == 0 ? text : text + "status " + std::to_string(run.status) + "\n";
}
#else
// Reads a child's output to its end and waits for it; appends how it ended when
// that was not a plain exit with status 0.
static std::string CollectChild(pid_t child, int output) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(output, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(output);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) text += "killed by signal " + std::to_string(WTERMSIG(status)) + "\n";
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) text += "status " + std::to_string(WEXITSTATUS(status)) + "\n";
  return text;
}

std::string RunInChild(const std::function<std::string()>& body) {
  FixtureDir();  // made once, by the parent
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "no pipe\n";
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    std::string text = body();
    for (size_t done = 0; done < text.size();) {
      ssize_t n = write(pipeEnds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(pipeEnds[1]);
  return CollectChild(child, pipeEnds[0]);
}
#endif

std::string RunViewerInChild(const std::string& argument, std::vector<std::function<void()>> actions,
                             const std::function<std::string()>& report) {
  return RunInChild([&] {
    HINSTANCE instance = PlatformStartup(nullptr, nullptr, &MovieResources);
    size_t next = 0;
    auto nextAction = [&] {
      if (next == actions.size()) return false;
      actions[next++]();
      return true;
    };
    HeadlessSetInputSource([](void* context) { return (*static_cast<decltype(nextAction)*>(context))(); },
                           &nextAction);
    std::string line = argument;
    WinMain(instance, nullptr, line.data(), SW_SHOWDEFAULT);
    return report();
  });
}

std::string ShownMenu() {
  std::string menu;
  for (UINT id = IDM_OPEN; id <= IDM_EXIT; id += 100) {
    menu += HeadlessShownMenuItemState(HeadlessTopWindow(), id) == static_cast<int>(MF_ENABLED) ? 'E' : 'G';
  }
  return menu;
}
