// Painting: each window's framebuffer as the pixels behind its device contexts, and
// the record of every paint.
#include "platform/headless/headless_internal.h"

PlatformSurface BackendSurface(HWND window) {
  return PlatformSurface{HeadlessWindowOf(window)->pixels.data(), window->clientWidth, window->clientHeight,
                         window->clientWidth};
}

void BackendBeganPaint(HWND window, const RECT& rect, bool erased) { Headless.paints.push_back({window, rect, erased}); }

// The framebuffer is what the tests read; nothing else shows it.
void BackendShowPixels(HWND, const RECT&) {}

bool HeadlessWindowSurface(HWND window, PlatformSurface* surface) {
  if (window == nullptr || surface == nullptr) return false;
  *surface = BackendSurface(window);
  return true;
}

int HeadlessLivePalettes() { return static_cast<int>(Platform.palettes.size()); }
