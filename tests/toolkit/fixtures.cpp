#include "fixtures.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/common/system.h"

namespace {

// One folder per test process, removed when the process's tests end, so runs
// of the suite in several build trees at once never share a file.
class TempFolder : public ::testing::Environment {
 public:
  static const std::string& Path() {
    static std::string path = MakeScratchFolder("toolkit_tests_");
    return path;
  }
  void TearDown() override { std::filesystem::remove_all(Path()); }
};
const auto* const kTempFolder = ::testing::AddGlobalTestEnvironment(new TempFolder);

}  // namespace

std::string TempPath(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "global";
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
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

BitmapRecord MakeImage(int32_t width, int32_t height, int32_t bits, int colours) {
  BitmapRecord image{};
  EXPECT_EQ(AllocateImage(&image, width, height, bits), TK_SUCCESS);
  if (bits != 24) {
    int n = colours ? colours : 1 << bits;
    for (int i = 0; i < n; ++i) image.Palette[i] = (uint32_t(i * 37 % 256) << 16) | (uint32_t(i * 91 % 256) << 8) | uint32_t(255 - i * 13 % 256);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) image.Pixels[y * image.Stride + x] = static_cast<uint8_t>((x + 3 * y) % n);
    return image;
  }
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = image.Pixels + y * image.Stride + 3 * x;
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
  std::string text(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
  if (std::sscanf(text.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &used) != 3 || maxval != 255) return {};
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
CommandResult RunCommand(const std::string& command) {
  std::string outPath = TempPath("cmd.out"), errPath = TempPath("cmd.err");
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
  std::string command =
      "/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nfor p in sys.argv[1:]: "
      "Image.open(p).convert(\"RGB\").save(p + \".pillow.ppm\", \"PPM\")'";
  for (const std::string& path : paths) command += " '" + path + "'";
  CommandResult r = RunCommand(command);
  if (r.status != 0) {
    *why = "";
    ADD_FAILURE() << "Pillow cannot read the files: " << r.err;
    return {};
  }
  std::vector<PeerImage> images;
  for (const std::string& path : paths) images.push_back(ReadPpm(path + ".pillow.ppm").value_or(PeerImage{}));
  return images;
}

std::optional<PeerImage> ImageMagickDecode(const std::string& path, int page, std::string* why) {
  if (RunCommand("convert -list format | grep -q PCX").status != 0) {
    *why = "ImageMagick is not installed (Debian package imagemagick)";
    return {};
  }
  std::string ppm = TempPath("magick.ppm");
  CommandResult r = RunCommand("convert '" + path + "[" + std::to_string(page - 1) + "]' -depth 8 'ppm:" + ppm + "'");
  if (r.status != 0) {
    *why = "";
    ADD_FAILURE() << "ImageMagick cannot read " << path << ": " << r.err;
    return {};
  }
  return ReadPpm(ppm);
}
