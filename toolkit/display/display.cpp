// Display: the orientation option, logical palettes and drawing images.
#include <algorithm>
#include <vector>

#include "toolkit/display/draw.h"
#include "toolkit/kernel/image.h"

namespace {

bool gTurnByOrientation = true;

struct Point {
  int32_t x, y;
};

// The stored pixel shown at displayed position (x, y) of a w x h image.
Point StoredPixel(int32_t orientation, int32_t x, int32_t y, int32_t w, int32_t h) {
  switch (orientation) {
    case TK_ORIENT_MIRROR: return {w - 1 - x, y};
    case TK_ORIENT_ROTATE_180: return {w - 1 - x, h - 1 - y};
    case TK_ORIENT_FLIP: return {x, h - 1 - y};
    case TK_ORIENT_TRANSPOSE: return {y, x};
    case TK_ORIENT_ROTATE_90: return {y, h - 1 - x};
    case TK_ORIENT_TRANSVERSE: return {w - 1 - y, h - 1 - x};
    case TK_ORIENT_ROTATE_270: return {w - 1 - y, x};
  }
  return {x, y};
}

RECT Intersect(const RECT& a, const RECT& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

}  // namespace

int32_t DrawImageOnSurface(const PlatformSurface& surface, const BitmapRecord& bitmap, const RECT* source,
                           const RECT& target, const RECT* clip, bool turnByOrientation) {
  if (!(bitmap.Flags & TK_BITMAP_HOLDS_IMAGE) || !bitmap.Pixels) return TK_ERR_NO_IMAGE;
  const int32_t orientation = turnByOrientation ? bitmap.Orientation : TK_ORIENT_NORMAL;
  const bool swap = TkOrientationSwapsSides(orientation);
  const RECT shown{0, 0, swap ? bitmap.Height : bitmap.Width, swap ? bitmap.Width : bitmap.Height};
  const RECT from = source ? *source : shown;
  if (from.left < 0 || from.top < 0 || from.right > shown.right || from.bottom > shown.bottom ||
      from.right <= from.left || from.bottom <= from.top)
    return TK_ERR_ARGUMENT;
  const int64_t targetWidth = int64_t{target.right} - target.left, targetHeight = int64_t{target.bottom} - target.top;
  if (targetWidth <= 0 || targetHeight <= 0) return TK_SUCCESS;

  RECT area = Intersect(target, RECT{0, 0, surface.width, surface.height});
  if (clip) area = Intersect(area, *clip);
  if (area.right <= area.left || area.bottom <= area.top) return TK_SUCCESS;

  // Displayed column of each target column, nearest pixel.
  const int64_t fromWidth = from.right - from.left, fromHeight = from.bottom - from.top;
  std::vector<int32_t> columns(area.right - area.left);
  for (int32_t tx = area.left; tx < area.right; ++tx)
    columns[tx - area.left] = static_cast<int32_t>(from.left + (tx - target.left) * fromWidth / targetWidth);
  for (int32_t ty = area.top; ty < area.bottom; ++ty) {
    const auto y = static_cast<int32_t>(from.top + (ty - target.top) * fromHeight / targetHeight);
    uint32_t* out = surface.pixels + static_cast<size_t>(ty) * surface.stride + area.left;
    for (int32_t x : columns) {
      Point p = StoredPixel(orientation, x, y, bitmap.Width, bitmap.Height);
      *out++ = PixelColour(bitmap, p.x, p.y);
    }
  }
  return TK_SUCCESS;
}

int32_t SetDisplayOptions(int32_t option, int32_t value) {
  if (option != TK_DISPLAY_ORIENTATION || (value != TK_ON && value != TK_OFF)) return TK_ERR_ARGUMENT;
  gTurnByOrientation = value == TK_ON;
  return TK_SUCCESS;
}

HPALETTE MakeImagePalette(HDC, BitmapRecord* bitmap) {
  if (!bitmap || !(bitmap->Flags & TK_BITMAP_HOLDS_IMAGE) || bitmap->BitsPerPixel > 8) return nullptr;
  LOGPALETTE palette{};
  palette.palVersion = 0x300;
  palette.palNumEntries = static_cast<WORD>(bitmap->PaletteSize);
  for (int32_t i = 0; i < bitmap->PaletteSize; ++i) {
    uint32_t c = bitmap->Palette[i];
    palette.palPalEntry[i] = {static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c), 0};
  }
  return CreatePalette(&palette);
}

int32_t DrawImage(HDC dc, BitmapRecord* bitmap, const RECT* source, const RECT* sourceClip, const RECT* target,
                  const RECT* clip, DWORD rop) {
  if (!dc || !bitmap || !target || sourceClip || rop != SRCCOPY) return TK_ERR_ARGUMENT;
  PlatformSurface surface{};
  if (!PlatformGetSurface(dc, &surface)) return TK_ERR_NO_SURFACE;
  return DrawImageOnSurface(surface, *bitmap, source, *target, clip, gTurnByOrientation);
}
