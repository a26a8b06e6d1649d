// Rectangles, device contexts, logical palettes and the stock objects.
#include <algorithm>

#include "platform/common/platform_common.h"

// The stock palette every device context starts with; it outlives the state.
static PlatformPalette PaletteDefault{0, {}};
static PlatformBrush WhiteBrush{0xFFFFFF};

bool RectEmpty(const RECT& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }

HDC DeviceContextNew(HWND window, const RECT& clip) {
  Platform.deviceContexts.push_back(
      std::make_unique<PlatformDeviceContext>(PlatformDeviceContext{window, &PaletteDefault, clip}));
  return Platform.deviceContexts.back().get();
}

bool DeviceContextExists(HDC dc) {
  return std::any_of(Platform.deviceContexts.begin(), Platform.deviceContexts.end(),
                     [dc](const auto& d) { return d.get() == dc; });
}

bool DeviceContextFree(HDC dc) {
  return std::erase_if(Platform.deviceContexts, [dc](const auto& d) { return d.get() == dc; }) > 0;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (palette == nullptr || palette->palNumEntries < 1 || palette->palNumEntries > 256) return nullptr;
  auto created = std::make_unique<PlatformPalette>();
  created->entryCount = palette->palNumEntries;
  std::copy_n(palette->palPalEntry, created->entryCount, created->entries);
  Platform.palettes.push_back(std::move(created));
  return Platform.palettes.back().get();
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  if (dc == nullptr || palette == nullptr) return nullptr;
  HPALETTE previous = dc->palette;
  dc->palette = palette;
  return previous;
}

// Every colour is shown as it is, so every entry counts as realised.
UINT RealizePalette(HDC dc) {
  if (dc == nullptr) return 0;
  return static_cast<UINT>(dc->palette->entryCount);
}

// Only palettes made by CreatePalette and not yet deleted can be deleted; the
// object is looked up, never read, so a stale handle is refused safely and the
// stock brush stays.
BOOL DeleteObject(HGDIOBJ object) {
  return std::erase_if(Platform.palettes, [object](const auto& p) { return p.get() == object; }) > 0;
}

HGDIOBJ GetStockObject(int object) { return object == WHITE_BRUSH ? &WhiteBrush : nullptr; }
