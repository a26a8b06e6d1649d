// Window classes and windows: the shared state, registration, the window list and
// the window procedure's default handling.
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
