// The in-memory image: allocation, release, failure texts and orientation codes.
#include "toolkit/kernel/image.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Freed blocks of up to kMostKeptBytes kept for the next blocks of about
// their size: the viewer releases a page and loads the next of the same size
// many times a second, and fresh memory from the system costs a page fault
// and a zero fill per 4 KiB, as much again as decoding the page.
constexpr size_t kMostKeptBytes = size_t{64} << 20;
struct KeptBlock {
  uint8_t* data = nullptr;
  size_t bytes = 0;
  uint64_t freed = 0;  // when, counted in frees
};
std::mutex keptLock;
KeptBlock kept[2];
uint64_t frees = 0;

// The kept page (see KeepPage) and whether a bitmap holds its pixels now.
struct KeptPage {
  bool valid = false, lent = false;
  PageKey key{};
  BitmapRecord image{};
};
KeptPage keptPage;

size_t PixelBytes(const BitmapRecord& image) { return static_cast<size_t>(image.Stride) * image.Height; }

// Forgets the kept page; called with keptLock held. Its pixels, unless lent,
// are what the caller frees once the lock is let go.
BitmapRecord DropKeptPage() {
  BitmapRecord unlent{};
  if (keptPage.valid && !keptPage.lent) unlent = keptPage.image;
  keptPage = {};
  return unlent;
}

}  // namespace

bool TakeKeptPage(const PageKey& key, BitmapRecord* bitmap) {
  std::lock_guard<std::mutex> hold(keptLock);
  if (!keptPage.valid || !(keptPage.key == key)) return false;
  uint8_t* pixels = keptPage.image.Pixels;
  if (keptPage.lent) {  // another bitmap holds them: this one gets its own copy
    pixels = static_cast<uint8_t*>(std::malloc(PixelBytes(keptPage.image)));
    if (!pixels) return false;
    std::memcpy(pixels, keptPage.image.Pixels, PixelBytes(keptPage.image));
  } else {
    keptPage.lent = true;
  }
  *bitmap = keptPage.image;
  bitmap->Pixels = pixels;
  bitmap->Flags |= TK_BITMAP_HOLDS_IMAGE;
  return true;
}

void KeepPage(const PageKey& key, const BitmapRecord& bitmap) {
  BitmapRecord unlent;
  {
    std::lock_guard<std::mutex> hold(keptLock);
    unlent = DropKeptPage();
    if (bitmap.Flags & TK_BITMAP_HOLDS_IMAGE) keptPage = {true, true, key, bitmap};
  }
  FreeBlock(unlent.Pixels, PixelBytes(unlent));
}

void ForgetKeptPage() {
  BitmapRecord unlent;
  {
    std::lock_guard<std::mutex> hold(keptLock);
    unlent = DropKeptPage();
  }
  FreeBlock(unlent.Pixels, PixelBytes(unlent));
}

uint8_t* AllocateBlock(size_t bytes) {
  {
    std::lock_guard<std::mutex> hold(keptLock);
    for (KeptBlock& block : kept)
      if (block.data && block.bytes >= bytes && block.bytes / 2 <= bytes) {
        uint8_t* data = block.data;
        block = {};
        return data;
      }
  }
  return static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
}

void FreeBlock(uint8_t* data, size_t bytes) {
  if (!data || bytes > kMostKeptBytes) {
    std::free(data);
    return;
  }
  std::lock_guard<std::mutex> hold(keptLock);
  KeptBlock& slot = !kept[0].data ? kept[0] : !kept[1].data ? kept[1] : kept[0].freed < kept[1].freed ? kept[0] : kept[1];
  std::free(slot.data);  // the block freed longest ago, when both are kept
  slot = {data, bytes, ++frees};
}

bool ImageSizeAllowed(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= TK_MAX_SIDE && height <= TK_MAX_SIDE &&
         width * height <= TK_MAX_PIXELS;
}

int32_t AllocateImage(BitmapRecord* bitmap, int32_t width, int32_t height, int32_t bitsPerPixel, bool zeroed) {
  if (!ImageSizeAllowed(width, height)) return TK_ERR_TOO_LARGE;
  if (bitsPerPixel != 24 && (bitsPerPixel < 1 || bitsPerPixel > 8)) return TK_ERR_ARGUMENT;
  int32_t stride = bitsPerPixel == 24 ? width * 3 : width;
  // calloc leaves untouched pages of a large, sparsely decoded image unmapped.
  const size_t bytes = static_cast<size_t>(stride) * height;
  auto* pixels = zeroed ? static_cast<uint8_t*>(std::calloc(bytes, 1)) : AllocateBlock(bytes);
  if (!pixels) return TK_ERR_NO_MEMORY;
  bitmap->Width = width;
  bitmap->Height = height;
  bitmap->BitsPerPixel = bitsPerPixel;
  bitmap->Orientation = TK_ORIENT_NORMAL;
  bitmap->Stride = stride;
  bitmap->Pixels = pixels;
  bitmap->PaletteSize = bitsPerPixel == 24 ? 0 : 1 << bitsPerPixel;
  std::memset(bitmap->Palette, 0, sizeof bitmap->Palette);
  bitmap->Flags |= TK_BITMAP_HOLDS_IMAGE;
  return TK_SUCCESS;
}

int32_t ReleaseImage(BitmapRecord* bitmap) {
  if (!bitmap) return TK_ERR_ARGUMENT;
  bool returned = false;
  if (bitmap->Flags & TK_BITMAP_HOLDS_IMAGE) {
    std::lock_guard<std::mutex> hold(keptLock);
    returned = keptPage.valid && keptPage.lent && keptPage.image.Pixels == bitmap->Pixels;
    if (returned) keptPage.lent = false;
  }
  if ((bitmap->Flags & TK_BITMAP_HOLDS_IMAGE) && !returned) FreeBlock(bitmap->Pixels, PixelBytes(*bitmap));
  bitmap->Pixels = nullptr;
  bitmap->Flags &= static_cast<uint8_t>(~TK_BITMAP_HOLDS_IMAGE);
  return TK_SUCCESS;
}

const char* TkFailureText(int32_t result) {
  switch (result) {
    case TK_SUCCESS: return "success";
    case TK_ERR_ARGUMENT: return "invalid argument";
    case TK_ERR_OPEN: return "cannot open or read the file";
    case TK_ERR_CREATE: return "cannot create or write the file";
    case TK_ERR_UNKNOWN_FORMAT: return "not a DCX, PCX, TIFF, PNG, GIF, BMP or JPEG file";
    case TK_ERR_TRUNCATED: return "file ends before its image data";
    case TK_ERR_CORRUPT: return "corrupt header or page table";
    case TK_ERR_UNSUPPORTED: return "unsupported image layout or compression";
    case TK_ERR_TOO_LARGE: return "image or file too large";
    case TK_ERR_NO_MEMORY: return "out of memory";
    case TK_ERR_NO_PAGE: return "no such page";
    case TK_ERR_NO_IMAGE: return "the bitmap holds no image";
    case TK_ERR_DEPTH: return "the format cannot be written at that depth";
    case TK_ERR_SINGLE_PAGE_FORMAT: return "only DCX and TIFF files hold more than one page";
    case TK_ERR_PAGE_TABLE_FULL: return "page table full (1023 DCX or 10000 TIFF pages)";
    case TK_ERR_CANCELLED: return "cancelled";
    case TK_ERR_NO_SURFACE: return "no drawing surface";
    case TK_ERR_NOT_A_FILE: return "not a regular file";
    case TK_ERR_IMPLAUSIBLE: return "image larger than its data can hold";
    case TK_ERR_TOO_MANY_SCANS: return "more than 500 JPEG scans";
  }
  return "unknown failure";
}

int32_t TkOrientationFromExif(int32_t exifValue) {
  switch (exifValue) {
    case 1: return TK_ORIENT_NORMAL;
    case 2: return TK_ORIENT_MIRROR;
    case 3: return TK_ORIENT_ROTATE_180;
    case 4: return TK_ORIENT_FLIP;
    case 5: return TK_ORIENT_TRANSPOSE;
    case 6: return TK_ORIENT_ROTATE_90;
    case 7: return TK_ORIENT_TRANSVERSE;
    case 8: return TK_ORIENT_ROTATE_270;
  }
  return TK_ORIENT_NORMAL;
}

bool TkOrientationSwapsSides(int32_t orientation) {
  return orientation == TK_ORIENT_ROTATE_90 || orientation == TK_ORIENT_TRANSPOSE ||
         orientation == TK_ORIENT_TRANSVERSE || orientation == TK_ORIENT_ROTATE_270;
}
