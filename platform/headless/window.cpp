// Windows: creation and destruction, the deterministic frame metrics, sizing and
// moving, and the window procedure's default handling.
#include <algorithm>

#include "platform/headless/headless_internal.h"

void HeadlessLayoutWindow(HWND window) {
  window->menuRows = window->menu ? MenuFlow(*window->menu, window->width - 2 * HEADLESS_BORDER) : 0;
  int clientWidth = std::max(0, window->width - 2 * HEADLESS_BORDER);
  int clientHeight = std::max(0, window->height - HEADLESS_CAPTION_HEIGHT - 2 * HEADLESS_BORDER -
                                     window->menuRows * HEADLESS_MENU_ROW_HEIGHT);
  if (clientWidth == window->clientWidth && clientHeight == window->clientHeight) return;

  // Keep the pixels that stay inside; the client area is painted anew anyway.
  std::vector<uint32_t>& kept = HeadlessWindowOf(window)->pixels;
  std::vector<uint32_t> pixels(static_cast<size_t>(clientWidth) * clientHeight, 0);
  int keepWidth = std::min(clientWidth, window->clientWidth);
  int keepHeight = std::min(clientHeight, window->clientHeight);
  for (int y = 0; y < keepHeight; ++y) {
    std::copy_n(&kept[static_cast<size_t>(y) * window->clientWidth], keepWidth,
                &pixels[static_cast<size_t>(y) * clientWidth]);
  }
  kept = std::move(pixels);
  window->clientWidth = clientWidth;
  window->clientHeight = clientHeight;
  window->update = RECT{0, 0, clientWidth, clientHeight};
  window->erasePending = true;
}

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
  created->width = std::max(0, width);
  created->height = std::max(0, height);
  HWND window = created.get();
  Platform.windows.push_back(std::move(created));
  HeadlessLayoutWindow(window);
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

BOOL GetWindowRect(HWND window, RECT* rect) {
  if (window == nullptr || rect == nullptr) return FALSE;
  *rect = RECT{window->x, window->y, window->x + window->width, window->y + window->height};
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  if (window == nullptr || rect == nullptr) return FALSE;
  *rect = RECT{0, 0, window->clientWidth, window->clientHeight};
  return TRUE;
}

// Every headless window has a caption and a sizing border, whatever its style.
BOOL AdjustWindowRect(RECT* rect, DWORD, BOOL menu) {
  if (rect == nullptr) return FALSE;
  rect->left -= HEADLESS_BORDER;
  rect->right += HEADLESS_BORDER;
  rect->top -= HEADLESS_CAPTION_HEIGHT + HEADLESS_BORDER + (menu ? HEADLESS_MENU_ROW_HEIGHT : 0);
  rect->bottom += HEADLESS_BORDER;
  return TRUE;
}

// Z order does not exist here, so insertAfter has no effect.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
  if (!WindowIsLive(window)) return FALSE;
  if (!(flags & SWP_NOMOVE)) {
    window->x = x;
    window->y = y;
  }
  window->width = std::max(0, width);
  window->height = std::max(0, height);
  HeadlessLayoutWindow(window);
  WindowShowMenuStates(window);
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
