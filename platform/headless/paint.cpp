// Painting: the update rectangle, device contexts over each window's framebuffer,
// and logical palettes.
#include <algorithm>

#include "platform/headless/headless_internal.h"

bool HeadlessRectEmpty(const RECT& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  if (!HeadlessIsWindow(window)) return FALSE;
  RECT added{0, 0, window->clientWidth, window->clientHeight};
  if (rect != nullptr) {
    added = RECT{std::max(rect->left, added.left), std::max(rect->top, added.top),
                 std::min(rect->right, added.right), std::min(rect->bottom, added.bottom)};
  }
  if (HeadlessRectEmpty(added)) return TRUE;
  RECT& update = window->update;
  if (HeadlessRectEmpty(update)) {
    update = added;
  } else {
    update = RECT{std::min(update.left, added.left), std::min(update.top, added.top),
                  std::max(update.right, added.right), std::max(update.bottom, added.bottom)};
  }
  if (erase) window->erasePending = true;
  return TRUE;
}

BOOL UpdateWindow(HWND window) {
  if (!HeadlessIsWindow(window)) return FALSE;
  if (window->visible && !HeadlessRectEmpty(window->update)) SendMessageA(window, WM_PAINT, 0, 0);
  return TRUE;
}

static HDC HeadlessNewDeviceContext(HWND window, const RECT& clip) {
  Headless.deviceContexts.push_back(
      std::make_unique<PlatformDeviceContext>(PlatformDeviceContext{window, &HeadlessDefaultPalette, clip}));
  return Headless.deviceContexts.back().get();
}

static BOOL HeadlessFreeDeviceContext(HDC dc) {
  return std::erase_if(Headless.deviceContexts, [dc](const auto& d) { return d.get() == dc; }) > 0;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (!HeadlessIsWindow(window) || paint == nullptr) return nullptr;
  RECT update = HeadlessRectEmpty(window->update) ? RECT{0, 0, 0, 0} : window->update;
  bool erase = window->erasePending;
  window->update = RECT{0, 0, 0, 0};
  window->erasePending = false;

  HDC dc = HeadlessNewDeviceContext(window, update);
  paint->hdc = dc;
  paint->rcPaint = update;
  paint->fErase = erase && SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
  Headless.paints.push_back({window, update, erase && !paint->fErase});
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  return paint != nullptr && HeadlessFreeDeviceContext(paint->hdc);
}

HDC GetDC(HWND window) {
  if (!HeadlessIsWindow(window)) return nullptr;
  return HeadlessNewDeviceContext(window, RECT{0, 0, window->clientWidth, window->clientHeight});
}

int ReleaseDC(HWND, HDC dc) { return HeadlessFreeDeviceContext(dc) ? 1 : 0; }

BOOL PlatformGetSurface(HDC dc, PlatformSurface* surface) {
  if (dc == nullptr || surface == nullptr || !HeadlessIsWindow(dc->window)) return FALSE;
  HWND window = dc->window;
  *surface = PlatformSurface{window->pixels.data(), window->clientWidth, window->clientHeight, window->clientWidth};
  return TRUE;
}

bool HeadlessWindowSurface(HWND window, PlatformSurface* surface) {
  if (window == nullptr || surface == nullptr) return false;
  *surface = PlatformSurface{window->pixels.data(), window->clientWidth, window->clientHeight, window->clientWidth};
  return true;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (palette == nullptr || palette->palNumEntries < 1 || palette->palNumEntries > 256) return nullptr;
  auto created = std::make_unique<PlatformPalette>();
  created->entryCount = palette->palNumEntries;
  std::copy_n(palette->palPalEntry, created->entryCount, created->entries);
  Headless.palettes.push_back(std::move(created));
  return Headless.palettes.back().get();
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  if (dc == nullptr || palette == nullptr) return nullptr;
  HPALETTE previous = dc->palette;
  dc->palette = palette;
  return previous;
}

UINT RealizePalette(HDC dc) {
  if (dc == nullptr) return 0;
  return static_cast<UINT>(dc->palette->entryCount);
}

// Only palettes made by CreatePalette and not yet deleted can be deleted; the
// object is looked up, never read, so a stale handle is refused safely.
BOOL DeleteObject(HGDIOBJ object) {
  return std::erase_if(Headless.palettes, [object](const auto& p) { return p.get() == object; }) > 0;
}

int HeadlessLivePalettes() { return static_cast<int>(Headless.palettes.size()); }
