// The platform layer's shared part: what both backends do alike, built into each
// backend's library. It owns the structs behind the handles that have no backend
// state and the one process-wide PlatformState of that part.
//
// Who owns what:
//   paint.cpp   rectangle helpers, device contexts and their bookkeeping, logical
//               palettes (a true-colour display and the headless framebuffer keep
//               them as plain data), the stock objects
#pragma once

#include <memory>
#include <vector>

#include "platform/platform.h"

struct PlatformInstance {
  const PlatformResources* resources;
};

struct PlatformBrush {
  uint32_t colour;  // 0x00RRGGBB
};
struct PlatformPalette {
  int entryCount;
  PALETTEENTRY entries[256];
};

struct PlatformDeviceContext {
  HWND window;
  HPALETTE palette;  // selected palette; the stock default palette at first
  RECT clip;         // BeginPaint: the update rectangle; GetDC: the client area
};

struct PlatformState {
  PlatformInstance instance{nullptr};
  std::vector<std::unique_ptr<PlatformPalette>> palettes;
  std::vector<std::unique_ptr<PlatformDeviceContext>> deviceContexts;
};
extern PlatformState Platform;

bool RectEmpty(const RECT& rect);  // true when left >= right or top >= bottom

// Device contexts: handed out by BeginPaint and GetDC, each over one window, with
// the stock default palette selected; freed by EndPaint and ReleaseDC.
HDC DeviceContextNew(HWND window, const RECT& clip);
bool DeviceContextExists(HDC dc);
bool DeviceContextFree(HDC dc);  // false when `dc` is no device context handed out
