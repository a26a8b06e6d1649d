// The file operations: page counts, loading a page and writing a file. The
// format is told by the content; each format's codec sits in its own source.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "toolkit/files/codec.h"
#include "toolkit/kernel/image.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

int32_t FileSize(FILE* f, uint64_t* size) {
  if (std::fseek(f, 0, SEEK_END) != 0) return TK_ERR_OPEN;
  long end = std::ftell(f);
  if (end < 0 || std::fseek(f, 0, SEEK_SET) != 0) return TK_ERR_OPEN;
  *size = static_cast<uint64_t>(end);
  return TK_SUCCESS;
}

// Bytes [begin, end) of an open file.
int32_t ReadRange(FILE* f, uint64_t begin, uint64_t end, std::vector<uint8_t>* bytes) {
  if (end - begin > static_cast<uint64_t>(TK_MAX_FILE_BYTES)) return TK_ERR_TOO_LARGE;
  bytes->resize(static_cast<size_t>(end - begin));
  if (std::fseek(f, static_cast<long>(begin), SEEK_SET) != 0) return TK_ERR_OPEN;
  if (std::fread(bytes->data(), 1, bytes->size(), f) != bytes->size()) return TK_ERR_OPEN;
  return TK_SUCCESS;
}

// The first bytes of a file (enough for any signature and a whole DCX table) and its size.
struct OpenedFile {
  std::unique_ptr<FILE, FileCloser> file;
  uint64_t size = 0;
  std::vector<uint8_t> head;
};

int32_t OpenImageFile(const char* path, OpenedFile* opened) {
  opened->file.reset(std::fopen(path, "rb"));
  if (!opened->file) return TK_ERR_OPEN;
  if (int32_t r = FileSize(opened->file.get(), &opened->size); r != TK_SUCCESS) return r;
  if (opened->size == 0) return TK_ERR_TRUNCATED;
  return ReadRange(opened->file.get(), 0, std::min<uint64_t>(opened->size, kProbeBytes), &opened->head);
}

// Writes beside the target and renames over it, so a failed write keeps the old file.
int32_t ReplaceFile(const char* path, const std::vector<uint8_t>& bytes) {
  std::string temporary = std::string(path) + ".tmp~";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return TK_ERR_CREATE;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  written = std::fclose(f) == 0 && written;
  if (!written || std::rename(temporary.c_str(), path) != 0) {
    std::remove(temporary.c_str());
    return TK_ERR_CREATE;
  }
  return TK_SUCCESS;
}

// The image at the depth a format writes, reduced as the save flags say.
int32_t PrepareForWriting(const BitmapRecord& image, const Codec& codec, int32_t bits, int32_t saveFlags, bool dither,
                          BitmapRecord* out) {
  if (codec.greyAt8 && bits == 8 && image.BitsPerPixel == 24) {
    if (int32_t r = AllocateImage(out, image.Width, image.Height, 8); r != TK_SUCCESS) return r;
    out->Orientation = image.Orientation;
    for (uint32_t i = 0; i < 256; ++i) out->Palette[i] = i * 0x010101;
    for (int32_t y = 0; y < image.Height; ++y)
      for (int32_t x = 0; x < image.Width; ++x)
        out->Pixels[static_cast<size_t>(y) * out->Stride + x] = Luminance(PixelColour(image, x, y));
    return TK_SUCCESS;
  }
  PaletteChoice choice = saveFlags == TK_SAVE_REDUCE ? PaletteChoice::Standard : PaletteChoice::FromImage;
  // A format whose 1-bit files every reader shows in fixed colours gets its image in those colours.
  const uint32_t* mono = bits == 1 ? codec.monoPalette : nullptr;
  bool alreadyMono = mono && image.BitsPerPixel == 1 && image.Palette[0] == mono[0] && image.Palette[1] == mono[1];
  return ConvertImage(image, bits, choice, dither, mono && !alreadyMono ? mono : nullptr, 2, out);
}

// The container file after the page operation of the options.
int32_t EditPages(const Codec& codec, const char* path, const std::vector<uint8_t>& page, uint8_t pageFlags,
                  int32_t count, std::vector<uint8_t>* out) {
  std::vector<uint8_t> old;
  std::vector<ByteSpan> pages;
  OpenedFile opened;
  const int32_t openResult = OpenImageFile(path, &opened);
  std::error_code error;
  // A file that exists but cannot be read is refused, not replaced.
  if (openResult == TK_ERR_OPEN && std::filesystem::exists(path, error)) return TK_ERR_OPEN;
  if (openResult == TK_SUCCESS) {
    // Never overwrite another kind of file.
    if (CodecOfContent({opened.head.data(), opened.head.size()}) != &codec) return TK_ERR_UNKNOWN_FORMAT;
    if (int32_t r = ReadRange(opened.file.get(), 0, opened.size, &old); r != TK_SUCCESS) return r;
    if (int32_t r = codec.pages({old.data(), old.size()}, &pages); r != TK_SUCCESS) return r;
  }
  const ByteSpan added{page.data(), page.size()};
  const size_t n = pages.size();
  if (pageFlags == TK_SAVE_REPLACE_PAGE) {
    if (count < 1 || static_cast<size_t>(count) > n) return TK_ERR_NO_PAGE;
    pages[count - 1] = added;
  } else if (pageFlags == TK_SAVE_INSERT_PAGE) {
    if (count < 1 || static_cast<size_t>(count) > n + 1) return TK_ERR_NO_PAGE;
    pages.insert(pages.begin() + (count - 1), added);
  } else {
    pages.push_back(added);
  }
  return codec.encodePages(pages, out);
}

}  // namespace

int32_t ProbeImageFile(const char* path, int32_t* format, int32_t* pageCount) {
  *format = 0;
  *pageCount = 0;
  OpenedFile opened;
  if (int32_t r = OpenImageFile(path, &opened); r != TK_SUCCESS) return r;
  const ByteSpan head{opened.head.data(), opened.head.size()};
  const Codec* codec = CodecOfContent(head);
  if (!codec) return TK_ERR_UNKNOWN_FORMAT;
  *format = codec->description.Format;
  if (!codec->description.HoldsPages) {
    *pageCount = 1;
    return TK_SUCCESS;
  }
  return codec->pageCount(head, pageCount);
}

int32_t QueryFileInfo(const char* path, FileInfoRecord* info, int32_t flags, void* reserved) {
  if (!info) return TK_ERR_ARGUMENT;
  info->PageCount = 0;
  if (!path || !(flags & TK_INFO_PAGE_COUNT) || reserved) return TK_ERR_ARGUMENT;
  int32_t format = 0;
  return ProbeImageFile(path, &format, &info->PageCount);
}

int32_t DefaultLoadOptions(LoadOptionsRecord* options) {
  if (!options) return TK_ERR_ARGUMENT;
  options->PageNumber = 1;
  return TK_SUCCESS;
}

namespace {

// Releases the image it holds on every way out.
struct ScratchImage {
  BitmapRecord image{};
  ~ScratchImage() { ReleaseImage(&image); }
};

int32_t LoadPage(const char* path, BitmapRecord* bitmap, int32_t bitsPerPixel, int32_t order, int32_t flags,
                 void* callback, void* userData, LoadOptionsRecord* options) {
  const int32_t required = TK_LOAD_ALLOCATE | TK_LOAD_STORE;
  if (!path || order != TK_ORDER_RGB || (flags & required) != required || callback || userData) return TK_ERR_ARGUMENT;
  if (bitsPerPixel != TK_BITS_AS_STORED && bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 &&
      bitsPerPixel != 24)
    return TK_ERR_ARGUMENT;
  int32_t page = options ? options->PageNumber : 1;
  if (page < 1) return TK_ERR_NO_PAGE;

  OpenedFile opened;
  if (int32_t r = OpenImageFile(path, &opened); r != TK_SUCCESS) return r;
  const ByteSpan head{opened.head.data(), opened.head.size()};
  const Codec* codec = CodecOfContent(head);
  if (!codec) return TK_ERR_UNKNOWN_FORMAT;
  // Of a container only the page's own bytes are read.
  uint64_t begin = 0, end = opened.size;
  int32_t r;
  if (codec->description.HoldsPages) {
    int32_t count = 0;
    if ((r = codec->pageCount(head, &count)) != TK_SUCCESS) return r;
    if ((r = codec->pageExtent(head, opened.size, std::min(page, count), &begin, &end)) != TK_SUCCESS) return r;
  }
  std::vector<uint8_t> bytes;
  if ((r = ReadRange(opened.file.get(), begin, end, &bytes)) != TK_SUCCESS) return r;
  r = codec->decode({bytes.data(), bytes.size()}, bitmap);
  if (r != TK_SUCCESS || bitsPerPixel == TK_BITS_AS_STORED || bitsPerPixel == bitmap->BitsPerPixel) return r;

  ScratchImage converted;
  r = ConvertImage(*bitmap, bitsPerPixel, PaletteChoice::FromImage, false, nullptr, 0, &converted.image);
  ReleaseImage(bitmap);
  if (r == TK_SUCCESS) std::swap(*bitmap, converted.image);
  return r;
}

}  // namespace

// The buffers of decoding and encoding grow with the file; an allocation that
// fails ends the operation with TK_ERR_NO_MEMORY, never with an exception.
int32_t LoadImagePage(const char* path, BitmapRecord* bitmap, int32_t bitsPerPixel, int32_t order, int32_t flags,
                      void* callback, void* userData, LoadOptionsRecord* options) {
  if (!bitmap) return TK_ERR_ARGUMENT;
  ReleaseImage(bitmap);
  try {
    return LoadPage(path, bitmap, bitsPerPixel, order, flags, callback, userData, options);
  } catch (const std::bad_alloc&) {
    ReleaseImage(bitmap);
    return TK_ERR_NO_MEMORY;
  }
}

int32_t DefaultSaveOptions(SaveOptionsRecord* options) {
  if (!options) return TK_ERR_ARGUMENT;
  options->Flags = 0;
  options->Value = 0;
  options->Count = 1;
  return TK_SUCCESS;
}

namespace {

int32_t WriteFile(const char* path, BitmapRecord* bitmap, int32_t format, int32_t bitsPerPixel, int32_t quality,
                  int32_t saveFlags, void* callback, void* userData, SaveOptionsRecord* options) {
  if (!path || !bitmap || callback || userData) return TK_ERR_ARGUMENT;
  const Codec* codec = CodecForWriting(format, path);
  if (!codec) return TK_ERR_ARGUMENT;
  if (saveFlags != TK_SAVE_REDUCE && saveFlags != TK_SAVE_DIRECT) return TK_ERR_ARGUMENT;
  if (!(bitmap->Flags & TK_BITMAP_HOLDS_IMAGE) || !bitmap->Pixels) return TK_ERR_NO_IMAGE;

  // Depth 0: the fewest bits the format writes that hold the image's own depth (else its most).
  const TkFormatDescription& d = codec->description;
  const int32_t* writable = d.WritableBits;
  const int32_t* writableEnd = d.WritableBits + d.WritableBitsCount;
  int32_t bits = bitsPerPixel;
  if (bits == 0) {
    const int32_t* fits = std::find_if(writable, writableEnd, [&](int32_t b) { return b >= bitmap->BitsPerPixel; });
    bits = fits != writableEnd ? *fits : writableEnd[-1];
  }
  if (std::find(writable, writableEnd, bits) == writableEnd) return TK_ERR_DEPTH;

  const uint8_t pageFlags = options ? options->Flags & (TK_SAVE_INSERT_PAGE | TK_SAVE_REPLACE_PAGE) : 0;
  const int32_t count = options ? options->Count : 1;
  if (pageFlags == (TK_SAVE_INSERT_PAGE | TK_SAVE_REPLACE_PAGE)) return TK_ERR_ARGUMENT;
  const bool newFile = pageFlags == 0 && count <= 1;
  if (!newFile && !d.HoldsPages) return TK_ERR_SINGLE_PAGE_FORMAT;

  std::vector<uint8_t> encoded;
  {
    ScratchImage prepared;
    int32_t r = PrepareForWriting(*bitmap, *codec, bits, saveFlags, options && options->Value != 0, &prepared.image);
    if (r == TK_SUCCESS) r = codec->encode(prepared.image, quality, &encoded);
    if (r != TK_SUCCESS) return r;
  }

  std::vector<uint8_t> file;
  int32_t r = TK_SUCCESS;
  if (!d.HoldsPages) {
    file = std::move(encoded);
  } else if (newFile) {
    r = codec->encodePages({{encoded.data(), encoded.size()}}, &file);
  } else {
    r = EditPages(*codec, path, encoded, pageFlags, count, &file);
  }
  if (r != TK_SUCCESS) return r;
  return ReplaceFile(path, file);
}

}  // namespace

int32_t WriteImageFile(const char* path, BitmapRecord* bitmap, int32_t format, int32_t bitsPerPixel, int32_t quality,
                       int32_t saveFlags, void* callback, void* userData, SaveOptionsRecord* options) {
  try {
    return WriteFile(path, bitmap, format, bitsPerPixel, quality, saveFlags, callback, userData, options);
  } catch (const std::bad_alloc&) {
    return TK_ERR_NO_MEMORY;
  }
}
