// The drawing core: an image onto a platform surface, turned, stretched and clipped.
#include <algorithm>
#include <vector>

#include "toolkit/display/draw.h"

namespace {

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

  // Every turn is affine, so the stored byte offset of displayed pixel (x, y) is
  // the offset of (x, 0) plus that of (0, y) less that of (0, 0): one table entry
  // per target column and one sum per row.
  const int64_t bytesPerPixel = bitmap.BitsPerPixel == 24 ? 3 : 1;
  auto offset = [&](int32_t x, int32_t y) {
    Point p = StoredPixel(orientation, x, y, bitmap.Width, bitmap.Height);
    return int64_t{p.y} * bitmap.Stride + p.x * bytesPerPixel;
  };
  const int64_t fromWidth = from.right - from.left, fromHeight = from.bottom - from.top;
  std::vector<int64_t> columns(area.right - area.left);
  for (int32_t tx = area.left; tx < area.right; ++tx) {
    auto x = static_cast<int32_t>(from.left + (tx - target.left) * fromWidth / targetWidth);  // nearest pixel
    columns[tx - area.left] = offset(x, 0) - offset(0, 0);
  }
  for (int32_t ty = area.top; ty < area.bottom; ++ty) {
    const auto y = static_cast<int32_t>(from.top + (ty - target.top) * fromHeight / targetHeight);
    const uint8_t* row = bitmap.Pixels + offset(0, y);
    uint32_t* out = surface.pixels + static_cast<size_t>(ty) * surface.stride + area.left;
    if (bytesPerPixel == 3) {
      for (int64_t column : columns) {
        const uint8_t* p = row + column;
        *out++ = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      }
    } else {
      for (int64_t column : columns) *out++ = bitmap.Palette[row[column]];
    }
  }
  return TK_SUCCESS;
}

