// PCX decoding of the layouts real writers produce, and refusal of bad files.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "toolkit/files/codec.h"

namespace {

struct PcxLayout {
  int version, encoding, bits, planes, xMin, yMin, xMax, yMax, bytesPerLine;
  std::vector<uint32_t> headerPalette;  // 0x00RRGGBB, up to 16
};

Bytes PcxFile(const PcxLayout& l, const Bytes& data) {
  Bytes file(128, 0);
  file[0] = 0x0A, file[1] = uint8_t(l.version), file[2] = uint8_t(l.encoding), file[3] = uint8_t(l.bits);
  auto put16 = [&](size_t at, int v) { file[at] = uint8_t(v), file[at + 1] = uint8_t(v >> 8); };
  put16(4, l.xMin), put16(6, l.yMin), put16(8, l.xMax), put16(10, l.yMax);
  for (size_t i = 0; i < l.headerPalette.size(); ++i)
    for (int k = 0; k < 3; ++k) file[16 + 3 * i + k] = uint8_t(l.headerPalette[i] >> (16 - 8 * k));
  file[65] = uint8_t(l.planes);
  put16(66, l.bytesPerLine);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

Bytes Palette768(uint32_t (*colour)(int)) {
  Bytes out;
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) out.push_back(uint8_t(colour(i) >> (16 - 8 * k)));
  return out;
}
uint32_t Ramp(int i) { return (uint32_t(i) << 16) | (uint32_t(2 * i % 256) << 8) | uint32_t(255 - i); }

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A raw 30 x 30 image without palette whose byte 769 from the end is 0x0C.
Bytes MarkerIsAPixelFile() {
  Bytes pixels(900);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 % 251);
  pixels[900 - 769] = 0x0C;
  return PcxFile({5, 0, 8, 1, 0, 0, 29, 29, 30, {}}, pixels);
}
std::vector<uint32_t> MarkerIsAPixelColours() {
  Bytes file = MarkerIsAPixelFile();
  std::vector<uint32_t> grey;
  for (size_t i = 128; i < file.size(); ++i) grey.push_back(file[i] * 0x010101u);
  return grey;
}

struct DecodeCase {
  const char* name;
  Bytes file;
  int32_t width, height, bits;
  std::vector<uint32_t> colours;
};

std::vector<uint32_t> HeaderColours() {
  std::vector<uint32_t> p;
  for (uint32_t i = 0; i < 16; ++i) p.push_back((i * 16) << 16 | (255 - i * 16) << 8 | i);
  return p;
}

std::vector<DecodeCase> DecodeCases() {
  const uint32_t W = 0xFFFFFF, K = 0;
  const std::vector<uint32_t> hp = HeaderColours();
  return {
      // Odd bytes per line (3), RLE run of four 3s that crosses into the next line, palette after 0x0C.
      {"rle_run_across_lines_end_palette",
       PcxFile({5, 1, 8, 1, 0, 0, 2, 1, 3, {}}, Concat(Concat({0x01, 0x02, 0xC4, 0x03}, {0x0C}), Palette768(Ramp))),
       3, 2, 8, {Ramp(1), Ramp(2), Ramp(3), Ramp(3), Ramp(3), Ramp(3)}},
      // Raw data, padded lines (4 bytes for 3 pixels), version 3; the marker is missing but 768 bytes follow.
      {"raw_padded_palette_without_marker",
       PcxFile({3, 0, 8, 1, 0, 0, 2, 1, 4, {}}, Concat({5, 6, 7, 0, 8, 9, 10, 0}, Palette768(Ramp))),
       3, 2, 8, {Ramp(5), Ramp(6), Ramp(7), Ramp(8), Ramp(9), Ramp(10)}},
      // The palette right after the pixels, the file padded after it.
      {"palette_after_pixels_then_padding",
       PcxFile({5, 1, 8, 1, 0, 0, 1, 0, 2, {}}, Concat(Concat(Concat({0x04, 0x09}, {0x0C}), Palette768(Ramp)), Bytes(100, 0))),
       2, 1, 8, {Ramp(4), Ramp(9)}},
      {"marker_byte_is_a_pixel", MarkerIsAPixelFile(), 30, 30, 8, MarkerIsAPixelColours()},
      // No palette at all: a grey ramp. A literal >= 0xC0 is a run of one; a run of 0 emits nothing.
      {"no_palette_grey_and_odd_runs",
       PcxFile({5, 1, 8, 1, 0, 0, 1, 0, 2, {}}, {0xC1, 0xC8, 0xC0, 0x55, 0x07}),
       2, 1, 8, {0xC8C8C8, 0x070707}},
      // Mono, version 0, raw, 10 pixels in 2 bytes; the header palettes of real writers.
      // Bit 1 is white under one that means no colours: all zero, the EGA defaults, black then white.
      {"mono_palette_all_zero", PcxFile({0, 0, 1, 1, 0, 0, 9, 0, 2, {}}, {0xB0, 0x40}),
       10, 1, 1, {W, K, W, W, K, K, K, K, K, W}},
      {"mono_palette_ega_defaults", PcxFile({5, 0, 1, 1, 0, 0, 9, 0, 2, {0x000000, 0x0000AA, 0x00AA00}}, {0xB0, 0x40}),
       10, 1, 1, {W, K, W, W, K, K, K, K, K, W}},
      {"mono_palette_black_then_white", PcxFile({5, 0, 1, 1, 0, 0, 9, 0, 2, {0x000000, 0xFFFFFF}}, {0xB0, 0x40}),
       10, 1, 1, {W, K, W, W, K, K, K, K, K, W}},
      // White then black (ImageMagick): inverted.
      {"mono_palette_white_then_black", PcxFile({5, 0, 1, 1, 0, 0, 9, 0, 2, {0xFFFFFF, 0x000000}}, {0xB0, 0x40}),
       10, 1, 1, {K, W, K, K, W, W, W, W, W, K}},
      // Two real colours (netpbm's ppmtopcx): applied.
      {"mono_palette_two_colours", PcxFile({5, 1, 1, 1, 0, 0, 9, 0, 2, {0xC8A031, 0x6A1D91}}, {0xB0, 0x40}),
       10, 1, 1, {0x6A1D91, 0xC8A031, 0x6A1D91, 0x6A1D91, 0xC8A031, 0xC8A031, 0xC8A031, 0xC8A031, 0xC8A031, 0x6A1D91}},
      // 16 colours as 4 planes of 1 bit at origin (10, 5), bytes per line 1: indices 5, 10, 15.
      {"four_planes_header_palette_origin",
       PcxFile({5, 1, 1, 4, 10, 5, 12, 5, 1, hp}, {0xA0, 0x60, 0xA0, 0x60}),
       3, 1, 4, {hp[5], hp[10], hp[15]}},
      // Packed 2-bit pixels with an all-zero header palette: the EGA colours.
      {"packed_two_bits_default_palette",
       PcxFile({3, 1, 2, 1, 0, 0, 3, 0, 2, {}}, {0x1B, 0x00}),
       4, 1, 2, {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA}},
      // 24 bits in 3 planes; one run covers the end of R, all of G and the start of B.
      {"rgb_planes_run_across_planes",
       PcxFile({5, 1, 8, 3, 0, 0, 1, 0, 2, {}}, {0x0A, 0xC4, 0x14, 0x1E}),
       2, 1, 24, {0x0A1414, 0x14141E}},
      // A 4th (alpha) plane is read past and ignored.
      {"rgba_planes_alpha_skipped",
       PcxFile({5, 0, 8, 4, 0, 0, 0, 0, 1, {}}, {1, 2, 3, 4}),
       1, 1, 24, {0x010203}},
  };
}

TEST(Pcx, DecodesEveryLayout) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    BitmapRecord bitmap{};
    ASSERT_EQ(DecodePcx({c.file.data(), c.file.size()}, &bitmap), TK_SUCCESS);
    EXPECT_EQ(bitmap.Width, c.width);
    EXPECT_EQ(bitmap.Height, c.height);
    EXPECT_EQ(bitmap.BitsPerPixel, c.bits);
    EXPECT_EQ(Colours(bitmap), c.colours);
    ReleaseImage(&bitmap);
  }
}

TEST(Pcx, RefusesBadFiles) {
  Bytes tiny = {0x0A, 5, 1, 8};
  struct Case {
    const char* name;
    Bytes file;
    int32_t result;
  } cases[] = {
      {"header cut short", tiny, TK_ERR_TRUNCATED},
      {"window upside down", PcxFile({5, 1, 8, 1, 0, 5, 3, 4, 4, {}}, {0, 0, 0, 0}), TK_ERR_CORRUPT},
      {"bytes per line below the width", PcxFile({5, 1, 8, 1, 0, 0, 19, 0, 10, {}}, Bytes(20, 0)), TK_ERR_CORRUPT},
      {"3 bits per pixel", PcxFile({5, 1, 3, 1, 0, 0, 3, 0, 2, {}}, {0, 0}), TK_ERR_UNSUPPORTED},
      {"65535 x 65535", PcxFile({5, 1, 8, 1, 0, 0, 65534, 65534, 65535, {}}, {0xFF, 0}), TK_ERR_TOO_LARGE},
      // 16000 x 16000 declared over a few bytes: refused before allocating 256 MB.
      {"declared size beyond the data", PcxFile({5, 1, 8, 1, 0, 0, 15999, 15999, 16000, {}}, Bytes(64, 0xFF)),
       TK_ERR_TRUNCATED},
      {"run count without its value", PcxFile({5, 1, 8, 1, 0, 0, 3, 0, 4, {}}, {0xC5}), TK_ERR_TRUNCATED},
      {"raw data cut short", PcxFile({5, 0, 8, 1, 0, 0, 3, 1, 4, {}}, {1, 2, 3, 4, 5}), TK_ERR_TRUNCATED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapRecord bitmap{};
    EXPECT_EQ(DecodePcx({c.file.data(), c.file.size()}, &bitmap), c.result);
    EXPECT_FALSE(bitmap.Flags & TK_BITMAP_HOLDS_IMAGE);
  }
}

// RLE streams of every mix of codes (literals, runs of 0 to 63, counts that
// are values >= 0xC0, runs going on into the next line) decode as a plain
// byte-at-a-time decoder written here decodes them.
TEST(Pcx, RunsDecodeAsAPlainDecoderReadsThem) {
  uint64_t seed = 0x9E3779B97F4A7C15u;
  auto next = [&seed](uint32_t below) {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return static_cast<uint32_t>(seed % below);
  };
  for (int trial = 0; trial < 60; ++trial) {
    const int32_t width = 1 + next(700), height = 1 + next(40);
    const uint32_t runShare = next(101), highShare = next(101), longShare = next(30);
    Bytes stream, plain;
    while (plain.size() < size_t(width) * height) {
      uint8_t value = next(100) < highShare ? uint8_t(0xC0 + next(64)) : uint8_t(next(0xC0));
      if (next(100) < runShare || value >= 0xC0) {
        uint8_t count = uint8_t(next(100) < longShare ? next(64) : next(9));
        stream.push_back(uint8_t(0xC0 | count));
        stream.push_back(value);
        plain.insert(plain.end(), count, value);
      } else {
        stream.push_back(value);
        plain.push_back(value);
      }
    }
    plain.resize(size_t(width) * height);  // the last run may go past the picture
    SCOPED_TRACE(testing::Message() << "trial " << trial << ": " << width << " x " << height);
    Bytes file = PcxFile({5, 1, 8, 1, 0, 0, width - 1, height - 1, width, {}}, stream);
    BitmapRecord bitmap{};
    ASSERT_EQ(DecodePcx({file.data(), file.size()}, &bitmap), TK_SUCCESS);
    std::vector<uint32_t> want;
    for (uint8_t v : plain) want.push_back(v * 0x010101u);  // no palette: grey
    EXPECT_EQ(Colours(bitmap), want);
    ReleaseImage(&bitmap);
  }
}

// Every prefix of a valid file fails cleanly or decodes; none reads past its end
// (the sanitizer build checks that).
TEST(Pcx, EveryTruncationIsSafe) {
  BitmapRecord image = MakeImage(17, 9, 8);
  Bytes file;
  ASSERT_EQ(EncodePcx(image, &file), TK_SUCCESS);
  for (size_t n = 0; n < file.size(); ++n) {
    Bytes prefix(file.begin(), file.begin() + n);
    BitmapRecord bitmap{};
    int32_t r = DecodePcx({prefix.data(), prefix.size()}, &bitmap);
    if (n < file.size() - 769) {
      EXPECT_NE(r, TK_SUCCESS) << n;
    }
    ReleaseImage(&bitmap);
  }
  ReleaseImage(&image);
}

}  // namespace
