// The codec table: one row per format, strictest signature first. Probing,
// loading, writing, the depth checks and the dialogs' format lists all read
// it, so a new format or depth is one row here and one source of its own.
#include <cctype>
#include <cstring>
#include <iterator>

#include "toolkit/files/codec.h"

// Reading picks a row by asking each probe in table order about the file's first bytes. Writing
// picks one by format number and, where a format has both a container and a single-page row, by
// the path's extension. Callers then work through the row's function pointers, null where the row
// offers no such operation. They get pointers into one constant table, so rows can be compared by
// address, as EditPages does before it changes an existing file.
const uint32_t kBlackAndWhite[2] = {0x000000, 0xFFFFFF};

namespace {

// Depths must ascend: for depth 0 WriteFile takes the first entry not below the image's own depth,
// else the last.
constexpr int32_t kIndexedAndRgbBits[] = {1, 4, 8, 24};
constexpr int32_t kGreyAndRgbBits[] = {8, 24};

// The table's encode pointer passes a quality, which EncodePcx does not take, so it is dropped
// here.
int32_t EncodePcxPage(const BitmapRecord& image, int32_t, std::vector<uint8_t>* out) { return EncodePcx(image, out); }
int32_t EncodeBmpFile(const BitmapRecord& image, int32_t, std::vector<uint8_t>* out) { return EncodeBmp(image, out); }

// The DCX row's encode yields a single PCX page; editPages then puts it into the container.
const Codec kCodecs[] = {
    {{TK_FORMAT_PCX, "DCX", "*.dcx", kIndexedAndRgbBits, 4, false, true},
     IsDcx, DcxPageCount, DcxLocatePage, DcxDecodePage, DcxEditPages, DecodePcx, EncodePcxPage, kBlackAndWhite, false},
    {{TK_FORMAT_TIFF, "TIFF", "*.tif;*.tiff", kIndexedAndRgbBits, 4, false, true},
     IsTiff, TiffPageCount, TiffLocatePage, TiffDecodePage, TiffEditPages, nullptr, EncodeTiff, kBlackAndWhite, false},
    {{TK_FORMAT_PNG, "PNG", "*.png", kIndexedAndRgbBits, 4, false, false},
     IsPng, nullptr, nullptr, nullptr, nullptr, DecodePng, EncodePng, nullptr, false},
    {{TK_FORMAT_GIF, "GIF", "*.gif", nullptr, 0, false, true},
     IsGif, GifPageCount, GifLocatePage, GifDecodePage, nullptr, nullptr, nullptr, nullptr, false},
    {{TK_FORMAT_JPEG, "JPEG JFIF", "*.jpg;*.jpeg;*.jpe;*.jfif", kGreyAndRgbBits, 2, true, false},
     IsJpeg, nullptr, nullptr, nullptr, nullptr, DecodeJpeg, EncodeJpeg, nullptr, true},
    {{TK_FORMAT_BMP, "Windows BMP", "*.bmp", kIndexedAndRgbBits, 4, false, false},
     IsBmp, nullptr, nullptr, nullptr, nullptr, DecodeBmp, EncodeBmpFile, nullptr, false},
    {{TK_FORMAT_PCX, "PCX", "*.pcx", kIndexedAndRgbBits, 4, false, false},
     IsPcx, nullptr, nullptr, nullptr, nullptr, DecodePcx, EncodePcxPage, kBlackAndWhite, false},
};

}  // namespace

int32_t TkFormatCount() { return static_cast<int32_t>(std::size(kCodecs)); }

const TkFormatDescription* TkFormat(int32_t index) {
  return index >= 0 && index < TkFormatCount() ? &kCodecs[index].description : nullptr;
}

bool TkNameHasExtensionOf(const char* path, const TkFormatDescription* format) {
  const size_t length = std::strlen(path);
  for (const char* p = format->Patterns; *p;) {
    const char* end = std::strchr(p, ';');
    if (!end) end = p + std::strlen(p);
    const size_t n = static_cast<size_t>(end - p) - 1;  // the pattern less its "*"
    // For "*.tif" n is 4, dot included, so "a.TIF" is compared from index 1. A shorter path is
    // skipped, as length - n would wrap around.
    if (length >= n) {
      bool same = true;
      // Only the path is lowered, so the patterns must be in lower case.
      for (size_t i = 0; i < n && same; ++i)
        same = std::tolower(static_cast<unsigned char>(path[length - n + i])) == p[1 + i];
      if (same) return true;
    }
    p = *end ? end + 1 : end;
  }
  return false;
}

const Codec* CodecOfContent(ByteSpan head) {
  for (const Codec& codec : kCodecs)
    if (codec.probe(head)) return &codec;
  return nullptr;
}

const Codec* CodecForWriting(int32_t format, const char* path) {
  const Codec* single = nullptr;
  const Codec* container = nullptr;
  for (const Codec& codec : kCodecs) {
    // GIF has no encoder, so asking to write it ends in null.
    if (codec.description.Format != format || !codec.encode) continue;
    // For TK_FORMAT_PCX, "a.dcx" returns at the DCX row, while "a.tmp" only notes that row and
    // ends with the PCX one.
    if (!codec.description.HoldsPages) single = single ? single : &codec;
    else if (TkNameHasExtensionOf(path, &codec.description)) return &codec;
    else container = container ? container : &codec;
  }
  // A format that is only a container (TIFF) is written as one whatever the name.
  return single ? single : container;
}
