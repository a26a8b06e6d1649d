// Window classes and windows: the shared state, registration, the window list and
// the window procedure's default handling.
#include <algorithm>

#include "platform/common/platform_common.h"

PlatformState Platform;

bool WindowIsLive(HWND window) {
  if (window == nullptr) return false;
  for (const auto& w : Platform.windows) {
    if (w.get() == window) return !w->destroyed;
  }
  return false;
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
  if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr || windowClass->lpszClassName == nullptr) return 0;
  for (const WindowClass& c : Platform.classes) {
    if (c.name == windowClass->lpszClassName) return 0;
  }
  Platform.classes.push_back({windowClass->lpszClassName, windowClass->lpfnWndProc, windowClass->hIcon,
                              windowClass->hbrBackground, windowClass->hInstance,
                              windowClass->lpszMenuName ? windowClass->lpszMenuName : ""});
  return static_cast<ATOM>(Platform.classes.size());
}

LONG GetWindowLongA(HWND window, int index) {
  if (!WindowIsLive(window) || index != GWL_STYLE) return 0;
  return static_cast<LONG>(window->style);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_ERASEBKGND: {
      if (window->background == nullptr) return 0;
      HDC dc = reinterpret_cast<HDC>(wParam);
      PlatformSurface surface;
      if (!PlatformGetSurface(dc, &surface)) return 0;
      const RECT& r = dc->clip;
      for (LONG y = r.top; y < r.bottom; ++y) {
        std::fill_n(&surface.pixels[static_cast<size_t>(y) * surface.stride + r.left], r.right - r.left,
                    window->background->colour);
      }
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return 0;
  }
}
