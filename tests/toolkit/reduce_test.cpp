// Colour reduction: exact palettes when the colours fit, nearest colours of the
// standard palettes, a close median cut, and dithering that keeps the mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "fixtures.h"

namespace {

// These tests run ConvertImage on small images built in memory and judge the result by reading
// back its colours, indices or palette. Exact cases compare whole vectors, while the
// nearest-colour and median-cut cases measure each pixel's error with the squared distance below.
// That distance sums the squared differences of the three 8-bit channels, so it is at most 3 * 255
// * 255 = 195075. Each successful conversion fills a record that the test releases before the next
// one.
int Distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int k = 0; k < 3; ++k) {
    int x = int((a >> 8 * k) & 255) - int((b >> 8 * k) & 255);
    d += x * x;
  }
  return d;
}

TEST(Reduce, KeepsColoursThatFit) {
  BitmapRecord image{};
  ASSERT_EQ(AllocateImage(&image, 11, 7, 24), TK_SUCCESS);
  const uint32_t ten[10] = {0x000000, 0xFFFFFF, 0x123456, 0x654321, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0x010101, 0xFEFEFE};
  for (int i = 0; i < 77; ++i) {
    // 7 and 10 share no factor, so any ten pixels in a row use all ten colours, which fit the 16
    // entries of a 4-bit palette.
    uint32_t c = ten[(i * 7) % 10];
    image.Pixels[3 * i] = uint8_t(c >> 16), image.Pixels[3 * i + 1] = uint8_t(c >> 8), image.Pixels[3 * i + 2] = uint8_t(c);
  }
  // Dithering must change nothing here: a colour found exactly in the palette leaves no error to
  // spread to its neighbours.
  for (bool dither : {false, true}) {
    BitmapRecord out{};
    ASSERT_EQ(ConvertImage(image, 4, PaletteChoice::FromImage, dither, nullptr, 0, &out), TK_SUCCESS);
    EXPECT_EQ(Colours(out), Colours(image));
    ReleaseImage(&out);
  }
  // An indexed image whose indices fit is copied, palette and all.
  BitmapRecord indexed = MakeImage(9, 4, 4), wider{};
  // Asking for the standard palette and dithering shows that neither is applied when 4-bit indices
  // already fit in 8 bits.
  ASSERT_EQ(ConvertImage(indexed, 8, PaletteChoice::Standard, true, nullptr, 0, &wider), TK_SUCCESS);
  EXPECT_EQ(Colours(wider), Colours(indexed));
  ReleaseImage(&wider);
  ReleaseImage(&indexed);
  ReleaseImage(&image);
}

TEST(Reduce, StandardPalettesMapToTheNearestEntry) {
  BitmapRecord image = MakeImage(32, 16, 24);
  for (int32_t bits : {1, 4, 8}) {
    SCOPED_TRACE(bits);
    BitmapRecord out{};
    ASSERT_EQ(ConvertImage(image, bits, PaletteChoice::Standard, false, nullptr, 0, &out), TK_SUCCESS);
    ASSERT_EQ(out.BitsPerPixel, bits);
    std::vector<uint32_t> in = Colours(image), got = Colours(out);
    for (size_t i = 0; i < in.size(); ++i) {
      // Starts above the largest possible distance, so the first palette entry always replaces it.
      int best = 1 << 30;
      for (int p = 0; p < (1 << bits); ++p) best = std::min(best, Distance(in[i], out.Palette[p]));
      // Compares distances rather than indices, so either of two equally near entries passes.
      ASSERT_EQ(Distance(in[i], got[i]), best) << i;
    }
    ReleaseImage(&out);
  }
  ReleaseImage(&image);
}

TEST(Reduce, MedianCutStaysClose) {
  BitmapRecord image = MakeImage(64, 64, 24);  // 4096 different colours
  BitmapRecord out{};
  ASSERT_EQ(ConvertImage(image, 8, PaletteChoice::FromImage, false, nullptr, 0, &out), TK_SUCCESS);
  std::vector<uint32_t> in = Colours(image), got = Colours(out);
  std::set<uint32_t> used(got.begin(), got.end());
  EXPECT_GT(used.size(), 200u);
  // The limit is 1728: 24 off in all three channels at once, or up to 41 in one channel if the
  // others match (41 * 41 = 1681).
  for (size_t i = 0; i < in.size(); ++i) ASSERT_LE(Distance(in[i], got[i]), 3 * 24 * 24) << i;
  ReleaseImage(&out);
  ReleaseImage(&image);
}

TEST(Reduce, StandardPalettesAreTheirDefinitions) {
  const std::vector<uint32_t> mono = {0x000000, 0xFFFFFF}, ega = EgaColours(), cube = CubeAndGreys();
  BitmapRecord image = MakeImage(16, 16, 24);
  for (const std::vector<uint32_t>* palette : {&mono, &ega, &cube}) {
    const int32_t bits = palette->size() == 2 ? 1 : palette->size() == 16 ? 4 : 8;
    BitmapRecord out{};
    ASSERT_EQ(ConvertImage(image, bits, PaletteChoice::Standard, false, nullptr, 0, &out), TK_SUCCESS);
    // Compares the entries in order, since a stored index only means the right colour if the
    // palette order is fixed.
    EXPECT_EQ(std::vector<uint32_t>(out.Palette, out.Palette + palette->size()), *palette) << bits << " bits";
    ReleaseImage(&out);
  }
  ReleaseImage(&image);
}

TEST(Reduce, DitheringIsFloydSteinberg) {
  // By hand: grey 100 on three by two pixels to black (0) and white (1).
  //   (0,0) 100 -> 0, error 100: right +700, down +500, down right +100 (sixteenths)
  //   (1,0) 100 + 43 = 143 -> 1, error -112: right -784, down left -336, down -560, down right -112
  //   (2,0) 100 - 49 = 51 -> 0, error 51: down left +153, down +255
  //   (0,1) 100 + (500 - 336) / 16 = 110 -> 0, error 110: right +770
  //   (1,1) 100 + (100 - 560 + 153 + 770) / 16 = 128 -> 1, error -127: right -889
  //   (2,1) 100 + (-112 + 255 - 889) / 16 = 54 -> 0
  // With the weights 7 and 5 swapped the second row would be 0, 0, 1.
  BitmapRecord grey{};
  ASSERT_EQ(AllocateImage(&grey, 3, 2, 24), TK_SUCCESS);
  std::fill(grey.Pixels, grey.Pixels + 18, 100);
  BitmapRecord out{};
  ASSERT_EQ(ConvertImage(grey, 1, PaletteChoice::Standard, true, nullptr, 0, &out), TK_SUCCESS);
  EXPECT_EQ(Indices(out), (std::vector<int>{0, 1, 0, 0, 1, 0}));
  ReleaseImage(&out);
  ReleaseImage(&grey);

  // A colour picture to each standard palette, against the reference above.
  BitmapRecord image = MakeImage(29, 17, 24);
  // The braced list holds copies of the palettes and lives until the loop ends, so the reference
  // stays valid.
  for (const std::vector<uint32_t>& palette : {std::vector<uint32_t>{0x000000, 0xFFFFFF}, EgaColours(), CubeAndGreys()}) {
    const int32_t bits = palette.size() == 2 ? 1 : palette.size() == 16 ? 4 : 8;
    ASSERT_EQ(ConvertImage(image, bits, PaletteChoice::Standard, true, nullptr, 0, &out), TK_SUCCESS);
    // Comparing indices instead of colours also pins down how ties between equally near entries
    // are settled.
    EXPECT_EQ(Indices(out), ReferenceReduction(image, palette, true)) << bits << " bits";
    ReleaseImage(&out);
  }
  ReleaseImage(&image);
}

TEST(Reduce, DitheringKeepsTheMeanGrey) {
  BitmapRecord grey{};
  ASSERT_EQ(AllocateImage(&grey, 64, 64, 24), TK_SUCCESS);
  std::fill(grey.Pixels, grey.Pixels + 64 * 64 * 3, 0x80);
  for (bool dither : {false, true}) {
    BitmapRecord out{};
    ASSERT_EQ(ConvertImage(grey, 1, PaletteChoice::Standard, dither, nullptr, 0, &out), TK_SUCCESS);
    std::vector<uint32_t> got = Colours(out);
    double white = double(std::count(got.begin(), got.end(), 0xFFFFFFu)) / double(got.size());
    if (dither) {
      // Black and white average to the grey when 128 / 255, about 50.2 percent, of the pixels are
      // white. The tolerance allows roughly 82 of the 4096 pixels either way.
      EXPECT_NEAR(white, 128.0 / 255.0, 0.02);
    } else {
      EXPECT_EQ(white, 1.0);  // 0x80 is nearer white than black
    }
    ReleaseImage(&out);
  }
  ReleaseImage(&grey);
}

}  // namespace
