// Painting: the update rectangle, device contexts over each window's cairo image
// surface (whose RGB24 words are the platform's 0x00RRGGBB pixels) and showing that
// surface in the client area.
#include <algorithm>

#include "platform/gtk/gtk_internal.h"

static uint32_t GtkPlatformBackground(HWND window) { return window->background ? window->background->colour : 0xFFFFFF; }

static void GtkPlatformSetColour(cairo_t* cr, uint32_t colour) {
  cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0);
}

void GtkPlatformResizePixels(GtkPlatformWindow* window) {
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
  auto* window = static_cast<GtkPlatformWindow*>(data);
  if (!WindowIsLive(window)) return FALSE;
  // GTK may lay the area out larger than the model for a moment while a resize is
  // under way; the background fills what the surface does not cover.
  GtkPlatformSetColour(cr, GtkPlatformBackground(window));
  cairo_paint(cr);
  cairo_set_source_surface(cr, window->pixels, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

// The pixels of `rect` changed: GTK shows them at its next frame.
static void GtkPlatformShowPixels(GtkPlatformWindow* window, const RECT& rect) {
  if (RectEmpty(rect)) return;
  cairo_surface_mark_dirty_rectangle(window->pixels, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  gtk_widget_queue_draw_area(window->client, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  if (!WindowIsLive(window)) return FALSE;
  RECT added{0, 0, window->clientWidth, window->clientHeight};
  if (rect != nullptr) {
    added = RECT{std::max(rect->left, added.left), std::max(rect->top, added.top),
                 std::min(rect->right, added.right), std::min(rect->bottom, added.bottom)};
  }
  if (RectEmpty(added)) return TRUE;
  RECT& update = window->update;
  if (RectEmpty(update)) {
    update = added;
  } else {
    update = RECT{std::min(update.left, added.left), std::min(update.top, added.top),
                  std::max(update.right, added.right), std::max(update.bottom, added.bottom)};
  }
  if (erase) window->erasePending = true;
  return TRUE;
}

BOOL UpdateWindow(HWND window) {
  if (!WindowIsLive(window)) return FALSE;
  if (window->visible && !RectEmpty(window->update)) SendMessageA(window, WM_PAINT, 0, 0);
  return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (!WindowIsLive(window) || paint == nullptr) return nullptr;
  RECT update = RectEmpty(window->update) ? RECT{0, 0, 0, 0} : window->update;
  bool erase = window->erasePending;
  window->update = RECT{0, 0, 0, 0};
  window->erasePending = false;

  HDC dc = DeviceContextNew(window, update);
  paint->hdc = dc;
  paint->rcPaint = update;
  paint->fErase = erase && SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
  return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (paint == nullptr || !DeviceContextExists(paint->hdc)) return FALSE;
  if (WindowIsLive(window)) GtkPlatformShowPixels(GtkPlatformWindowOf(window), paint->hdc->clip);
  return DeviceContextFree(paint->hdc);
}

HDC GetDC(HWND window) {
  if (!WindowIsLive(window)) return nullptr;
  return DeviceContextNew(window, RECT{0, 0, window->clientWidth, window->clientHeight});
}

int ReleaseDC(HWND window, HDC dc) {
  if (!DeviceContextExists(dc)) return 0;
  if (WindowIsLive(window)) GtkPlatformShowPixels(GtkPlatformWindowOf(window), dc->clip);
  return DeviceContextFree(dc) ? 1 : 0;
}

BOOL PlatformGetSurface(HDC dc, PlatformSurface* surface) {
  if (dc == nullptr || surface == nullptr || !DeviceContextExists(dc) || !WindowIsLive(dc->window)) {
    return FALSE;
  }
  cairo_surface_t* pixels = GtkPlatformWindowOf(dc->window)->pixels;
  cairo_surface_flush(pixels);
  *surface = PlatformSurface{reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(pixels)),
                             cairo_image_surface_get_width(pixels), cairo_image_surface_get_height(pixels),
                             cairo_image_surface_get_stride(pixels) / 4};
  return TRUE;
}
