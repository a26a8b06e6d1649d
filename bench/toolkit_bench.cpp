// Decode speed of the toolkit, next to Pillow doing the same work in the same run:
// every page of a 100-page 640 x 480 8-bit DCX, and a 1920 x 1080 JPEG. Both files
// are made here, in a temporary folder. Prints milliseconds per page, and for
// the DCX pages the floor of a plain byte-at-a-time RLE loop over the same
// pages already in memory, with the toolkit's time as a multiple of it.
// Then, each against a floor measured in the same run: a 1728 x 2200 G4 fax
// page (floor: libtiff's own TIFFReadEncodedStrip loop into memory), a 640 x
// 480 8-bit PNG (floor: libspng's plain decode from memory), the page count
// of a 1,000-page TIFF; and the costs of hostile files: a blank 16384 x 16384
// G4 page, 10 MB of BMP RLE runs past the row (floor: one pass over the
// bytes), a 1023-entry DCX of one 16384 x 16384 page shown again, the pages
// of a GIF of 100 frames covering its screen shown backwards (floor: the same
// pages shown forwards, a frame each).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "toolkit/files/codec.h"
#include "toolkit/kernel/image.h"
#include "toolkit/imaging.h"

#include <gif_lib.h>
#include <spng.h>
#include <tiffio.h>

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
      ForgetKeptPage();  // every page decoded, none handed over again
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

// Best of `rounds` runs of work(), in milliseconds.
template <class Work>
double Best(int rounds, Work work) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    work();
    best = std::min(best, Milliseconds(Clock::now() - start));
  }
  return best;
}

// A page as a fax machine sends a letter: lines of text-like marks on white.
void FaxPage(BitmapRecord* page) {
  AllocateImage(page, 1728, 2200, 1);
  page->Palette[1] = 0xFFFFFF;
  for (int y = 0; y < 2200; ++y)
    for (int x = 0; x < 1728; ++x) {
      const bool line = y % 40 < 22 && x > 100 && x < 1628 && y > 150 && y < 2050;
      const bool mark = line && ((x * 7 + (y / 40) * 13) % 23 < 9) && ((x / 3 + y) % 5 != 0);
      page->Pixels[static_cast<size_t>(y) * 1728 + x] = mark ? 0 : 1;
    }
}

int32_t LoadAfresh(const std::string& path, int32_t page, BitmapRecord* bitmap) {
  ForgetKeptPage();  // the page is decoded every time, not handed over again
  return LoadPage(path, page, bitmap);
}

bool NewFormats(const std::string& base) {
  std::printf("\n");
  bool ok = true;
  auto check = [&](bool held, const char* what) {
    if (!held) std::fprintf(stderr, "toolkit_bench: %s\n", what), ok = false;
  };

  // A 1728 x 2200 G4 fax page, against libtiff reading its strips into memory.
  BitmapRecord page{};
  FaxPage(&page);
  std::vector<uint8_t> fax;
  check(EncodeTiff(page, 2, &fax) == TK_SUCCESS, "cannot write the fax page");
  ReleaseImage(&page);
  const std::string faxPath = base + "fax.tif";
  check(WriteFile(faxPath, fax), "cannot write the fax file");
  BitmapRecord bitmap{};
  const double ours = Best(20, [&] { check(LoadAfresh(faxPath, 1, &bitmap) == TK_SUCCESS, "cannot decode the fax"); });
  ReleaseImage(&bitmap);
  std::vector<uint8_t> strip(1728 / 8 * 2200);
  const double libtiff = Best(20, [&] {
    TIFF* tif = TIFFOpen(faxPath.c_str(), "r");
    for (uint32_t s = 0; tif && s < TIFFNumberOfStrips(tif); ++s) TIFFReadEncodedStrip(tif, s, strip.data(), tmsize_t(strip.size()));
    if (tif) TIFFClose(tif);
  });
  std::printf("%-44s toolkit %8.3f ms   floor (TIFFReadEncodedStrip loop) %8.3f ms   (toolkit / floor %.2f; %zu bytes)\n",
              "G4 fax page (1728 x 2200, 1 bit)", ours, libtiff, ours / libtiff, fax.size());

  // A 640 x 480 8-bit PNG, against libspng's own decode from memory.
  BitmapRecord movie{};
  MoviePage(7, &movie);
  std::vector<uint8_t> png;
  check(EncodePng(movie, 2, &png) == TK_SUCCESS, "cannot write the PNG");
  ReleaseImage(&movie);
  const std::string pngPath = base + "page.png";
  check(WriteFile(pngPath, png), "cannot write the PNG file");
  const double oursPng = Best(50, [&] { check(LoadAfresh(pngPath, 1, &bitmap) == TK_SUCCESS, "cannot decode the PNG"); });
  ReleaseImage(&bitmap);
  std::vector<uint8_t> pixels(640 * 480);
  const double spng = Best(50, [&] {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_decode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, 0);
    spng_ctx_free(ctx);
  });
  std::printf("%-44s toolkit %8.3f ms   floor (spng_decode_image)         %8.3f ms   (toolkit / floor %.2f; %zu bytes)\n",
              "PNG page (640 x 480, 8 bits)", oursPng, spng, oursPng / spng, png.size());

  // The page count of a 1,000-page TIFF of fax pages (40 KB each, 40 MB).
  const std::string pagesPath = base + "pages.tif";
  {
    TIFF* tif = TIFFOpen(pagesPath.c_str(), "w");
    for (int n = 0; tif && n < 1000; ++n) {
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1728u);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2200u);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2200u);
      TIFFWriteRawStrip(tif, 0, fax.data() + 8, 40000);  // as long as a G4 letter page; the count reads none
      TIFFWriteDirectory(tif);
    }
    check(tif != nullptr, "cannot write the 1,000-page TIFF");
    if (tif) TIFFClose(tif);
  }
  FileInfoRecord info{};
  const double count = Best(20, [&] { QueryFileInfo(pagesPath.c_str(), &info, TK_INFO_PAGE_COUNT, nullptr); });
  check(info.PageCount == 1000, "the 1,000-page TIFF has another count");
  std::printf("%-44s toolkit %8.3f ms for %d pages\n", "TIFF page count (1,000 pages)", count, info.PageCount);

  // A blank G4 page of the largest size: a few hundred bytes, decoded in time linear in its pixels.
  BitmapRecord blank{};
  AllocateImage(&blank, TK_MAX_SIDE, TK_MAX_SIDE, 1);
  blank.Palette[1] = 0xFFFFFF;
  std::fill(blank.Pixels, blank.Pixels + size_t(TK_MAX_SIDE) * TK_MAX_SIDE, 1);
  std::vector<uint8_t> bomb;
  check(EncodeTiff(blank, 2, &bomb) == TK_SUCCESS, "cannot write the blank page");
  ReleaseImage(&blank);
  const std::string bombPath = base + "blank.tif";
  check(WriteFile(bombPath, bomb), "cannot write the blank page's file");
  const double blankMs = Best(3, [&] { check(LoadAfresh(bombPath, 1, &bitmap) == TK_SUCCESS, "cannot decode the blank page"); });
  ReleaseImage(&bitmap);
  std::printf("%-44s toolkit %8.3f ms from %zu bytes\n", "blank G4 page (16384 x 16384)", blankMs, bomb.size());

  // 10 MB of BMP RLE8 runs past the end of the row, against one pass over the bytes.
  std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54 + 8, 0, 0, 0, 40, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0,
                              1, 0, 8, 0, 1, 0, 0, 0};
  bmp.resize(54 + 8, 0);
  for (int i = 0; i < 5'000'000; ++i) bmp.insert(bmp.end(), {255, 1});
  bmp.insert(bmp.end(), {0, 1});
  BitmapRecord rle{};
  const double rleMs = Best(5, [&] {
    check(DecodeBmp({bmp.data(), bmp.size()}, &rle) == TK_SUCCESS, "cannot decode the RLE runs");
    ReleaseImage(&rle);
  });
  unsigned sum = 0;
  const double pass = Best(5, [&] {
    for (uint8_t b : bmp) sum += b;
  });
  std::printf("%-44s toolkit %8.3f ms   floor (a pass over the bytes)     %8.3f ms   (toolkit / floor %.2f)%s\n",
              "BMP RLE8, 10 MB of runs past the row", rleMs, pass, rleMs / pass, sum == 1 ? " " : "");

  // A 1023-entry DCX of one 16384 x 16384 page: the first entry decoded, the next handed over.
  BitmapRecord huge{};
  AllocateImage(&huge, TK_MAX_SIDE, TK_MAX_SIDE, 8);
  for (size_t i = 0; i < size_t(TK_MAX_SIDE) * TK_MAX_SIDE; ++i) huge.Pixels[i] = uint8_t(i * 2654435761u >> 26);
  std::vector<uint8_t> pcx, shared;
  check(EncodePcx(huge, &pcx) == TK_SUCCESS, "cannot write the large page");
  ReleaseImage(&huge);
  check(EncodeDcx(std::vector<ByteSpan>(TK_MAX_PAGES, ByteSpan{pcx.data(), pcx.size()}), &shared) == TK_SUCCESS,
        "cannot write the shared DCX");
  pcx = {};
  const std::string sharedPath = base + "shared.dcx";
  check(WriteFile(sharedPath, shared), "cannot write the shared DCX file");
  shared = {};
  ForgetKeptPage();
  double first = Best(1, [&] { LoadPage(sharedPath, 1, &bitmap); });
  double again = Best(5, [&] { LoadPage(sharedPath, 2, &bitmap); });
  ReleaseImage(&bitmap);
  std::printf("%-44s toolkit %8.3f ms for entry 1, %8.3f ms for entry 2 (the same page)\n",
              "DCX of 1023 entries of one 16384 x 16384 page", first, again);

  // 100 frames of 640 x 480 of 256 colours, each covering the screen (written by
  // giflib's encoder): every page shown backwards, against every page forwards.
  const std::string gifPath = base + "frames.gif";
  {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(gifPath.c_str(), false, &error);
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    check(gif && map, "cannot write the GIF");
    for (int i = 0; map && i < 256; ++i) map->Colors[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    if (gif) EGifPutScreenDesc(gif, 640, 480, 8, 0, map);
    std::vector<GifPixelType> line(640);
    for (unsigned n = 0; gif && n < 100; ++n) {
      EGifPutImageDesc(gif, 0, 0, 640, 480, false, nullptr);
      for (unsigned y = 0; y < 480; ++y) {
        for (unsigned x = 0; x < 640; ++x) line[x] = GifPixelType((x * 2654435761u + y * 40503u + n * 977u) >> 13);
        EGifPutLine(gif, line.data(), 640);
      }
    }
    if (gif) EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
  }
  auto showAll = [&](bool backwards) {
    for (int32_t n = 1; n <= 100; ++n) {
      check(LoadAfresh(gifPath, backwards ? 101 - n : n, &bitmap) == TK_SUCCESS, "cannot decode the GIF");
      ReleaseImage(&bitmap);
    }
  };
  const double backwards = Best(3, [&] { showAll(true); }) / 100, forwards = Best(3, [&] { showAll(false); }) / 100;
  std::printf("%-44s toolkit %8.3f ms a page   floor (shown forwards)    %8.3f ms   (toolkit / floor %.2f)\n",
              "GIF of 100 full frames shown backwards", backwards, forwards, backwards / forwards);
  for (const std::string& path : {faxPath, pngPath, pagesPath, bombPath, sharedPath, gifPath}) std::remove(path.c_str());
  return ok;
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
  return NewFormats(base) ? 0 : 1;
}
