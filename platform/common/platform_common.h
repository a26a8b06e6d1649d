// The platform layer's shared part: what both backends do alike, built into each
// backend's library. It owns the structs behind the handles that have no backend
// state and the one process-wide PlatformState of that part.
//
// Who owns what:
//   menu.cpp    menu bars: loading a menu resource, item states, the items' flow onto
//               rows from their widths (which each backend measures its own way)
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

// A menu bar's item; the bar stands at the top of the client area and its items
// stand directly in it.
struct MenuItem {
  UINT id;
  LPCSTR text;    // from the program's resources: "&" marks the mnemonic, "&&" shows one "&"
  int width;      // pixels in the menu bar, as the backend measures the item
  UINT state;     // MF_ENABLED or MF_GRAYED | MF_DISABLED; a greyed item cannot be chosen
  UINT shown;     // the state as the bar was last drawn
  int left, row;  // where MenuFlow placed the item: pixels from the bar's left, rows from 0
};
struct PlatformMenu {
  std::vector<MenuItem> items;
};

struct PlatformState {
  PlatformInstance instance{nullptr};
  std::vector<std::unique_ptr<PlatformPalette>> palettes;
  std::vector<std::unique_ptr<PlatformDeviceContext>> deviceContexts;
};
extern PlatformState Platform;

// The menu resource `name` of the program, every item enabled and not measured
// yet; null when the program has no such menu.
std::unique_ptr<PlatformMenu> MenuLoad(HINSTANCE instance, LPCSTR name);
MenuItem* MenuFindItem(HMENU menu, UINT id);  // null when `menu` is null or has no such item
// Lays the items out left to right at `width`, starting a new row when the next item
// does not fit (a row holds at least one item), and returns the number of rows.
int MenuFlow(PlatformMenu& menu, int width);

bool RectEmpty(const RECT& rect);  // true when left >= right or top >= bottom

// Device contexts: handed out by BeginPaint and GetDC, each over one window, with
// the stock default palette selected; freed by EndPaint and ReleaseDC.
HDC DeviceContextNew(HWND window, const RECT& clip);
bool DeviceContextExists(HDC dc);
bool DeviceContextFree(HDC dc);  // false when `dc` is no device context handed out
