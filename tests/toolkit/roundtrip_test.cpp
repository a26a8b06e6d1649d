// Round trips: every format and depth the toolkit writes reads back to the
// stated reduction of the image, and an independent reader sees the same pixels.
#include <gtest/gtest.h>

#include <set>

#include "fixtures.h"
#include "toolkit/files/codec.h"

namespace {

struct Target {
  int32_t format, bits;
  const char* extension;
};
constexpr Target kTargets[] = {
    {TK_FORMAT_BMP, 1, "bmp"}, {TK_FORMAT_BMP, 4, "bmp"}, {TK_FORMAT_BMP, 8, "bmp"}, {TK_FORMAT_BMP, 24, "bmp"},
    {TK_FORMAT_PCX, 1, "pcx"}, {TK_FORMAT_PCX, 4, "pcx"}, {TK_FORMAT_PCX, 8, "pcx"}, {TK_FORMAT_PCX, 24, "pcx"},
    {TK_FORMAT_JPEG, 8, "jpg"}, {TK_FORMAT_JPEG, 24, "jpg"},
    {TK_FORMAT_TIFF, 1, "tif"}, {TK_FORMAT_TIFF, 4, "tif"}, {TK_FORMAT_TIFF, 8, "tif"}, {TK_FORMAT_TIFF, 24, "tif"},
    {TK_FORMAT_PNG, 1, "png"}, {TK_FORMAT_PNG, 4, "png"}, {TK_FORMAT_PNG, 8, "png"}, {TK_FORMAT_PNG, 24, "png"},
};

// What the writer stores, worked out without the toolkit's reduction where it
// can be: the image's own colours when they fit the depth, the standard palette
// (black and white for 1-bit PCX and TIFF) by the test's own reduction; only a median
// cut of too many colours is taken from ConvertImage.
std::vector<uint32_t> Expected(const BitmapRecord& source, const Target& t, int32_t saveFlags, bool dither) {
  const std::vector<uint32_t> own = Colours(source);
  const size_t distinct = std::set<uint32_t>(own.begin(), own.end()).size();
  const bool mono = (t.format == TK_FORMAT_PCX || t.format == TK_FORMAT_TIFF) && t.bits == 1;
  const bool indicesFit = source.BitsPerPixel <= t.bits;
  if (t.bits == 24 || (!mono && indicesFit) || (!mono && saveFlags == TK_SAVE_DIRECT && distinct <= (1u << t.bits)))
    return own;
  if (mono || saveFlags == TK_SAVE_REDUCE) {
    const std::vector<uint32_t> palette =
        t.bits == 1 ? std::vector<uint32_t>{0x000000, 0xFFFFFF} : t.bits == 4 ? EgaColours() : CubeAndGreys();
    std::vector<uint32_t> colours;
    for (int index : ReferenceReduction(source, palette, dither)) colours.push_back(palette[index]);
    return colours;
  }
  BitmapRecord reduced{};
  EXPECT_EQ(ConvertImage(source, t.bits, PaletteChoice::FromImage, dither, nullptr, 0, &reduced), TK_SUCCESS);
  std::vector<uint32_t> colours = Colours(reduced);
  ReleaseImage(&reduced);
  return colours;
}

int MaxDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int((a[i] >> 8 * k) & 255) - int((b[i] >> 8 * k) & 255)));
  return worst;
}

// Pillow reads 16-colour PCX planes with a stride of its own making when the
// bytes per plane line are odd (37 pixels: 5 bytes), so ImageMagick reads those;
// ImageMagick in turn reads every 1-bit PCX inverted, so Pillow reads all the rest.
bool ForImageMagick(const Target& t) { return t.format == TK_FORMAT_PCX && t.bits == 4; }

struct Written {
  std::string path, trace;
  Target target;
  std::vector<uint32_t> ours;
};

TEST(RoundTrip, EveryFormatAndDepth) {
  BitmapRecord sources[] = {MakeImage(37, 23, 24), MakeImage(37, 23, 8, 200), MakeImage(37, 23, 4, 12)};
  std::vector<Written> written;
  for (const BitmapRecord& source : sources) {
    for (const Target& t : kTargets) {
      for (bool dither : {false, true}) {
        const std::string trace = std::to_string(source.BitsPerPixel) + " bits to " + t.extension + " at " +
                                  std::to_string(t.bits) + (dither ? ", dithered" : "");
        SCOPED_TRACE(trace);
        // The viewer's rule for the save flags.
        const int32_t flags = t.bits > 4 || t.bits == source.BitsPerPixel ? TK_SAVE_DIRECT : TK_SAVE_REDUCE;
        const std::string path = TempPath(std::to_string(written.size()) + "." + t.extension);
        SaveOptionsRecord options{};
        DefaultSaveOptions(&options);
        options.Value = dither;
        BitmapRecord copy = source;
        ASSERT_EQ(WriteImageFile(path.c_str(), &copy, t.format, t.bits, 2, flags, nullptr, nullptr, &options), TK_SUCCESS);

        BitmapRecord back{};
        ASSERT_EQ(Load(path, &back), TK_SUCCESS);
        EXPECT_EQ(back.BitsPerPixel, t.bits);
        const std::vector<uint32_t> ours = Colours(back);
        if (t.format == TK_FORMAT_JPEG) {
          std::vector<uint32_t> want = Colours(source);
          if (t.bits == 8)
            for (uint32_t& c : want) c = Luminance(c) * 0x010101u;
          EXPECT_LE(MaxDifference(ours, want), 12);
        } else {
          EXPECT_EQ(ours, Expected(source, t, flags, dither));
        }
        ReleaseImage(&back);
        written.push_back({path, trace, t, ours});
      }
    }
  }
  for (BitmapRecord& source : sources) ReleaseImage(&source);

  // The same pixels through an independent reader.
  std::vector<std::string> forPillow;
  for (const Written& w : written)
    if (!ForImageMagick(w.target)) forPillow.push_back(w.path);
  std::string why;
  std::optional<std::vector<PeerImage>> pillow = PillowDecodeAll(forPillow, &why);
  size_t next = 0;
  for (const Written& w : written) {
    SCOPED_TRACE(w.trace);
    std::optional<PeerImage> peer;
    if (ForImageMagick(w.target)) peer = ImageMagickDecode(w.path, 1, &why);
    else if (pillow) peer = (*pillow)[next++];
    if (!peer) continue;
    EXPECT_EQ(peer->width, 37);
    EXPECT_EQ(peer->height, 23);
    EXPECT_EQ(peer->colours, w.ours);
  }
  if (!why.empty()) GTEST_SKIP() << "peer checks skipped: " << why;
}

TEST(RoundTrip, JpegQualityTradesSizeForFidelity) {
  BitmapRecord image = MakeImage(64, 64, 24);
  size_t previous = SIZE_MAX;
  int previousError = -1;
  for (int32_t quality : {2, 27, 77, 101}) {
    SCOPED_TRACE(quality);
    const std::string path = TempPath("quality.jpg");
    ASSERT_EQ(WriteImageFile(path.c_str(), &image, TK_FORMAT_JPEG, 24, quality, TK_SAVE_DIRECT, nullptr, nullptr, nullptr),
              TK_SUCCESS);
    size_t size = ReadBytes(path).size();
    BitmapRecord back{};
    ASSERT_EQ(Load(path, &back), TK_SUCCESS);
    int error = MaxDifference(Colours(back), Colours(image));
    ReleaseImage(&back);
    EXPECT_LT(size, previous);
    EXPECT_GE(error, previousError);
    previous = size, previousError = error;
  }
  ReleaseImage(&image);
}

TEST(RoundTrip, RefusedWrites) {
  BitmapRecord image = MakeImage(4, 4, 24), empty{};
  const std::string path = TempPath("refused.jpg");
  struct Case {
    const char* name;
    BitmapRecord* bitmap;
    int32_t format, bits, flags, result;
  } cases[] = {
      {"JPEG at 4 bits", &image, TK_FORMAT_JPEG, 4, TK_SAVE_DIRECT, TK_ERR_DEPTH},
      {"BMP at 16 bits", &image, TK_FORMAT_BMP, 16, TK_SAVE_DIRECT, TK_ERR_DEPTH},
      {"unknown format", &image, 12, 24, TK_SAVE_DIRECT, TK_ERR_ARGUMENT},
      {"unknown save flags", &image, TK_FORMAT_BMP, 24, 3, TK_ERR_ARGUMENT},
      {"no image", &empty, TK_FORMAT_BMP, 24, TK_SAVE_DIRECT, TK_ERR_NO_IMAGE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WriteImageFile(path.c_str(), c.bitmap, c.format, c.bits, 2, c.flags, nullptr, nullptr, nullptr), c.result)
        << c.name;
  EXPECT_EQ(WriteImageFile("/no/such/folder/x.bmp", &image, TK_FORMAT_BMP, 24, 2, TK_SAVE_DIRECT, nullptr, nullptr, nullptr),
            TK_ERR_CREATE);
  ReleaseImage(&image);
}

// Depth 0 writes the image's own depth, or the next the format has (JPEG: grey for indexed images).
TEST(RoundTrip, DepthZeroKeepsTheImagesDepth) {
  struct Case {
    int32_t imageBits, format, written;
  } cases[] = {
      {1, TK_FORMAT_BMP, 1},   {2, TK_FORMAT_BMP, 4},  {4, TK_FORMAT_PCX, 4},  {8, TK_FORMAT_PCX, 8},
      {24, TK_FORMAT_BMP, 24}, {1, TK_FORMAT_JPEG, 8}, {8, TK_FORMAT_JPEG, 8}, {24, TK_FORMAT_JPEG, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.imageBits) + " bits, format " + std::to_string(c.format));
    BitmapRecord image = MakeImage(6, 5, c.imageBits);
    const std::string path = TempPath("own-depth");
    ASSERT_EQ(WriteImageFile(path.c_str(), &image, c.format, 0, 2, TK_SAVE_DIRECT, nullptr, nullptr, nullptr), TK_SUCCESS);
    BitmapRecord back{};
    ASSERT_EQ(Load(path, &back), TK_SUCCESS);
    EXPECT_EQ(back.BitsPerPixel, c.written);
    ReleaseImage(&back);
    ReleaseImage(&image);
  }
}

// The content decides the format, not the name.
TEST(RoundTrip, FormatComesFromTheContent) {
  BitmapRecord image = MakeImage(5, 3, 8, 7);
  const std::string path = TempPath("really-a-pcx.bmp");
  ASSERT_EQ(WriteImageFile(path.c_str(), &image, TK_FORMAT_PCX, 8, 2, TK_SAVE_DIRECT, nullptr, nullptr, nullptr), TK_SUCCESS);
  BitmapRecord back{};
  ASSERT_EQ(Load(path, &back), TK_SUCCESS);
  EXPECT_EQ(Colours(back), Colours(image));
  ReleaseImage(&back);
  ReleaseImage(&image);
}

}  // namespace
