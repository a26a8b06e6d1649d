// Display: the orientation option, logical palettes and drawing images.
#include "toolkit/display/draw.h"
#include "toolkit/kernel/image.h"

namespace {

// One setting for every DrawImage call, whatever the bitmap or device context; it starts on.
bool gTurnByOrientation = true;

}  // namespace

int32_t SetDisplayOptions(int32_t option, int32_t value) {
  // A refused option or value leaves the current setting unchanged.
  if (option != TK_DISPLAY_ORIENTATION || (value != TK_ON && value != TK_OFF)) return TK_ERR_ARGUMENT;
  gTurnByOrientation = value == TK_ON;
  return TK_SUCCESS;
}

// Null for a missing or empty bitmap and for depths above 8 bits. The caller owns the returned
// palette and frees it with DeleteObject.
HPALETTE MakeImagePalette(HDC, BitmapRecord* bitmap) {
  if (!bitmap || !(bitmap->Flags & TK_BITMAP_HOLDS_IMAGE) || bitmap->BitsPerPixel > 8) return nullptr;
  LOGPALETTE palette{};
  palette.palVersion = 0x300;
  palette.palNumEntries = static_cast<WORD>(bitmap->PaletteSize);
  for (int32_t i = 0; i < bitmap->PaletteSize; ++i) {
    uint32_t c = bitmap->Palette[i];
    // Red is the high byte: 0xFF8000 becomes {255, 128, 0}.
    palette.palPalEntry[i] = {static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c), 0};
  }
  return CreatePalette(&palette);
}

int32_t DrawImage(HDC dc, BitmapRecord* bitmap, const RECT* source, const RECT* sourceClip, const RECT* target,
                  const RECT* clip, DWORD rop) {
  // A source clip or any raster operation but SRCCOPY is refused, not ignored.
  if (!dc || !bitmap || !target || sourceClip || rop != SRCCOPY) return TK_ERR_ARGUMENT;
  PlatformSurface surface{};
  if (!PlatformGetSurface(dc, &surface)) return TK_ERR_NO_SURFACE;
  return DrawImageOnSurface(surface, *bitmap, source, *target, clip, gTurnByOrientation);
}
