#include "checks.h"

#ifdef _WIN32
#include <process.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "toolkit/files/codec.h"
#include "toolkit/kernel/image.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

#ifdef _WIN32
int ProcessId() { return _getpid(); }
bool ProcessIsGone(long) { return false; }  // the test programs built for Windows leave the folders of others alone
#else
int ProcessId() { return getpid(); }
// Signal 0 delivers nothing and only asks whether the process exists. A live process of another
// user fails with EPERM instead of ESRCH, so its folder stays.
bool ProcessIsGone(long pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }
#endif

// The scratch folder: toolkit-fuzz-PID under /dev/shm (or the temporary
// folder); those of processes that are gone (a crash skips the clean-up) go first.
// (Kept on the heap, so that it outlives the static objects the clean-up at exit follows.)
const std::string& ScratchFolder() {
  // The lambda runs once, on the first call. The text ends in a slash, so Scratch can append a
  // bare file name.
  static const std::string* folder = [] {
    std::error_code error;
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path(error);
    for (const auto& entry : fs::directory_iterator(base, error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("toolkit-fuzz-", 0) != 0) continue;
      // 13 is the length of "toolkit-fuzz-". A name without digits after it gives 0, which the
      // next line refuses; kill would take 0 or a negative number for a process group.
      const long pid = std::strtol(name.c_str() + 13, nullptr, 10);
      if (pid > 0 && ProcessIsGone(pid)) fs::remove_all(entry.path(), error);
    }
    const fs::path mine = base / ("toolkit-fuzz-" + std::to_string(ProcessId()));
    fs::create_directories(mine, error);
    std::atexit([] { std::error_code ignored; fs::remove_all(ScratchFolder(), ignored); });
    return new std::string(mine.string() + "/");
  }();
  return *folder;
}

std::string Scratch(const char* name) { return ScratchFolder() + name; }

bool WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

Bytes ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A bitmap released on every way out.
struct Image {
  BitmapRecord bitmap{};
  ~Image() { ReleaseImage(&bitmap); }
};

int32_t Load(const std::string& path, int32_t page, BitmapRecord* bitmap) {
  // The pages count from 1. The depth stays as stored, which lets the round trip compare
  // BitsPerPixel with the depth it asked for.
  LoadOptionsRecord options{page};
  return LoadImagePage(path.c_str(), bitmap, TK_BITS_AS_STORED, TK_ORDER_RGB, TK_LOAD_ALLOCATE | TK_LOAD_STORE,
                       nullptr, nullptr, &options);
}

std::vector<uint32_t> Colours(const BitmapRecord& image) {
  // Row by row, as colours and not as indices, so two pictures with differently ordered palettes
  // still compare equal when they look the same.
  std::vector<uint32_t> colours;
  for (int32_t y = 0; y < image.Height; ++y)
    for (int32_t x = 0; x < image.Width; ++x) colours.push_back(PixelColour(image, x, y));
  return colours;
}

// A page as it decodes: its size and colours, or nothing.
struct Page {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> colours;
  bool operator==(const Page&) const = default;
};

std::optional<Page> LoadPage(const std::string& path, int32_t page) {
  // Released on return, after the size and colours have been copied into the Page.
  Image image;
  if (Load(path, page, &image.bitmap) != TK_SUCCESS) return std::nullopt;
  return Page{image.bitmap.Width, image.bitmap.Height, Colours(image.bitmap)};
}

int32_t PageCount(const std::string& path) {
  FileInfoRecord info{};
  // A file whose information cannot be read counts as having no pages, so the loops over its pages
  // do nothing.
  return QueryFileInfo(path.c_str(), &info, TK_INFO_PAGE_COUNT, nullptr) == TK_SUCCESS ? info.PageCount : 0;
}

// Small decoded pictures are reduced and written again, so that the writers
// and the colour reduction meet every shape of image the decoders make.
void EncodeAgainAndRelease(BitmapRecord* bitmap) {
  // Widened before multiplying: 65536 x 65536 would overflow 32 bits. The limit equals a 64 x 64
  // picture.
  if (int64_t{bitmap->Width} * bitmap->Height <= 4096) {
    BitmapRecord reduced{};
    if (ConvertImage(*bitmap, 4, PaletteChoice::FromImage, true, nullptr, 0, &reduced) == TK_SUCCESS) {
      std::vector<uint8_t> out;
      EncodePcx(reduced, &out);
      EncodeBmp(reduced, &out);
      ReleaseImage(&reduced);
    }
  }
  // Reached for large pictures and failed reductions too, so the caller must not use the bitmap
  // afterwards.
  ReleaseImage(bitmap);
}

std::string Text(int32_t result) { return std::to_string(result) + " (" + TkFailureText(result) + ")"; }

}  // namespace

void DecodeAsPcx(const uint8_t* data, size_t size) {
  BitmapRecord bitmap{};
  if (DecodePcx({data, size}, &bitmap) == TK_SUCCESS) EncodeAgainAndRelease(&bitmap);
}

void DecodeAsBmp(const uint8_t* data, size_t size) {
  BitmapRecord bitmap{};
  if (DecodeBmp({data, size}, &bitmap) == TK_SUCCESS) EncodeAgainAndRelease(&bitmap);
}

void DecodeAsJpeg(const uint8_t* data, size_t size) {
  BitmapRecord bitmap{};
  if (DecodeJpeg({data, size}, &bitmap) == TK_SUCCESS) EncodeAgainAndRelease(&bitmap);
}

namespace {

// Pages 1 to 8 of a container, each located and decoded as LoadImagePage would.
void DecodePages(int32_t (*count)(const ByteSource&, PageTable*),
                 int32_t (*locate)(const ByteSource&, int32_t, PageLocation*),
                 int32_t (*decode)(const ByteSource&, const PageLocation&, BitmapRecord*), const uint8_t* data,
                 size_t size) {
  const ByteSource file = MemorySource({data, size});
  PageTable table;
  if (count(file, &table) != TK_SUCCESS) return;
  for (int32_t page = 1; page <= table.count && page <= 8; ++page) {
    PageLocation at{};
    BitmapRecord bitmap{};
    if (locate(file, page, &at) == TK_SUCCESS && decode(file, at, &bitmap) == TK_SUCCESS) EncodeAgainAndRelease(&bitmap);
  }
}

}  // namespace

void DecodeAsDcx(const uint8_t* data, size_t size) {
  if (IsDcx({data, size})) DecodePages(DcxPageCount, DcxLocatePage, DcxDecodePage, data, size);
}

void DecodeAsTiff(const uint8_t* data, size_t size) {
  if (IsTiff({data, size})) DecodePages(TiffPageCount, TiffLocatePage, TiffDecodePage, data, size);
}

void DecodeAsGif(const uint8_t* data, size_t size) {
  if (IsGif({data, size})) DecodePages(GifPageCount, GifLocatePage, GifDecodePage, data, size);
}

void DecodeAsPng(const uint8_t* data, size_t size) {
  BitmapRecord bitmap{};
  if (DecodePng({data, size}, &bitmap) == TK_SUCCESS) EncodeAgainAndRelease(&bitmap);
}

std::string CheckWriteRoundTrip(const uint8_t* data, size_t size) {
  const std::string input = Scratch("input");
  Image source;
  if (!WriteWhole(input, data, size) || Load(input, 1, &source.bitmap) != TK_SUCCESS) return "";
  const BitmapRecord& image = source.bitmap;
  if (int64_t{image.Width} * image.Height > 4096) return "";  // small pictures keep every input fast
  const std::vector<uint32_t> colours = Colours(image);
  const size_t distinct = std::set<uint32_t>(colours.begin(), colours.end()).size();
  uint32_t largestIndex = 0;
  if (image.BitsPerPixel <= 8)
    for (size_t i = 0; i < static_cast<size_t>(image.Stride) * image.Height; ++i)
      largestIndex = std::max<uint32_t>(largestIndex, image.Pixels[i]);
  const bool dither = data[size - 1] & 1;
  const int32_t quality = TK_BEST_QUALITY + data[0] % (TK_WORST_QUALITY - TK_BEST_QUALITY + 1);

  for (int32_t row = 0; row < TkFormatCount(); ++row) {
    const TkFormatDescription* d = TkFormat(row);
    // A container is written for a name of its own extension (the first of its patterns).
    const std::string patterns = d->Patterns;
    const std::string out = Scratch(d->HoldsPages ? ("out" + patterns.substr(1, patterns.find(';') - 1)).c_str() : "out.image");
    const Codec* codec = CodecForWriting(d->Format, out.c_str());
    for (int32_t k = 0; k < d->WritableBitsCount; ++k) {
      const int32_t bits = d->WritableBits[k];
      const std::string what = std::string(d->Name) + " at " + std::to_string(bits) + " bits of a " +
                               std::to_string(image.BitsPerPixel) + "-bit " + std::to_string(image.Width) + " x " +
                               std::to_string(image.Height) + " image";
      // The viewer's save flags.
      const int32_t flags = bits > 4 || bits == image.BitsPerPixel ? TK_SAVE_DIRECT : TK_SAVE_REDUCE;
      SaveOptionsRecord options{0, dither, 1};
      BitmapRecord copy = image;
      int32_t r = WriteImageFile(out.c_str(), &copy, d->Format, bits, quality, flags, nullptr, nullptr, &options);
      if (r != TK_SUCCESS) return what + ": writing failed with " + Text(r);
      Image back;
      if ((r = Load(out, 1, &back.bitmap)) != TK_SUCCESS) return what + ": reading it back failed with " + Text(r);
      if (back.bitmap.Width != image.Width || back.bitmap.Height != image.Height || back.bitmap.BitsPerPixel != bits)
        return what + ": read back as " + std::to_string(back.bitmap.Width) + " x " + std::to_string(back.bitmap.Height) +
               " at " + std::to_string(back.bitmap.BitsPerPixel) + " bits";

      // Lossless: 24 bits; indices that fit; the image's own colours when they
      // fit; a format whose 1-bit files are black and white, for a black and white image.
      const uint32_t* mono = bits == 1 ? codec->monoPalette : nullptr;
      bool lossless = bits == 24 || (image.BitsPerPixel <= 8 && largestIndex < (1u << bits)) ||
                      (flags == TK_SAVE_DIRECT && distinct <= (1u << bits));
      if (mono) {
        lossless = true;
        for (uint32_t c : colours) lossless = lossless && (c == mono[0] || c == mono[1]);
      }
      if (d->Format == TK_FORMAT_JPEG) lossless = false;
      if (lossless && Colours(back.bitmap) != colours) return what + ": the colours changed";
      const bool keepsOrientation = d->Format == TK_FORMAT_JPEG || d->Format == TK_FORMAT_TIFF;
      const int32_t orientation = keepsOrientation && image.Orientation >= 2 && image.Orientation <= 8
                                      ? image.Orientation
                                      : TK_ORIENT_NORMAL;
      if (back.bitmap.Orientation != orientation)
        return what + ": orientation " + std::to_string(back.bitmap.Orientation) + ", not " + std::to_string(orientation);
    }
  }
  return "";
}

std::string CheckPageEdits(const uint8_t* data, size_t size, int32_t format, const char* name) {
  const std::string path = Scratch(name);
  if (!WriteWhole(path, data, size)) return "";
  const Bytes before(data, data + size);
  // Only a file of the container edited keeps pages through an edit (any
  // other is refused); of those, pages of up to kMostComparedPixels in all are
  // compared after it, so that a file of many large frames stays cheap.
  constexpr int64_t kMostComparedPixels = int64_t{1} << 24;
  const bool container = CodecOfContent({data, size}) == CodecForWriting(format, path.c_str());
  const int32_t count = container ? PageCount(path) : 0;
  std::vector<std::optional<Page>> old(static_cast<size_t>(count) + 1);
  int64_t compared = 0;
  for (int32_t j = 1; j <= count && compared < kMostComparedPixels; ++j) {
    old[j] = LoadPage(path, j);
    if (old[j]) compared += int64_t{old[j]->width} * old[j]->height;
  }

  // The page written: 3 x 2, colours from the input's first bytes.
  Image added;
  if (AllocateImage(&added.bitmap, 3, 2, 8) != TK_SUCCESS) return "";
  for (int i = 0; i < 6; ++i) {
    added.bitmap.Pixels[i] = static_cast<uint8_t>(i);
    added.bitmap.Palette[i] = size > static_cast<size_t>(i) ? data[i] * 0x010203u & 0xFFFFFF : 0x102030u * i;
  }
  const Page want{3, 2, Colours(added.bitmap)};
  Bytes encoded;
  CodecForWriting(format, path.c_str())->encode(added.bitmap, 2, &encoded);
  const int32_t at = 1 + (size > 0 ? data[size / 2] : 0) % (count + 1);

  struct Edit {
    const char* name;
    SaveOptionsRecord options;
    int32_t pages, edited;  // the page count after it, and where the new page is
  } edits[] = {
      {"append", {0, 0, 2}, count + 1, count + 1},
      {"insert", {TK_SAVE_INSERT_PAGE, 0, at}, count + 1, at},
      {"replace", {TK_SAVE_REPLACE_PAGE, 0, at}, count, at},
  };
  for (Edit& e : edits) {
    const std::string what = std::string(e.name) + " at page " + std::to_string(e.edited) + " of " + std::to_string(count);
    if (!WriteWhole(path, data, size)) return "";
    BitmapRecord copy = added.bitmap;
    const int32_t r = WriteImageFile(path.c_str(), &copy, format, 8, 2, TK_SAVE_DIRECT, nullptr, nullptr, &e.options);
    const Bytes after = ReadWhole(path);
    if (r != TK_SUCCESS) {
      if (after != before) return what + ": refused with " + Text(r) + ", but the file changed";
      continue;
    }
    if (PageCount(path) != e.pages) return what + ": " + std::to_string(PageCount(path)) + " pages";
    if (LoadPage(path, e.edited) != want) return what + ": the new page is not what was written";
    for (int32_t j = 1; j <= count; ++j) {
      if (!old[j] || (e.options.Flags == TK_SAVE_REPLACE_PAGE && j == at)) continue;
      const int32_t now = e.options.Flags == TK_SAVE_INSERT_PAGE && j >= at ? j + 1 : j;
      if (LoadPage(path, now) != old[j]) return what + ": page " + std::to_string(j) + " changed";
    }
    // DCX: the old bytes, the page and its entry. TIFF rewrites the IFDs and
    // aligns the blocks it copies, but a block shared by IFDs is stored once.
    const size_t most = format == TK_FORMAT_PCX ? size + encoded.size() + 8 : 2 * size + 2 * encoded.size() + 1024;
    if (after.size() > most) return what + ": " + std::to_string(after.size()) + " bytes from " + std::to_string(size);
  }
  return "";
}

std::string CheckDcxEdits(const uint8_t* data, size_t size) { return CheckPageEdits(data, size, TK_FORMAT_PCX, "movie.dcx"); }
std::string CheckTiffEdits(const uint8_t* data, size_t size) { return CheckPageEdits(data, size, TK_FORMAT_TIFF, "movie.tif"); }

std::string CheckEverything(const uint8_t* data, size_t size) {
  DecodeAsPcx(data, size);
  DecodeAsBmp(data, size);
  DecodeAsJpeg(data, size);
  DecodeAsDcx(data, size);
  DecodeAsTiff(data, size);
  DecodeAsPng(data, size);
  DecodeAsGif(data, size);
  std::string fault = CheckWriteRoundTrip(data, size);
  if (fault.empty()) fault = CheckDcxEdits(data, size);
  return fault.empty() ? CheckTiffEdits(data, size) : fault;
}

void AbortOnFault(const std::string& fault) {
  if (fault.empty()) return;
  std::fprintf(stderr, "toolkit fault: %s\n", fault.c_str());
  std::abort();
}
