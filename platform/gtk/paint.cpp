// Painting: each window's cairo image surface (whose RGB24 words are the
// platform's 0x00RRGGBB pixels) as the pixels behind its device contexts, and
// showing that surface in the client area.
#include "platform/gtk/gtk_internal.h"

static uint32_t GtkPlatformBackground(HWND window) { return window->background ? window->background->colour : 0xFFFFFF; }

static void GtkPlatformSetColour(cairo_t* cr, uint32_t colour) {
  cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0);
}

bool GtkPlatformResizePixels(GtkPlatformWindow* window, int width, int height) {
  // What stays inside is kept and the rest takes the background until painted.
  cairo_surface_t* pixels = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(pixels);
    return false;
  }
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
  return true;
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

PlatformSurface BackendSurface(HWND window) {
  cairo_surface_t* pixels = GtkPlatformWindowOf(window)->pixels;
  cairo_surface_flush(pixels);
  return PlatformSurface{reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(pixels)),
                         cairo_image_surface_get_width(pixels), cairo_image_surface_get_height(pixels),
                         cairo_image_surface_get_stride(pixels) / 4};
}

// What BeginPaint hands out is shown when the paint ends.
void BackendBeganPaint(HWND, const RECT&, bool) {}

// The pixels of `rect` changed: GTK shows them at its next frame.
void BackendShowPixels(HWND window, const RECT& rect) {
  if (RectEmpty(rect)) return;
  GtkPlatformWindow* shown = GtkPlatformWindowOf(window);
  cairo_surface_mark_dirty_rectangle(shown->pixels, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  gtk_widget_queue_draw_area(shown->client, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}
