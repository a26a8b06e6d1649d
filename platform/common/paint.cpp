// Painting: the update rectangle, device contexts over each window's pixels (which
// the backend keeps), logical palettes and the stock objects.
#include <algorithm>
#include <new>

#include "platform/common/platform_common.h"

// The stock palette every device context starts with; it outlives the state.
static PlatformPalette PaletteDefault{0, {}};
static PlatformBrush WhiteBrush{0xFFFFFF};

bool RectEmpty(const RECT& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }

HDC DeviceContextNew(HWND window, const RECT& clip) {
  Platform.deviceContexts.push_back(
      std::make_unique<PlatformDeviceContext>(PlatformDeviceContext{window, &PaletteDefault, clip}));
  return Platform.deviceContexts.back().get();
}

bool DeviceContextExists(HDC dc) {
  return std::any_of(Platform.deviceContexts.begin(), Platform.deviceContexts.end(),
                     [dc](const auto& d) { return d.get() == dc; });
}

bool DeviceContextFree(HDC dc) {
  return std::erase_if(Platform.deviceContexts, [dc](const auto& d) { return d.get() == dc; }) > 0;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  if (!WindowIsLive(window)) return FALSE;
  RECT added{0, 0, window->clientWidth, window->clientHeight};
  if (rect != nullptr) {
    added = RECT{std::max(rect->left, added.left), std::max(rect->top, added.top),
                 std::min(rect->right, added.right), std::min(rect->bottom, added.bottom)};
  }
  if (RectEmpty(added)) return TRUE;
  RECT& update = window->update;
  if (RectEmpty(update)) {
    update = added;
  } else {
    update = RECT{std::min(update.left, added.left), std::min(update.top, added.top),
                  std::max(update.right, added.right), std::max(update.bottom, added.bottom)};
  }
  if (erase) window->erasePending = true;
  return TRUE;
}

BOOL UpdateWindow(HWND window) {
  if (!WindowIsLive(window)) return FALSE;
  if (window->visible && !RectEmpty(window->update)) SendMessageA(window, WM_PAINT, 0, 0);
  return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (!WindowIsLive(window) || paint == nullptr) return nullptr;
  RECT update = RectEmpty(window->update) ? RECT{0, 0, 0, 0} : window->update;
  bool erase = window->erasePending;
  window->update = RECT{0, 0, 0, 0};
  window->erasePending = false;

  HDC dc = DeviceContextNew(window, update);
  paint->hdc = dc;
  paint->rcPaint = update;
  paint->fErase = erase && SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
  BackendBeganPaint(window, update, erase && !paint->fErase);
  return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (paint == nullptr || !DeviceContextExists(paint->hdc)) return FALSE;
  if (WindowIsLive(window)) BackendShowPixels(window, paint->hdc->clip);
  return DeviceContextFree(paint->hdc);
}

HDC GetDC(HWND window) {
  if (!WindowIsLive(window)) return nullptr;
  return DeviceContextNew(window, RECT{0, 0, window->clientWidth, window->clientHeight});
}

int ReleaseDC(HWND window, HDC dc) {
  if (!DeviceContextExists(dc)) return 0;
  if (WindowIsLive(window)) BackendShowPixels(window, dc->clip);
  return DeviceContextFree(dc) ? 1 : 0;
}

// Only a device context still handed out gives its window's pixels.
BOOL PlatformGetSurface(HDC dc, PlatformSurface* surface) {
  if (surface == nullptr || !DeviceContextExists(dc) || !WindowIsLive(dc->window)) return FALSE;
  *surface = BackendSurface(dc->window);
  return TRUE;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (palette == nullptr || palette->palNumEntries < 1 || palette->palNumEntries > 256 || BackendMemoryRefused()) {
    return nullptr;
  }
  try {
    auto created = std::make_unique<PlatformPalette>();
    created->entryCount = palette->palNumEntries;
    std::copy_n(palette->palPalEntry, created->entryCount, created->entries);
    Platform.palettes.push_back(std::move(created));
  } catch (const std::bad_alloc&) {
    return nullptr;  // out of memory: no palette, as the caller is told
  }
  return Platform.palettes.back().get();
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  if (dc == nullptr || palette == nullptr) return nullptr;
  HPALETTE previous = dc->palette;
  dc->palette = palette;
  return previous;
}

// Every colour is shown as it is, so every entry counts as realised.
UINT RealizePalette(HDC dc) {
  if (dc == nullptr) return 0;
  return static_cast<UINT>(dc->palette->entryCount);
}

// Only palettes made by CreatePalette and not yet deleted can be deleted; the
// object is looked up, never read, so a stale handle is refused safely and the
// stock brush stays.
BOOL DeleteObject(HGDIOBJ object) {
  return std::erase_if(Platform.palettes, [object](const auto& p) { return p.get() == object; }) > 0;
}

HGDIOBJ GetStockObject(int object) { return object == WHITE_BRUSH ? &WhiteBrush : nullptr; }
