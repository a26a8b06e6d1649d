// Draws the viewer's icon (film_strip.h) into the files that carry it, at build time:
//   movie-icon png FOLDER SIZE...   FOLDER/SIZE/halvex-movie.png for each SIZE (the icon theme)
//   movie-icon ico FILE SIZE...     FILE, a Windows icon holding every SIZE (the .rc's icon)
// It needs nothing but the drawing and libdeflate, so that the Windows cross-build
// compiles it for the build machine too.
#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "viewer/desktop/film_strip.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Bytes are appended one at a time: g++ 12 warns wrongly about small inserts.
void Put(Bytes& out, std::initializer_list<unsigned> bytes) {
  for (unsigned b : bytes) out.push_back(static_cast<unsigned char>(b));
}
void Put16(Bytes& out, unsigned v) { Put(out, {v & 0xFF, (v >> 8) & 0xFF}); }
void Put32(Bytes& out, unsigned v) { Put16(out, v & 0xFFFF), Put16(out, v >> 16); }
void Put32BigEndian(Bytes& out, unsigned v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void PngChunk(Bytes& png, const char* type, const Bytes& data) {
  Put32BigEndian(png, static_cast<unsigned>(data.size()));
  size_t start = png.size();
  for (int i = 0; i < 4; ++i) png.push_back(static_cast<unsigned char>(type[i]));
  for (unsigned char b : data) png.push_back(b);
  Put32BigEndian(png, libdeflate_crc32(0, png.data() + start, png.size() - start));
}

// An RGBA PNG of the icon at `size`: one IDAT of unfiltered rows.
Bytes Png(int size) {
  std::vector<uint32_t> argb = DrawFilmStrip(size);
  Bytes rows;
  for (int y = 0; y < size; ++y) {
    rows.push_back(0);
    for (int x = 0; x < size; ++x) {
      uint32_t c = argb[static_cast<size_t>(y) * size + x];
      Put(rows, {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24});
    }
  }
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
  Bytes packed(libdeflate_zlib_compress_bound(compressor, rows.size()));
  packed.resize(libdeflate_zlib_compress(compressor, rows.data(), rows.size(), packed.data(), packed.size()));
  libdeflate_free_compressor(compressor);

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  Put32BigEndian(header, size), Put32BigEndian(header, size);
  Put(header, {8, 6, 0, 0, 0});  // 8 bits a channel, RGBA, no interlace
  PngChunk(png, "IHDR", header);
  PngChunk(png, "IDAT", packed);
  PngChunk(png, "IEND", {});
  return png;
}

// The icon at `size` as an icon file's bitmap: a BITMAPINFOHEADER of twice the
// height, BGRA rows bottom-up, then the AND mask (set where the icon is transparent).
Bytes IconBitmap(int size) {
  std::vector<uint32_t> argb = DrawFilmStrip(size);
  int maskStride = (size + 31) / 32 * 4;
  Bytes out;
  Put32(out, 40), Put32(out, size), Put32(out, 2 * size);
  Put16(out, 1), Put16(out, 32);
  Put32(out, 0), Put32(out, size * size * 4 + maskStride * size);
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) Put32(out, argb[static_cast<size_t>(y) * size + x]);
  }
  for (int y = size - 1; y >= 0; --y) {
    Bytes row(maskStride);
    for (int x = 0; x < size; ++x) {
      if ((argb[static_cast<size_t>(y) * size + x] >> 24) == 0) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// A Windows icon file: 256 pixels as PNG (as Windows keeps its large icons), the
// smaller sizes as bitmaps, which every reader of icons takes.
Bytes Ico(const std::vector<int>& sizes) {
  std::vector<Bytes> images;
  for (int size : sizes) images.push_back(size >= 256 ? Png(size) : IconBitmap(size));
  Bytes ico;
  Put16(ico, 0), Put16(ico, 1), Put16(ico, static_cast<unsigned>(sizes.size()));
  size_t offset = 6 + 16 * sizes.size();
  for (size_t i = 0; i < sizes.size(); ++i) {
    unsigned side = sizes[i] >= 256 ? 0 : sizes[i];  // 0 stands for 256
    Put(ico, {side, side, 0, 0});
    Put16(ico, 1), Put16(ico, 32);
    Put32(ico, static_cast<unsigned>(images[i].size())), Put32(ico, static_cast<unsigned>(offset));
    offset += images[i].size();
  }
  for (const Bytes& image : images) ico.insert(ico.end(), image.begin(), image.end());
  return ico;
}

bool Write(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  std::vector<int> sizes;
  for (int i = 3; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  bool sizesGood = !sizes.empty();
  for (int size : sizes) sizesGood = sizesGood && size >= FILM_STRIP_SMALL && size <= 256;
  if ((mode != "png" && mode != "ico") || !sizesGood) {
    std::fprintf(stderr, "usage: movie-icon png FOLDER SIZE... | movie-icon ico FILE SIZE... (sizes 16 to 256)\n");
    return 2;
  }
  if (mode == "ico") {
    if (Write(argv[2], Ico(sizes))) return 0;
    std::fprintf(stderr, "movie-icon: cannot write %s\n", argv[2]);
    return 1;
  }
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::string folder = std::string(argv[2]) + "/" + argv[3 + i];
    std::string path = folder + "/halvex-movie.png";
    mkdir(argv[2], 0755), mkdir(folder.c_str(), 0755);
    if (!Write(path, Png(sizes[i]))) {
      std::fprintf(stderr, "movie-icon: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
