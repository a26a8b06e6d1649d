// Decode speed of the toolkit, next to Pillow doing the same work in the same run:
// every page of a 100-page 640 x 480 8-bit DCX, and a 1920 x 1080 JPEG. Both files
// are made here, in a temporary folder. Prints milliseconds per page, and for
// the DCX pages the floor of a plain byte-at-a-time RLE loop over the same
// pages already in memory, with the toolkit's time as a multiple of it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "toolkit/files/codec.h"
#include "toolkit/kernel/image.h"
#include "toolkit/imaging.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Movie page n: soft moving bands, so runs are as long as in drawn animation and
// no page is like another; a palette of its own per page.
void MoviePage(int n, BitmapRecord* page) {
  AllocateImage(page, 640, 480, 8);
  for (int i = 0; i < 256; ++i)
    page->Palette[i] = (uint32_t((i + n) % 256) << 16) | (uint32_t(255 - i) << 8) | uint32_t(i * 3 % 256);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      double v = std::sin((x + 4 * n) / 37.0) + std::sin((y - 3 * n) / 23.0) + std::sin((x + y) / 51.0);
      page->Pixels[y * 640 + x] = static_cast<uint8_t>(int((v + 3.0) * 42.0) & 0xFF);
    }
}

void PhotoImage(BitmapRecord* image) {
  AllocateImage(image, 1920, 1080, 24);
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) {
      uint8_t* p = image->Pixels + static_cast<size_t>(y) * image->Stride + 3 * x;
      p[0] = static_cast<uint8_t>(128 + 127 * std::sin(x / 90.0));
      p[1] = static_cast<uint8_t>(128 + 127 * std::sin(y / 60.0 + x / 300.0));
      p[2] = static_cast<uint8_t>((x * y / 97 + (x ^ y)) & 0xFF);
    }
}

int32_t LoadPage(const std::string& path, int32_t page, BitmapRecord* bitmap) {
  LoadOptionsRecord options{};
  DefaultLoadOptions(&options);
  options.PageNumber = page;
  return LoadImagePage(path.c_str(), bitmap, TK_BITS_AS_STORED, TK_ORDER_RGB, TK_LOAD_ALLOCATE | TK_LOAD_STORE, nullptr,
                       nullptr, &options);
}

// Best of `rounds` passes over pages 1..pages, in milliseconds per page.
double TimeToolkit(const std::string& path, int pages, int rounds) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    BitmapRecord bitmap{};
    auto start = Clock::now();
    for (int page = 1; page <= pages; ++page) {
      if (LoadPage(path, page, &bitmap) != TK_SUCCESS) {
        std::fprintf(stderr, "toolkit_bench: cannot decode page %d of %s\n", page, path.c_str());
        std::exit(1);
      }
    }
    best = std::min(best, Milliseconds(Clock::now() - start) / pages);
    ReleaseImage(&bitmap);
  }
  return best;
}

// The same work in Pillow; its figure, or a negative number when Pillow is missing.
// Pillow's own DCX reader looks for the 8-bit palette at the end of the whole file
// and for the pixels at byte 128 of it, so it cannot read these pages; the script
// reads each page's bytes (listed by the DCX table) and has Pillow decode them as PCX.
double TimePillow(const std::string& path, int pages, int rounds) {
  if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) return -1;
  std::string script =
      "import io, struct, sys, time\nfrom PIL import Image\n"
      "path, pages, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
      "def piece(f, page):\n"
      "  head = f.read(4100)\n"
      "  if struct.unpack_from(\"<I\", head)[0] != 987654321: return head + f.read()\n"
      "  offsets = []\n"
      "  while struct.unpack_from(\"<I\", head, 4 + 4 * len(offsets))[0]: offsets.append(struct.unpack_from(\"<I\", head, 4 + 4 * len(offsets))[0])\n"
      "  f.seek(0, 2)\n"
      "  o = offsets[page]\n"
      "  end = min([e for e in offsets if e > o] + [f.tell()])\n"
      "  f.seek(o)\n"
      "  return f.read(end - o)\n"
      "best = 1e30\nfor r in range(rounds):\n  start = time.perf_counter()\n"
      "  for page in range(pages):\n"
      "    with open(path, \"rb\") as f: data = piece(f, page)\n"
      "    Image.open(io.BytesIO(data)).load()\n"
      "  best = min(best, (time.perf_counter() - start) * 1000 / pages)\nprint(best)\n";
  std::string command = "/usr/bin/python3 -c '" + script + "' '" + path + "' " + std::to_string(pages) + " " +
                        std::to_string(rounds);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  double ms = -1;
  if (std::fscanf(pipe, "%lf", &ms) != 1) ms = -1;
  pclose(pipe);
  return ms;
}

// The floor: each page's RLE stream decoded from memory by the plainest loop, best of `rounds`.
double TimePlainLoop(const std::vector<std::vector<uint8_t>>& pages, int rounds) {
  std::vector<uint8_t> out(640 * 480 + 64);
  double best = 1e30;
  unsigned sum = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    for (const std::vector<uint8_t>& page : pages) {
      const uint8_t* p = page.data() + 128;
      uint8_t* o = out.data();
      uint8_t* const stop = o + 640 * 480;
      while (o < stop) {
        uint8_t code = *p++;
        if (code < 0xC0) {
          *o++ = code;
          continue;
        }
        for (int n = code & 0x3F; n > 0; --n) *o++ = *p;
        ++p;
      }
      sum += out[static_cast<size_t>(sum) % out.size()];  // keeps the work
    }
    best = std::min(best, Milliseconds(Clock::now() - start) / static_cast<double>(pages.size()));
  }
  if (sum == 1) std::printf(" ");
  return best;
}

void Report(const char* what, double toolkit, double pillow) {
  std::printf("%-44s toolkit %8.3f ms per page", what, toolkit);
  if (pillow >= 0) std::printf("   Pillow %8.3f ms per page   (Pillow / toolkit %.2f)\n", pillow, pillow / toolkit);
  else std::printf("   Pillow skipped: /usr/bin/python3 has no PIL (Debian package python3-pil)\n");
}

}  // namespace

int main() {
  const char* folder = std::getenv("TMPDIR");
  const std::string base = std::string(folder && *folder ? folder : "/tmp") + "/toolkit_bench_";
  const std::string movie = base + "movie.dcx", photo = base + "photo.jpg";

  std::vector<std::vector<uint8_t>> pages(100);
  std::vector<ByteSpan> spans;
  for (int n = 0; n < 100; ++n) {
    BitmapRecord page{};
    MoviePage(n, &page);
    EncodePcx(page, &pages[n]);
    ReleaseImage(&page);
    spans.push_back({pages[n].data(), pages[n].size()});
  }
  std::vector<uint8_t> dcx, jpeg;
  BitmapRecord image{};
  PhotoImage(&image);
  if (EncodeDcx(spans, &dcx) != TK_SUCCESS || EncodeJpeg(image, 27, &jpeg) != TK_SUCCESS || !WriteFile(movie, dcx) ||
      !WriteFile(photo, jpeg)) {
    std::fprintf(stderr, "toolkit_bench: cannot write the test files in %s\n", base.c_str());
    return 1;
  }
  ReleaseImage(&image);
  std::printf("DCX: 100 pages of 640 x 480, 8 bits, %.1f MB; JPEG: 1920 x 1080, quality 27 (libjpeg 75), %.0f KB\n",
              dcx.size() / 1e6, jpeg.size() / 1e3);

  const double pageMs = TimeToolkit(movie, 100, 5), floor = TimePlainLoop(pages, 5);
  Report("DCX page decode (640 x 480, 8 bits)", pageMs, TimePillow(movie, 100, 3));
  std::printf("%-44s floor   %8.3f ms per page   (toolkit / floor %.2f)\n", "  plain RLE loop, pages in memory", floor,
              pageMs / floor);
  Report("JPEG decode (1920 x 1080, 24 bits)", TimeToolkit(photo, 1, 20), TimePillow(photo, 1, 20));
  std::remove(movie.c_str());
  std::remove(photo.c_str());
  return 0;
}
