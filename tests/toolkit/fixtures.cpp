/*
 * Builds the inputs that toolkit tests feed in and the expected results they compare against.
 * Files live under one scratch folder, with names that TempPath derives from the running test. The
 * outside decoders run through the shell, leave a PPM in or beside those files, and ReadPpm turns
 * it into the same 0x00RRGGBB words that Colours takes from a toolkit bitmap, so the two compare
 * directly. The palettes and the reduction are computed here without calling the toolkit's own
 * reduction. A bitmap from MakeImage or a load is released by the caller with ReleaseImage.
 */
#include "fixtures.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/common/test_os.h"

namespace {

// One folder per test process, removed when the process's tests end, so runs
// of the suite in several build trees at once never share a file.
class TempFolder : public ::testing::Environment {
 public:
  static const std::string& Path() {
    // Created on the first call and then kept, so every caller gets the same folder. TempPath
    // appends the file name directly, so this string has to end with its own separator.
    static std::string path = MakeScratchFolder("toolkit_tests_");
    return path;
  }
  void TearDown() override { std::filesystem::remove_all(Path()); }
};
// Registration during static initialisation comes before the tests run, and googletest takes
// ownership of the object, so nothing here deletes it.
const auto* const kTempFolder = ::testing::AddGlobalTestEnvironment(new TempFolder);

}  // namespace

std::string TempPath(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // No test is current outside a test body, for example during static initialisation; such callers
  // share the prefix "global".
  std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "global";
  // Parameterised tests have slashes in their names, which would otherwise name folders that do
  // not exist: "Sizes/Pcx.Reads/0" becomes "Sizes_Pcx.Reads_0".
  for (char& c : test)
    if (c == '/') c = '_';
  return TempFolder::Path() + test + "_" + name;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, not an error, because the iterator is at
  // its end from the start.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

BitmapRecord MakeImage(int32_t width, int32_t height, int32_t bits, int colours) {
  BitmapRecord image{};
  EXPECT_EQ(AllocateImage(&image, width, height, bits), TK_SUCCESS);
  if (bits != 24) {
    int n = colours ? colours : 1 << bits;
    // Both 37 and 91 are odd, so the red and green values do not repeat within 256 entries. Entry
    // 1 is 37, 91, 242, or 0x255BF2.
    for (int i = 0; i < n; ++i) image.Palette[i] = (uint32_t(i * 37 % 256) << 16) | (uint32_t(i * 91 % 256) << 8) | uint32_t(255 - i * 13 % 256);
    // Indices take one byte per pixel at every indexed depth. Each row starts three further on in
    // the cycle: with 30 colours, row 1 begins 3, 4, 5.
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) image.Pixels[y * image.Stride + x] = static_cast<uint8_t>((x + 3 * y) % n);
    return image;
  }
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = image.Pixels + y * image.Stride + 3 * x;
      // The ramp reaches 255 in the last column; at width 7, x = 3 gives 127. The max keeps a
      // picture one pixel wide from dividing by zero.
      p[0] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
      p[1] = static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
      p[2] = static_cast<uint8_t>((x * 7 + y * 13) % 256);
    }
  return image;
}

std::vector<uint32_t> Colours(const BitmapRecord& bitmap) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < bitmap.Height; ++y)
    for (int32_t x = 0; x < bitmap.Width; ++x) out.push_back(PixelColour(bitmap, x, y));
  return out;
}

int32_t Load(const std::string& path, BitmapRecord* bitmap, int32_t page) {
  LoadOptionsRecord options{};
  DefaultLoadOptions(&options);
  // Set after the defaults are filled in, so that they cannot overwrite it.
  options.PageNumber = page;
  return LoadImagePage(path.c_str(), bitmap, TK_BITS_AS_STORED, TK_ORDER_RGB, TK_LOAD_ALLOCATE | TK_LOAD_STORE,
                       nullptr, nullptr, &options);
}

int32_t LoadBytes(const Bytes& bytes, BitmapRecord* bitmap, int32_t page) {
  std::string path = TempPath("input.bin");
  WriteBytes(path, bytes);
  return Load(path, bitmap, page);
}

std::optional<PeerImage> ReadPpm(const std::string& path) {
  Bytes bytes = ReadBytes(path);
  int width = 0, height = 0, maxval = 0, used = 0;
  // The copy gives sscanf the terminating zero that the raw bytes lack, and 64 bytes are enough
  // for the short header expected here.
  std::string text(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
  // The %n is not counted in the result, so a full match is 3.
  if (std::sscanf(text.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &used) != 3 || maxval != 255) return {};
  // Exactly one whitespace byte separates the header from the pixels. For "P6\n7 3\n255\n" used is
  // 10 and the pixels start at 11.
  size_t start = static_cast<size_t>(used) + 1;
  if (bytes.size() < start + size_t(width) * height * 3) return {};
  PeerImage image{width, height, {}};
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    const uint8_t* p = bytes.data() + start + 3 * i;
    image.colours.push_back((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
  }
  return image;
}

#ifdef _WIN32
// The peer decoders are Linux programs: none is found from Windows.
CommandResult RunCommand(const std::string&) { return {-1, "", "no POSIX shell on Windows"}; }
#else
int RunInChild(const std::function<int()>& work) {
  pid_t child = fork();
  // _exit ends the child without running exit handlers or returning into googletest, so it cannot
  // remove the parent's temporary folder. Only the low 8 bits of the result survive, so work
  // should return 0 to 255.
  if (child == 0) _exit(work());
  int raw = 0;
  waitpid(child, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

CommandResult RunCommand(const std::string& command) {
  std::string outPath = TempPath("cmd.out"), errPath = TempPath("cmd.err");
  // The redirections bind to the last command of a pipeline, so only that one's output is
  // captured.
  int raw = std::system((command + " >'" + outPath + "' 2>'" + errPath + "'").c_str());
  Bytes out = ReadBytes(outPath), err = ReadBytes(errPath);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(out.begin(), out.end()), std::string(err.begin(), err.end())};
}
#endif

// Debian's Pillow belongs to /usr/bin/python3; a python3 found first on PATH may lack it.
std::optional<std::vector<PeerImage>> PillowDecodeAll(const std::vector<std::string>& paths, std::string* why) {
  if (RunCommand("/usr/bin/python3 -c 'import PIL'").status != 0) {
    *why = "Pillow for /usr/bin/python3 is not installed (Debian package python3-pil)";
    return {};
  }
  // The \n escapes become real newlines inside the quoted script; Python does not accept a for
  // statement after a semicolon.
  std::string command =
      "/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nfor p in sys.argv[1:]: "
      "Image.open(p).convert(\"RGB\").save(p + \".pillow.ppm\", \"PPM\")'";
  // The quotes keep spaces intact, but a path must not itself contain a single quote.
  for (const std::string& path : paths) command += " '" + path + "'";
  CommandResult r = RunCommand(command);
  if (r.status != 0) {
    *why = "";
    // An empty why with no result means the reader is installed but failed, which is already
    // recorded as a test failure.
    ADD_FAILURE() << "Pillow cannot read the files: " << r.err;
    return {};
  }
  std::vector<PeerImage> images;
  // An unreadable PPM becomes a 0 x 0 image, so that images[i] still belongs to paths[i].
  for (const std::string& path : paths) images.push_back(ReadPpm(path + ".pillow.ppm").value_or(PeerImage{}));
  return images;
}

std::optional<PeerImage> ImageMagickDecode(const std::string& path, int page, std::string* why) {
  if (RunCommand("convert -list format | grep -q PCX").status != 0) {
    *why = "ImageMagick is not installed (Debian package imagemagick)";
    return {};
  }
  std::string ppm = TempPath("magick.ppm");
  // ImageMagick counts pages from 0, so page 2 is "[1]". The depth of 8 gives the maximum value
  // 255 that ReadPpm insists on.
  CommandResult r = RunCommand("convert '" + path + "[" + std::to_string(page - 1) + "]' -depth 8 'ppm:" + ppm + "'");
  if (r.status != 0) {
    *why = "";
    ADD_FAILURE() << "ImageMagick cannot read " << path << ": " << r.err;
    return {};
  }
  return ReadPpm(ppm);
}

// The standard palettes written out from their definitions.
// EGA: index bit 1 is blue, 2 green, 4 red, each 0xAA, and bit 8 adds 0x55 to
// every channel; colour 6 is brown, its green 0x55 instead of 0xAA.
std::vector<uint32_t> EgaColours() {
  std::vector<uint32_t> colours;
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t bright = (i & 8) ? 0x55 : 0;
    uint32_t r = ((i & 4) ? 0xAA : 0) + bright, g = ((i & 2) ? 0xAA : 0) + bright, b = ((i & 1) ? 0xAA : 0) + bright;
    // Index 6 therefore gives 0xAA5500, while index 12, bright red, gives 0xFF5555.
    if (i == 6) g = 0x55;
    colours.push_back(r << 16 | g << 8 | b);
  }
  return colours;
}
// 8 bits: the cube of the six levels 0, 51, ..., 255 (index 36 red + 6 green + blue),
// then the 40 greys evenly between black and white, round(255 i / 41) for i = 1 to 40.
std::vector<uint32_t> CubeAndGreys() {
  std::vector<uint32_t> colours;
  // Index 100 is 2 * 36 + 4 * 6 + 4, which gives 0x66CCCC.
  for (uint32_t i = 0; i < 216; ++i) colours.push_back((i / 36 * 51) << 16 | (i / 6 % 6 * 51) << 8 | (i % 6 * 51));
  // The greys run from 0x060606 to 0xF9F9F9; the multiplication copies one byte into all three
  // channels.
  for (int i = 1; i <= 40; ++i) colours.push_back(uint32_t(std::lround(255.0 * i / 41)) * 0x010101u);
  return colours;
}

// Floyd-Steinberg as written down: each pixel takes the nearest palette entry
// to its colour plus the error carried to it (in sixteenths, cut toward zero,
// clamped to 0-255); the error of that clamped colour goes 7/16 to the right,
// 3/16 down left, 5/16 down and 1/16 down right. Without dithering nothing is
// carried. Indices, row-major.
std::vector<int> ReferenceReduction(const BitmapRecord& image, const std::vector<uint32_t>& palette, bool dither) {
  const int w = image.Width, h = image.Height;
  // A spare column on each side and a spare row below take the error pushed past the edges, so the
  // spreading needs no bounds tests. Those cells are never read.
  std::vector<int> carried(size_t(w + 2) * (h + 1) * 3, 0), indices;
  auto at = [&](int x, int y, int k) -> int& { return carried[(size_t(y) * (w + 2) + x + 1) * 3 + k]; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = PixelColour(image, x, y);
      int want[3];
      for (int k = 0; k < 3; ++k) want[k] = std::clamp(int((c >> (16 - 8 * k)) & 255) + at(x, y, k) / 16, 0, 255);
      int best = 0, bestDistance = 1 << 30;
      for (size_t i = 0; i < palette.size(); ++i) {
        int d = 0;
        for (int k = 0; k < 3; ++k) {
          int e = want[k] - int((palette[i] >> (16 - 8 * k)) & 255);
          d += e * e;
        }
        // The strict comparison keeps the lowest index when two entries are equally near.
        if (d < bestDistance) bestDistance = d, best = int(i);
      }
      indices.push_back(best);
      for (int k = 0; k < 3 && dither; ++k) {
        // Error is stored times sixteen and divided only when read: an error of 10 adds 70, 30, 50
        // and 10.
        int error = want[k] - int((palette[best] >> (16 - 8 * k)) & 255);
        at(x + 1, y, k) += 7 * error, at(x - 1, y + 1, k) += 3 * error, at(x, y + 1, k) += 5 * error,
            at(x + 1, y + 1, k) += error;
      }
    }
  return indices;
}

// Meant for indexed images, whose pixels are one byte each; rows are stepped by Stride, which may
// exceed the width.
std::vector<int> Indices(const BitmapRecord& image) {
  std::vector<int> out;
  for (int32_t y = 0; y < image.Height; ++y)
    for (int32_t x = 0; x < image.Width; ++x) out.push_back(image.Pixels[y * image.Stride + x]);
  return out;
}
