// The file operations: page counts, loading a page and writing a file. The
// format is told by the content; each format's codec sits in its own source.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "fileio/fileio.h"
#include "toolkit/files/codec.h"
#include "toolkit/kernel/image.h"

namespace {

// Bytes [begin, end) of an open file.
int32_t ReadRange(const fileio::InputFile& file, uint64_t begin, uint64_t end, FileBytes* bytes) {
  if (end - begin > static_cast<uint64_t>(TK_MAX_FILE_BYTES)) return TK_ERR_TOO_LARGE;
  if (!bytes->Allocate(static_cast<size_t>(end - begin))) return TK_ERR_NO_MEMORY;
  return fileio::ReadInput(file, begin, bytes->data, bytes->size) ? TK_SUCCESS : TK_ERR_OPEN;
}

// An open image file, its size and its first bytes (enough for any signature
// and a whole DCX table), and random access to the rest.
struct OpenedFile {
  fileio::InputFile file{-1, 0};
  FileBytes head;
  ByteSource source;
  bool missing = false;  // there is no file of that name
  ~OpenedFile() { fileio::CloseInput(&file); }
};

int32_t OpenImageFile(const char* path, OpenedFile* opened) {
  switch (fileio::OpenInput(&opened->file, path)) {
    case fileio::INPUT_OPENED: break;
    case fileio::INPUT_MISSING: opened->missing = true; return TK_ERR_OPEN;
    case fileio::INPUT_NOT_REGULAR: return TK_ERR_NOT_A_FILE;
    case fileio::INPUT_UNREADABLE: return TK_ERR_OPEN;
  }
  if (opened->file.size == 0) return TK_ERR_TRUNCATED;
  opened->source.file = &opened->file;
  opened->source.size = opened->file.size;
  opened->source.identity = fileio::IdentifyInput(opened->file);
  return ReadRange(opened->file, 0, std::min<uint64_t>(opened->file.size, kProbeBytes), &opened->head);
}

// Writes beside the target and renames over it, so a failed write keeps the old file.
int32_t ReplaceFile(const char* path, const std::vector<uint8_t>& bytes) {
  fileio::OutputFile file;
  if (!fileio::OpenOutput(&file, path)) return TK_ERR_CREATE;
  fileio::WriteBlock(&file, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return fileio::CloseOutput(&file) ? TK_SUCCESS : TK_ERR_CREATE;
}

// The image at the depth a format writes, reduced as the save flags say.
int32_t PrepareForWriting(const BitmapRecord& image, const Codec& codec, int32_t bits, int32_t saveFlags, bool dither,
                          BitmapRecord* out) {
  if (codec.greyAt8 && bits == 8 && image.BitsPerPixel == 24) {
    if (int32_t r = AllocateImage(out, image.Width, image.Height, 8, false); r != TK_SUCCESS) return r;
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

// The container file after the page operation of the options (on no file: a new one).
int32_t EditPages(const Codec& codec, const char* path, const std::vector<uint8_t>& page, uint8_t pageFlags,
                  int32_t count, std::vector<uint8_t>* out) {
  FileBytes old;
  OpenedFile opened;
  const int32_t openResult = OpenImageFile(path, &opened);
  // A missing file is made; one that exists but cannot be read is refused, not replaced.
  if (openResult != TK_SUCCESS && !opened.missing) return openResult;
  if (openResult == TK_SUCCESS) {
    // Never overwrite another kind of file.
    if (CodecOfContent(opened.head.Span()) != &codec) return TK_ERR_UNKNOWN_FORMAT;
    if (int32_t r = ReadRange(opened.file, 0, opened.file.size, &old); r != TK_SUCCESS) return r;
  }
  return codec.editPages(old.Span(), {page.data(), page.size()}, pageFlags, count, out);
}

}  // namespace

ByteSource MemorySource(ByteSpan bytes) {
  ByteSource source;
  source.memory = bytes;
  source.size = bytes.size;
  return source;
}

bool ByteSource::Read(uint64_t offset, void* to, size_t n) const {
  if (offset > size || n > size - offset) return false;
  if (memory.data) {
    std::memcpy(to, memory.data + offset, n);
    return true;
  }
  if (n > kSourceWindowBytes / 4) return fileio::ReadInput(*file, offset, to, n);
  // Small reads (IFDs, tags, GIF sub-blocks) through the window of the file around them.
  if (window.empty() || offset < windowAt || offset + n > windowAt + window.size()) {
    const uint64_t at = offset / 4096 * 4096;
    window.resize(static_cast<size_t>(std::min<uint64_t>(kSourceWindowBytes, size - at)));
    windowAt = at;
    if (!fileio::ReadInput(*file, at, window.data(), window.size())) {
      window.clear();
      return false;
    }
  }
  std::memcpy(to, window.data() + (offset - windowAt), n);
  return true;
}

namespace {

// The format and page table of a file opened.
int32_t ProbeOpened(OpenedFile* opened, const Codec** codec, PageTable* table) {
  *codec = CodecOfContent(opened->head.Span());
  if (!*codec) return TK_ERR_UNKNOWN_FORMAT;
  if (!(*codec)->description.HoldsPages) {
    table->count = 1;
    return TK_SUCCESS;
  }
  const int32_t r = (*codec)->countPages(opened->source, table);
  if (r != TK_SUCCESS) *table = {};
  return r;
}

int32_t Probe(const char* path, int32_t* format, FileInfoRecord* info) {
  *format = 0;
  *info = {};
  OpenedFile opened;
  if (int32_t r = OpenImageFile(path, &opened); r != TK_SUCCESS) return r;
  const Codec* codec = nullptr;
  PageTable table;
  const int32_t r = ProbeOpened(&opened, &codec, &table);
  if (codec) *format = codec->description.Format;
  if (r == TK_SUCCESS) *info = {table.count, table.delayMs};
  return r;
}

}  // namespace

int32_t ProbeImageFile(const char* path, int32_t* format, int32_t* pageCount) {
  FileInfoRecord info{};
  const int32_t r = Probe(path, format, &info);
  *pageCount = info.PageCount;
  return r;
}

int32_t QueryFileInfo(const char* path, FileInfoRecord* info, int32_t flags, void* reserved) {
  if (!info) return TK_ERR_ARGUMENT;
  *info = {};
  if (!path || !(flags & TK_INFO_PAGE_COUNT) || reserved) return TK_ERR_ARGUMENT;
  int32_t format = 0;
  return Probe(path, &format, info);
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
  const Codec* codec = CodecOfContent(opened.head.Span());
  if (!codec) return TK_ERR_UNKNOWN_FORMAT;
  PageLocation at{1, 0, opened.file.size};
  int32_t r;
  if (codec->description.HoldsPages && (r = codec->locatePage(opened.source, page, &at)) != TK_SUCCESS) return r;

  // The page is the file's version, the page's place in it and the depth asked for.
  const fileio::InputIdentity& id = opened.source.identity;
  const PageKey key{{id.device, id.file, id.size, id.modified, at.begin, at.end, static_cast<uint64_t>(bitsPerPixel), 0}};
  const bool keepable = id.device != 0 || id.file != 0;
  if (keepable && TakeKeptPage(key, bitmap)) return TK_SUCCESS;
  ForgetKeptPage();  // its memory is not held while another page is decoded

  if (codec->description.HoldsPages) {
    r = codec->decodePage(opened.source, at, bitmap);
  } else {
    FileBytes bytes;
    if ((r = ReadRange(opened.file, 0, opened.file.size, &bytes)) != TK_SUCCESS) return r;
    r = codec->decode(bytes.Span(), bitmap);
  }
  if (r == TK_SUCCESS && bitsPerPixel != TK_BITS_AS_STORED && bitsPerPixel != bitmap->BitsPerPixel) {
    ScratchImage converted;
    r = ConvertImage(*bitmap, bitsPerPixel, PaletteChoice::FromImage, false, nullptr, 0, &converted.image);
    ReleaseImage(bitmap);
    if (r == TK_SUCCESS) std::swap(*bitmap, converted.image);
  }
  if (r == TK_SUCCESS && keepable) KeepPage(key, *bitmap);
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
  if (!ImageSizeAllowed(bitmap->Width, bitmap->Height)) return TK_ERR_TOO_LARGE;  // it could not be read back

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
  if (encoded.size() > static_cast<size_t>(TK_MAX_FILE_BYTES)) return TK_ERR_TOO_LARGE;

  std::vector<uint8_t> file;
  int32_t r = TK_SUCCESS;
  if (!d.HoldsPages) {
    file = std::move(encoded);
  } else if (newFile) {
    r = codec->editPages({nullptr, 0}, {encoded.data(), encoded.size()}, 0, 1, &file);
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
