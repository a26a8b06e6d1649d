// Painting: the update rectangle and device contexts over each window's framebuffer.
#include <algorithm>

#include "platform/headless/headless_internal.h"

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
  Headless.paints.push_back({window, update, erase && !paint->fErase});
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  return paint != nullptr && DeviceContextFree(paint->hdc);
}

HDC GetDC(HWND window) {
  if (!WindowIsLive(window)) return nullptr;
  return DeviceContextNew(window, RECT{0, 0, window->clientWidth, window->clientHeight});
}

int ReleaseDC(HWND, HDC dc) { return DeviceContextFree(dc) ? 1 : 0; }

BOOL PlatformGetSurface(HDC dc, PlatformSurface* surface) {
  if (dc == nullptr || surface == nullptr || !WindowIsLive(dc->window)) return FALSE;
  HWND window = dc->window;
  *surface = PlatformSurface{HeadlessWindowOf(window)->pixels.data(), window->clientWidth, window->clientHeight,
                             window->clientWidth};
  return TRUE;
}

bool HeadlessWindowSurface(HWND window, PlatformSurface* surface) {
  if (window == nullptr || surface == nullptr) return false;
  *surface = PlatformSurface{HeadlessWindowOf(window)->pixels.data(), window->clientWidth, window->clientHeight,
                             window->clientWidth};
  return true;
}

int HeadlessLivePalettes() { return static_cast<int>(Platform.palettes.size()); }
