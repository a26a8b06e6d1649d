// Painting: the update rectangle, device contexts over each window's cairo image
// surface (whose RGB24 words are the platform's 0x00RRGGBB pixels), showing that
// surface in the client area, and logical palettes, which a true-colour display
// keeps as plain data.
#include <algorithm>

#include "platform/gtk/gtk_internal.h"

bool GtkPlatformRectEmpty(const RECT& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }

static uint32_t GtkPlatformBackground(HWND window) { return window->background ? window->background->colour : 0xFFFFFF; }

static void GtkPlatformSetColour(cairo_t* cr, uint32_t colour) {
  cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0);
}

void GtkPlatformResizePixels(HWND window) {
  // What stays inside is kept and the rest takes the background until painted.
  cairo_surface_t* pixels = cairo_image_surface_create(CAIRO_FORMAT_RGB24, window->clientWidth, window->clientHeight);
  cairo_t* cr = cairo_create(pixels);
  GtkPlatformSetColour(cr, GtkPlatformBackground(window));
  cairo_paint(cr);
  if (window->pixels != nullptr) {
    cairo_set_source_surface(cr, window->pixels, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(window->pixels);
  }
  cairo_destroy(cr);
  window->pixels = pixels;
}

gboolean GtkPlatformDrawClient(GtkWidget*, cairo_t* cr, gpointer data) {
  HWND window = static_cast<HWND>(data);
  if (!GtkPlatformIsWindow(window)) return FALSE;
  // GTK may lay the area out larger than the model for a moment while a resize is
  // under way; the background fills what the surface does not cover.
  GtkPlatformSetColour(cr, GtkPlatformBackground(window));
  cairo_paint(cr);
  cairo_set_source_surface(cr, window->pixels, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

// The pixels of `rect` changed: GTK shows them at its next frame.
static void GtkPlatformShowPixels(HWND window, const RECT& rect) {
  if (GtkPlatformRectEmpty(rect)) return;
  cairo_surface_mark_dirty_rectangle(window->pixels, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  gtk_widget_queue_draw_area(window->client, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  if (!GtkPlatformIsWindow(window)) return FALSE;
  RECT added{0, 0, window->clientWidth, window->clientHeight};
  if (rect != nullptr) {
    added = RECT{std::max(rect->left, added.left), std::max(rect->top, added.top),
                 std::min(rect->right, added.right), std::min(rect->bottom, added.bottom)};
  }
  if (GtkPlatformRectEmpty(added)) return TRUE;
  RECT& update = window->update;
  if (GtkPlatformRectEmpty(update)) {
    update = added;
  } else {
    update = RECT{std::min(update.left, added.left), std::min(update.top, added.top),
                  std::max(update.right, added.right), std::max(update.bottom, added.bottom)};
  }
  if (erase) window->erasePending = true;
  return TRUE;
}

BOOL UpdateWindow(HWND window) {
  if (!GtkPlatformIsWindow(window)) return FALSE;
  if (window->visible && !GtkPlatformRectEmpty(window->update)) SendMessageA(window, WM_PAINT, 0, 0);
  return TRUE;
}

static HDC GtkPlatformNewDeviceContext(HWND window, const RECT& clip) {
  GtkPlatform.deviceContexts.push_back(
      std::make_unique<PlatformDeviceContext>(PlatformDeviceContext{window, &GtkPlatformDefaultPalette, clip}));
  return GtkPlatform.deviceContexts.back().get();
}

static BOOL GtkPlatformFreeDeviceContext(HDC dc) {
  return std::erase_if(GtkPlatform.deviceContexts, [dc](const auto& d) { return d.get() == dc; }) > 0;
}

static bool GtkPlatformIsDeviceContext(HDC dc) {
  return std::any_of(GtkPlatform.deviceContexts.begin(), GtkPlatform.deviceContexts.end(),
                     [dc](const auto& d) { return d.get() == dc; });
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (!GtkPlatformIsWindow(window) || paint == nullptr) return nullptr;
  RECT update = GtkPlatformRectEmpty(window->update) ? RECT{0, 0, 0, 0} : window->update;
  bool erase = window->erasePending;
  window->update = RECT{0, 0, 0, 0};
  window->erasePending = false;

  HDC dc = GtkPlatformNewDeviceContext(window, update);
  paint->hdc = dc;
  paint->rcPaint = update;
  paint->fErase = erase && SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
  return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (paint == nullptr || !GtkPlatformIsDeviceContext(paint->hdc)) return FALSE;
  if (GtkPlatformIsWindow(window)) GtkPlatformShowPixels(window, paint->hdc->clip);
  return GtkPlatformFreeDeviceContext(paint->hdc);
}

HDC GetDC(HWND window) {
  if (!GtkPlatformIsWindow(window)) return nullptr;
  return GtkPlatformNewDeviceContext(window, RECT{0, 0, window->clientWidth, window->clientHeight});
}

int ReleaseDC(HWND window, HDC dc) {
  if (!GtkPlatformIsDeviceContext(dc)) return 0;
  if (GtkPlatformIsWindow(window)) GtkPlatformShowPixels(window, dc->clip);
  return GtkPlatformFreeDeviceContext(dc) ? 1 : 0;
}

BOOL PlatformGetSurface(HDC dc, PlatformSurface* surface) {
  if (dc == nullptr || surface == nullptr || !GtkPlatformIsDeviceContext(dc) || !GtkPlatformIsWindow(dc->window)) {
    return FALSE;
  }
  cairo_surface_t* pixels = dc->window->pixels;
  cairo_surface_flush(pixels);
  *surface = PlatformSurface{reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(pixels)),
                             cairo_image_surface_get_width(pixels), cairo_image_surface_get_height(pixels),
                             cairo_image_surface_get_stride(pixels) / 4};
  return TRUE;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (palette == nullptr || palette->palNumEntries < 1 || palette->palNumEntries > 256) return nullptr;
  auto created = std::make_unique<PlatformPalette>();
  created->entryCount = palette->palNumEntries;
  std::copy_n(palette->palPalEntry, created->entryCount, created->entries);
  GtkPlatform.palettes.push_back(std::move(created));
  return GtkPlatform.palettes.back().get();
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

BOOL DeleteObject(HGDIOBJ object) {
  // Only created palettes are ever deleted; the stock brush and unknown handles stay.
  return std::erase_if(GtkPlatform.palettes, [object](const auto& p) { return p.get() == object; }) > 0;
}
