// Windows: creation and destruction, the deterministic frame metrics, sizing and
// moving, and the window procedure's default handling.
#include <algorithm>

#include "platform/headless/headless_internal.h"

// Every headless window has a caption and a sizing border, whatever its style.
WindowMetrics BackendMetrics() {
  return WindowMetrics{{HEADLESS_BORDER, HEADLESS_CAPTION_HEIGHT + HEADLESS_BORDER, HEADLESS_BORDER, HEADLESS_BORDER},
                       HEADLESS_MENU_ROW_HEIGHT};
}

// A destroyed window keeps its last geometry readable, for the tests and the
// trace that read it after the window closed.
bool BackendReadable(HWND) { return true; }

// A framebuffer of 0 x 0 pixels is an empty one, there from the start.
bool BackendHasPixels(HWND) { return true; }

void BackendResizeClient(HWND window, int width, int height) {
  // Keep the pixels that stay inside; the client area is painted anew anyway.
  std::vector<uint32_t>& kept = HeadlessWindowOf(window)->pixels;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
  int keepWidth = std::min(width, window->clientWidth);
  int keepHeight = std::min(height, window->clientHeight);
  for (int y = 0; y < keepHeight; ++y) {
    std::copy_n(&kept[static_cast<size_t>(y) * window->clientWidth], keepWidth, &pixels[static_cast<size_t>(y) * width]);
  }
  kept = std::move(pixels);
}

// There is no window system to ask: the model is the window.
void BackendPlaceWindow(HWND, bool) {}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                     HWND, HMENU menu, HINSTANCE, void*) {
  if (className == nullptr || menu != nullptr) return nullptr;  // only class menus exist here
  const WindowClass* windowClass = nullptr;
  for (const WindowClass& c : Platform.classes) {
    if (c.name == className) windowClass = &c;
  }
  if (windowClass == nullptr) return nullptr;

  auto created = std::make_unique<HeadlessWindow>();
  created->procedure = windowClass->procedure;
  created->icon = windowClass->icon;
  created->background = windowClass->background;
  created->style = style;
  created->title = title ? title : "";
  if (!windowClass->menuName.empty()) {
    created->menu = MenuLoad(windowClass->instance, windowClass->menuName.c_str());
    if (!created->menu) return nullptr;
    HeadlessMeasureMenu(*created->menu);
  }
  created->x = x;
  created->y = y;
  HWND window = created.get();
  Platform.windows.push_back(std::move(created));
  WindowResize(window, width, height);
  WindowShowMenuStates(window);

  if (SendMessageA(window, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

BOOL ShowWindow(HWND window, int) {
  if (!WindowIsLive(window)) return FALSE;
  BOOL wasVisible = window->visible;
  window->visible = true;
  WindowShowMenuStates(window);
  return wasVisible;
}

BOOL DestroyWindow(HWND window) {
  if (!WindowIsLive(window)) return FALSE;
  SendMessageA(window, WM_DESTROY, 0, 0);
  window->destroyed = true;
  window->visible = false;
  HeadlessWindowOf(window)->timers.clear();
  window->update = RECT{0, 0, 0, 0};
  std::erase_if(Platform.posted, [window](const MSG& m) { return m.hwnd == window; });
  return TRUE;
}

void HeadlessMoveWindow(HWND window, int x, int y) {
  if (!WindowIsLive(window)) return;
  window->x = x;
  window->y = y;
}

void HeadlessCloseWindow(HWND window) {
  if (!WindowIsLive(window)) return;
  MessagePost(window, WM_CLOSE, 0, 0);
}

HWND HeadlessTopWindow() { return Platform.windows.empty() ? nullptr : Platform.windows.back().get(); }
bool HeadlessWindowExists(HWND window) { return WindowIsLive(window); }
const char* HeadlessWindowTitle(HWND window) { return window ? window->title.c_str() : nullptr; }
const char* HeadlessWindowIcon(HWND window) {
  return window && window->icon ? window->icon->resource->name : nullptr;
}
