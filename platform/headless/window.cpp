// Windows: the deterministic frame metrics, each window's framebuffer and timers as
// the window is built, sized and destroyed, and what the user does to a window.
#include <algorithm>
#include <new>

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
                       HEADLESS_MENU_ROW_HEIGHT, HEADLESS_SCROLL_BAR};
}

// A destroyed window keeps its last geometry readable, for the tests and the
// trace that read it after the window closed.
bool BackendReadable(HWND) { return true; }

// A framebuffer of 0 x 0 pixels is an empty one, there from the start.
bool BackendHasPixels(HWND) { return true; }

bool BackendMemoryRefused() { return Headless.outOfMemory; }

bool BackendResizeClient(HWND window, int width, int height) {
  // Keep the pixels that stay inside; the client area is painted anew anyway.
  std::vector<uint32_t>& kept = HeadlessWindowOf(window)->pixels;
  std::vector<uint32_t> pixels;
  try {
    if (Headless.outOfMemory) throw std::bad_alloc();
    pixels.resize(static_cast<size_t>(width) * height);
  } catch (const std::bad_alloc&) {
    return false;
  }
  int keepWidth = std::min(width, window->clientWidth);
  int keepHeight = std::min(height, window->clientHeight);
  for (int y = 0; y < keepHeight; ++y) {
    std::copy_n(&kept[static_cast<size_t>(y) * window->clientWidth], keepWidth, &pixels[static_cast<size_t>(y) * width]);
  }
  kept = std::move(pixels);
  return true;
}

// There is no window system to ask: the model is the window, its title and its
// scroll bars what the tests read.
void BackendPlaceWindow(HWND, bool) {}
void BackendShowTitle(HWND) {}
void BackendShowScrollBars(HWND) {}

HMONITOR MonitorFromWindow(HWND window, DWORD) { return WindowIsLive(window) ? &Headless.monitor : nullptr; }

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
  if (monitor == nullptr || info == nullptr || info->cbSize != sizeof(MONITORINFO)) return FALSE;
  info->rcMonitor = monitor->screen;
  info->rcWork = monitor->workArea;
  info->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}

void HeadlessSetScreen(int width, int height, const RECT* workArea) {
  Headless.monitor.screen = RECT{0, 0, width, height};
  Headless.monitor.workArea = workArea ? *workArea : Headless.monitor.screen;
}

void HeadlessRunOutOfMemory(bool out) { Headless.outOfMemory = out; }

void HeadlessMoveWindow(HWND window, int x, int y) {
  if (!WindowIsLive(window)) return;
  window->x = x;
  window->y = y;
}

void HeadlessSizeWindow(HWND window, int width, int height) {
  if (WindowIsLive(window)) WindowResize(window, width, height);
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
