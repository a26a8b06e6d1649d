// Painting: device contexts, the toolkit's surface and logical palettes. The
// contexts and palettes are gdi32's; the surface behind a context is a DIB section
// (winapi_paint.cpp).
#include "platform/platform.h"
#include "platform/win32/winapi.h"

// The update rectangle and erase flag arrive in locals and are copied into the caller's record;
// EndPaint takes its context from that record, so it must stay unchanged until then.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  WinApiRect update{0, 0, 0, 0};
  int erase = 0;
  HDC dc = static_cast<HDC>(WinApiBeginPaint(window, &update, &erase));
  *paint = PAINTSTRUCT{dc, erase, RECT{update.left, update.top, update.right, update.bottom}};
  return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) { return WinApiEndPaint(window, paint->hdc); }
HDC GetDC(HWND window) { return static_cast<HDC>(WinApiGetDC(window)); }
int ReleaseDC(HWND window, HDC dc) { return WinApiReleaseDC(window, dc); }

// The fields are filled in place through their addresses, so `surface` must point to a record.
BOOL PlatformGetSurface(HDC dc, PlatformSurface* surface) {
  return WinApiSurface(dc, &surface->pixels, &surface->width, &surface->height, &surface->stride);
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  // The upper bound matches the 256 rows of `entries`; a count of 257 would write past them.
  if (palette == nullptr || palette->palNumEntries < 1 || palette->palNumEntries > 256) return nullptr;
  uint8_t entries[256][4];
  for (int i = 0; i < palette->palNumEntries; ++i) {
    const PALETTEENTRY& e = palette->palPalEntry[i];
    entries[i][0] = e.peRed;
    entries[i][1] = e.peGreen;
    entries[i][2] = e.peBlue;
    entries[i][3] = e.peFlags;
  }
  // The rows go over as consecutive bytes, four per entry, so entry 2 starts at byte 8. Rows
  // beyond the count are uninitialised, hence the count beside them.
  return static_cast<HPALETTE>(WinApiNewPalette(palette->palNumEntries, &entries[0][0]));
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
  return static_cast<HPALETTE>(WinApiSelectPalette(dc, palette, forceBackground));
}
UINT RealizePalette(HDC dc) { return WinApiRealizePalette(dc); }
BOOL DeleteObject(HGDIOBJ object) { return WinApiDeleteObject(object); }
