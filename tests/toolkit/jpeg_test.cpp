// JPEG: EXIF orientation, baseline, progressive and grey decoding, and damaged files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixtures.h"
#include "toolkit/files/codec.h"

#include <jpeglib.h>

namespace {

Bytes Exif(bool little, uint16_t type, uint32_t value, uint32_t ifdOffset = 8, uint16_t entries = 1) {
  Bytes b = {'E', 'x', 'i', 'f', 0, 0};
  auto put16 = [&](uint32_t v) {
    if (little) b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
    else b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v));
  };
  auto put32 = [&](uint32_t v) {
    if (little) put16(v & 0xFFFF), put16(v >> 16);
    else put16(v >> 16), put16(v & 0xFFFF);
  };
  b.push_back(little ? 'I' : 'M'), b.push_back(little ? 'I' : 'M');
  put16(42), put32(ifdOffset), put16(entries);
  put16(0x0112), put16(type), put32(1);
  if (type == 3) put16(value), put16(0);
  else put32(value);
  put32(0);
  return b;
}

TEST(Jpeg, ReadsExifOrientationDefensively) {
  const Bytes whole = Exif(true, 3, 6);
  struct Case {
    const char* name;
    Bytes app1;
    int32_t value;
  } cases[] = {
      {"little-endian SHORT", Exif(true, 3, 6), 6},
      {"big-endian SHORT", Exif(false, 3, 8), 8},
      {"stored as LONG", Exif(true, 4, 5), 5},
      {"value 0", Exif(true, 3, 0), 1},
      {"value 9", Exif(false, 3, 9), 1},
      {"value 65535", Exif(true, 3, 65535), 1},
      {"IFD offset past the end", Exif(true, 3, 6, 5000), 1},
      {"more entries than bytes", Exif(true, 3, 6, 8, 60000), 6},
      {"cut inside the entry", Bytes(whole.begin(), whole.begin() + 22), 1},
      {"not EXIF", Bytes{'J', 'F', 'I', 'F', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ExifOrientation({c.app1.data(), c.app1.size()}), c.value) << c.name;
}

TEST(Jpeg, OrientationCodesSwapExactlyFourFiveSevenEight) {
  const int32_t expected[9] = {TK_ORIENT_NORMAL, TK_ORIENT_NORMAL, TK_ORIENT_MIRROR, TK_ORIENT_ROTATE_180,
                               TK_ORIENT_FLIP, TK_ORIENT_TRANSPOSE, TK_ORIENT_ROTATE_90, TK_ORIENT_TRANSVERSE,
                               TK_ORIENT_ROTATE_270};
  for (int exif = 0; exif <= 8; ++exif) EXPECT_EQ(TkOrientationFromExif(exif), expected[exif]) << exif;
  for (int code = 0; code <= 9; ++code)
    EXPECT_EQ(TkOrientationSwapsSides(code), code == 4 || code == 5 || code == 7 || code == 8) << code;
  // EXIF 5 to 8 stand the picture on its side, and only they.
  for (int exif = 1; exif <= 8; ++exif) EXPECT_EQ(TkOrientationSwapsSides(TkOrientationFromExif(exif)), exif >= 5);
}

// A JPEG written straight through libjpeg, one row at a time from row(y);
// configure adjusts the settings after the defaults.
template <class Configure, class Row>
Bytes CompressJpeg(int width, int height, int components, J_COLOR_SPACE space, Configure configure, Row row) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(width), info.image_height = JDIMENSION(height);
  info.input_components = components, info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  configure(info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW line = row(info.next_scanline);
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// A progressive JPEG of the image.
Bytes ProgressiveJpeg(const BitmapRecord& image) {
  return CompressJpeg(
      image.Width, image.Height, 3, JCS_RGB,
      [](jpeg_compress_struct& info) {
        info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
        jpeg_simple_progression(&info);
      },
      [&](JDIMENSION y) { return image.Pixels + y * image.Stride; });
}

// A solid 16 x 16 CMYK JPEG; libjpeg marks it Adobe, whose inks are stored inverted.
Bytes CmykJpeg(const uint8_t inverted[4]) {
  uint8_t line[16 * 4];
  for (int i = 0; i < 64; ++i) line[i] = inverted[i % 4];
  return CompressJpeg(
      16, 16, 4, JCS_CMYK, [](jpeg_compress_struct&) {}, [&](JDIMENSION) { return line; });
}

TEST(Jpeg, DecodesAdobeCmyk) {
  const uint8_t magenta[4] = {255, 0, 255, 255};   // no cyan, full magenta, no yellow, no black
  const uint8_t halfGrey[4] = {255, 255, 255, 128};  // half black
  for (auto [inks, rgb] : {std::pair{magenta, 0xFF00FFu}, std::pair{halfGrey, 0x808080u}}) {
    Bytes file = CmykJpeg(inks);
    BitmapRecord bitmap{};
    ASSERT_EQ(DecodeJpeg({file.data(), file.size()}, &bitmap), TK_SUCCESS);
    ASSERT_EQ(bitmap.BitsPerPixel, 24);
    uint32_t got = PixelColour(bitmap, 7, 7);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(int((got >> 8 * k) & 255), int((rgb >> 8 * k) & 255), 3) << std::hex << got;
    ReleaseImage(&bitmap);
  }
}

int MaxDifference(const BitmapRecord& a, const BitmapRecord& b) {
  int worst = 0;
  std::vector<uint32_t> ca = Colours(a), cb = Colours(b);
  for (size_t i = 0; i < ca.size(); ++i)
    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int((ca[i] >> 8 * k) & 255) - int((cb[i] >> 8 * k) & 255)));
  return worst;
}

TEST(Jpeg, DecodesBaselineProgressiveAndGrey) {
  BitmapRecord image = MakeImage(40, 24, 24);
  image.Orientation = TK_ORIENT_ROTATE_90;
  Bytes baseline, grey;
  ASSERT_EQ(EncodeJpeg(image, 2, &baseline), TK_SUCCESS);
  BitmapRecord greyImage{};
  ASSERT_EQ(AllocateImage(&greyImage, 40, 24, 8), TK_SUCCESS);
  for (uint32_t i = 0; i < 256; ++i) greyImage.Palette[i] = i * 0x010101;
  for (int i = 0; i < 40 * 24; ++i) greyImage.Pixels[i] = uint8_t(i % 200);
  ASSERT_EQ(EncodeJpeg(greyImage, 2, &grey), TK_SUCCESS);
  const Bytes progressive = ProgressiveJpeg(image);

  struct Case {
    const char* name;
    const Bytes& file;
    const BitmapRecord& original;
    int32_t bits, orientation, tolerance;
  } cases[] = {
      {"baseline, quality 2, EXIF orientation 6", baseline, image, 24, TK_ORIENT_ROTATE_90, 6},
      {"progressive", progressive, image, 24, TK_ORIENT_NORMAL, 6},
      {"grey", grey, greyImage, 8, TK_ORIENT_NORMAL, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapRecord bitmap{};
    ASSERT_EQ(DecodeJpeg({c.file.data(), c.file.size()}, &bitmap), TK_SUCCESS);
    EXPECT_EQ(bitmap.BitsPerPixel, c.bits);
    EXPECT_EQ(bitmap.Orientation, c.orientation);
    EXPECT_LE(MaxDifference(bitmap, c.original), c.tolerance);
    ReleaseImage(&bitmap);
  }
  ReleaseImage(&image);
  ReleaseImage(&greyImage);
}

TEST(Jpeg, DamagedFiles) {
  BitmapRecord image = MakeImage(64, 48, 24);
  Bytes file;
  ASSERT_EQ(EncodeJpeg(image, 27, &file), TK_SUCCESS);
  ReleaseImage(&image);
  BitmapRecord bitmap{};

  Bytes noEoi(file.begin(), file.end() - 2);  // only the EOI marker is missing: the picture is whole
  EXPECT_EQ(DecodeJpeg({noEoi.data(), noEoi.size()}, &bitmap), TK_SUCCESS);
  ReleaseImage(&bitmap);

  Bytes cut(file.begin(), file.begin() + file.size() * 2 / 3);
  EXPECT_EQ(DecodeJpeg({cut.data(), cut.size()}, &bitmap), TK_ERR_TRUNCATED);

  // The frame header (SOF0) claims 65500 x 65500.
  Bytes huge = file;
  for (size_t i = 2; i + 9 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = 0xFF, huge[i + 6] = 0xDC, huge[i + 7] = 0xFF, huge[i + 8] = 0xDC;
      break;
    }
  EXPECT_EQ(DecodeJpeg({huge.data(), huge.size()}, &bitmap), TK_ERR_TOO_LARGE);

  for (size_t n = 0; n < file.size(); n += 7) {
    DecodeJpeg({file.data(), n}, &bitmap);
    ReleaseImage(&bitmap);
  }
  EXPECT_FALSE(bitmap.Flags & TK_BITMAP_HOLDS_IMAGE);
}

// The bytes of a JPEG file up to its first scan's entropy data: every marker
// segment before it and that scan's SOS segment (returned apart).
void SplitAtFirstScan(const Bytes& file, Bytes* header, Bytes* scan) {
  size_t at = 2;
  while (at + 4 <= file.size()) {
    const size_t length = 2 + (size_t(file[at + 2]) << 8 | file[at + 3]);
    if (file[at + 1] == 0xDA) {
      header->assign(file.begin(), file.begin() + at);
      scan->assign(file.begin() + at, file.begin() + at + length);
      return;
    }
    at += length;
  }
  ADD_FAILURE() << "no scan";
}

// The frame header (SOF0, SOF2, or SOF9, SOF10 of arithmetic coding) made to claim width x height.
void ClaimSize(Bytes* header, int width, int height) {
  for (size_t i = 2; i + 9 < header->size(); ++i)
    if ((*header)[i] == 0xFF && ((*header)[i + 1] == 0xC0 || (*header)[i + 1] == 0xC2 || (*header)[i + 1] == 0xC9 ||
                                 (*header)[i + 1] == 0xCA)) {
      (*header)[i + 5] = uint8_t(height >> 8), (*header)[i + 6] = uint8_t(height);
      (*header)[i + 7] = uint8_t(width >> 8), (*header)[i + 8] = uint8_t(width);
      return;
    }
}

// Small files that demanded huge pictures or endless work: a baseline frame of
// 16384 x 16384 with one empty scan and EOI (768 MB decoded), and 10,000 empty
// progressive scans (3 min 35 s at 11000 x 11000; refused at once, a picture
// that size needing more data, and at 64 x 64 after 500 scans).
TEST(Jpeg, SmallFilesDemandingHugeWorkAreRefused) {
  BitmapRecord image = MakeImage(64, 64, 24);
  Bytes baseline, progressive = ProgressiveJpeg(image);
  ASSERT_EQ(EncodeJpeg(image, 77, &baseline), TK_SUCCESS);
  ReleaseImage(&image);
  // The file's header with the frame claiming width x height, then its first scan `scans` times, no data, and EOI.
  auto emptyScans = [](const Bytes& file, int width, int height, int scans) {
    Bytes header, scan;
    SplitAtFirstScan(file, &header, &scan);
    ClaimSize(&header, width, height);
    for (int i = 0; i < scans; ++i) header.insert(header.end(), scan.begin(), scan.end());
    header.insert(header.end(), {0xFF, 0xD9});
    return header;
  };
  struct Case {
    const char* name;
    Bytes file;
    int32_t result;
  } cases[] = {
      {"baseline 16384 x 16384, one empty scan", emptyScans(baseline, 16384, 16384, 1), TK_ERR_IMPLAUSIBLE},
      {"progressive 11000 x 11000, 10,000 empty scans", emptyScans(progressive, 11000, 11000, 10000), TK_ERR_IMPLAUSIBLE},
      {"progressive 64 x 64, 10,000 empty scans", emptyScans(progressive, 64, 64, 10000), TK_ERR_TOO_MANY_SCANS},
      {"progressive 64 x 64, 500 empty scans", emptyScans(progressive, 64, 64, 500), TK_SUCCESS},
  };
  for (const Case& c : cases) {
    BitmapRecord bitmap{};
    EXPECT_EQ(DecodeJpeg({c.file.data(), c.file.size()}, &bitmap), c.result) << c.name << ", " << c.file.size() << " bytes";
    ReleaseImage(&bitmap);
  }
}

// The largest picture accepted, when its data is really there, still decodes.
TEST(Jpeg, LargestPictureWithItsDataDecodes) {
  std::vector<uint8_t> row(TK_MAX_SIDE, 128);
  const Bytes file = CompressJpeg(
      TK_MAX_SIDE, TK_MAX_SIDE, 1, JCS_GRAYSCALE, [](jpeg_compress_struct&) {}, [&](JDIMENSION) { return row.data(); });
  BitmapRecord bitmap{};
  ASSERT_EQ(DecodeJpeg({file.data(), file.size()}, &bitmap), TK_SUCCESS) << file.size() << " bytes";
  EXPECT_EQ(bitmap.Width, TK_MAX_SIDE);
  EXPECT_EQ(bitmap.Height, TK_MAX_SIDE);
  EXPECT_EQ(PixelColour(bitmap, TK_MAX_SIDE - 1, TK_MAX_SIDE - 1), 0x808080u);
  ReleaseImage(&bitmap);
}

// libjpeg's arithmetic decoder reads zeros past the end without complaint:
// a 16384 x 16384 frame from a hundred bytes was decoded (1.35 s, 790 MB), and
// a few KB of progressive scans took minutes. Arithmetic coding is held to 64
// blocks a bit of the file, over all its scans; a real file of it still decodes.
// Layouts libjpeg does not decode are "unsupported", and a progressive image
// whose coefficients pass the memory limit is "too large".
TEST(Jpeg, ArithmeticCodingAndUnreadLayouts) {
  BitmapRecord image = MakeImage(64, 48, 24);
  auto rows = [&](JDIMENSION y) { return image.Pixels + y * image.Stride; };
  const Bytes arithmetic = CompressJpeg(64, 48, 3, JCS_RGB, [](jpeg_compress_struct& i) {
    i.arith_code = TRUE;
    i.comp_info[0].h_samp_factor = i.comp_info[0].v_samp_factor = 1;
  }, rows);
  const Bytes progressive = CompressJpeg(64, 48, 3, JCS_RGB, [](jpeg_compress_struct& i) {
    i.arith_code = TRUE;
    i.comp_info[0].h_samp_factor = i.comp_info[0].v_samp_factor = 1;
    jpeg_simple_progression(&i);
  }, rows);
  Bytes baseline;
  ASSERT_EQ(EncodeJpeg(image, 27, &baseline), TK_SUCCESS);
  std::vector<uint8_t> greyRow(64, 99);
  const Bytes grey = CompressJpeg(64, 64, 1, JCS_GRAYSCALE, [](jpeg_compress_struct& i) { jpeg_simple_progression(&i); },
                                  [&](JDIMENSION) { return greyRow.data(); });
  // The header claiming width x height, then its first scan `scans` times with `data` bytes of zeros each, and EOI.
  auto scansOf = [](const Bytes& file, int width, int height, int scans, size_t data) {
    Bytes header, scan;
    SplitAtFirstScan(file, &header, &scan);
    ClaimSize(&header, width, height);
    for (int i = 0; i < scans; ++i) {
      header.insert(header.end(), scan.begin(), scan.end());
      header.insert(header.end(), data, 0);
    }
    header.insert(header.end(), {0xFF, 0xD9});
    return header;
  };
  auto marked = [&](uint8_t sof, int precision) {  // the baseline file's frame header as another kind
    Bytes b = baseline;
    for (size_t i = 2; i + 4 < b.size(); ++i)
      if (b[i] == 0xFF && b[i + 1] == 0xC0) {
        b[i + 1] = sof, b[i + 4] = uint8_t(precision);
        break;
      }
    return b;
  };
  struct Case {
    const char* name;
    Bytes file;
    int32_t result;
  } cases[] = {
      {"arithmetic, 64 x 48", arithmetic, TK_SUCCESS},
      {"arithmetic progressive, 64 x 48", progressive, TK_SUCCESS},
      {"arithmetic 16384 x 16384, one empty scan", scansOf(arithmetic, 16384, 16384, 1, 0), TK_ERR_IMPLAUSIBLE},
      {"arithmetic progressive 2000 x 2000, 400 scans", scansOf(progressive, 2000, 2000, 400, 8), TK_ERR_IMPLAUSIBLE},
      {"12 bits", marked(0xC0, 12), TK_ERR_UNSUPPORTED},
      {"lossless", marked(0xC3, 8), TK_ERR_UNSUPPORTED},
      {"hierarchical", marked(0xC5, 8), TK_ERR_UNSUPPORTED},
      {"progressive 12000 x 12000: coefficients beyond the memory limit", scansOf(grey, 12000, 12000, 1, 300000),
       TK_ERR_TOO_LARGE},
  };
  for (const Case& c : cases) {
    BitmapRecord bitmap{};
    EXPECT_EQ(DecodeJpeg({c.file.data(), c.file.size()}, &bitmap), c.result) << c.name << ", " << c.file.size() << " bytes";
    if (c.result == TK_SUCCESS) {
      EXPECT_LE(MaxDifference(bitmap, image), 8) << c.name;
    }
    ReleaseImage(&bitmap);
  }
  ReleaseImage(&image);
}

}  // namespace
