// Windows: the deterministic frame metrics, each window's framebuffer and timers as
// the window is built, sized and destroyed, and what the user does to a window.
#include <algorithm>

#include "platform/headless/headless_internal.h"

std::unique_ptr<PlatformWindow> BackendNewWindow() { return std::make_unique<HeadlessWindow>(); }

void BackendBuildWindow(HWND window) {
  if (window->menu) HeadlessMeasureMenu(*window->menu);
}

// A shown window is one the message loop paints; nothing else shows it.
void BackendShowWindow(HWND) {}

void BackendDestroyWindow(HWND window) { HeadlessWindowOf(window)->timers.clear(); }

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
