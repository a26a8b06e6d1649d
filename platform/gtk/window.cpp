// Windows: a GtkWindow holding the menu bar above a drawing area (the client area),
// the frame as the window manager draws it, asking GTK for the model's geometry,
// and what the window manager and the user do to the window.
#include <algorithm>

#include "platform/gtk/gtk_internal.h"

// The frame is whatever the window manager puts around a window (none without
// one), as last measured.
WindowMetrics BackendMetrics() { return WindowMetrics{GtkPlatform.frame, GtkPlatform.menuRowHeight}; }

bool BackendReadable(HWND window) { return WindowIsLive(window); }

bool BackendHasPixels(HWND window) { return GtkPlatformWindowOf(window)->pixels != nullptr; }

void BackendResizeClient(HWND hwnd, int width, int height) {
  GtkPlatformWindow* window = GtkPlatformWindowOf(hwnd);
  if (window->menu) GtkPlatformPlaceMenu(window, width);
  GtkPlatformResizePixels(window, width, height);
}

void BackendPlaceWindow(HWND hwnd, bool moved) {
  GtkPlatformWindow* window = GtkPlatformWindowOf(hwnd);
  if (moved) gtk_window_move(GTK_WINDOW(window->toplevel), window->x, window->y);
  // GTK is asked to give the window's contents the model's size without the frame.
  const WindowInsets& frame = GtkPlatform.frame;
  gtk_window_resize(GTK_WINDOW(window->toplevel), std::max(1, window->width - frame.left - frame.right),
                    std::max(1, window->height - frame.top - frame.bottom));
}

// The window manager or the user moved or resized the window, or the frame
// became known: the model takes the real geometry.
static gboolean GtkPlatformOnConfigure(GtkWidget* toplevel, GdkEventConfigure* event, gpointer data) {
  auto* window = static_cast<GtkPlatformWindow*>(data);
  if (!WindowIsLive(window)) return FALSE;
  GdkWindow* surface = gtk_widget_get_window(toplevel);
  GdkRectangle outer;
  gdk_window_get_frame_extents(surface, &outer);
  int originX, originY;
  gdk_window_get_origin(surface, &originX, &originY);
  WindowInsets& frame = GtkPlatform.frame;
  frame.left = std::max(0, originX - outer.x);
  frame.top = std::max(0, originY - outer.y);
  frame.right = std::max(0, outer.x + outer.width - originX - event->width);
  frame.bottom = std::max(0, outer.y + outer.height - originY - event->height);

  window->x = outer.x;
  window->y = outer.y;
  int width = event->width + frame.left + frame.right;
  int height = event->height + frame.top + frame.bottom;
  if (width != window->width || height != window->height) WindowResize(window, width, height);
  return FALSE;
}

static gboolean GtkPlatformOnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  // The close box asks; the window procedure decides (DefWindowProcA destroys).
  MessagePost(static_cast<GtkPlatformWindow*>(data), WM_CLOSE, 0, 0);
  return TRUE;
}

static gboolean GtkPlatformOnFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
  // A window that becomes active may realise its palette.
  MessagePost(static_cast<GtkPlatformWindow*>(data), WM_QUERYNEWPALETTE, 0, 0);
  return FALSE;
}

static void GtkPlatformOnClientRealize(GtkWidget*, gpointer data) {
  GtkPlatformApplyCursor(static_cast<GtkPlatformWindow*>(data), Platform.cursor);
}

std::unique_ptr<PlatformWindow> BackendNewWindow() { return std::make_unique<GtkPlatformWindow>(); }

void BackendBuildWindow(HWND hwnd) {
  GtkPlatformWindow* window = GtkPlatformWindowOf(hwnd);
  if (window->menu) GtkPlatformBuildMenu(window);
  window->toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* toplevel = GTK_WINDOW(window->toplevel);
  gtk_window_set_title(toplevel, window->title.c_str());
  if (window->icon != nullptr) gtk_window_set_icon(toplevel, window->icon->pixbuf);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (window->menu) gtk_box_pack_start(GTK_BOX(column), window->menuBar.layout, FALSE, FALSE, 0);
  window->client = gtk_drawing_area_new();
  gtk_widget_set_can_focus(window->client, TRUE);
  gtk_box_pack_start(GTK_BOX(column), window->client, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(toplevel), column);
  gtk_widget_show_all(column);
  gtk_widget_grab_focus(window->client);
  if (window->menu) GtkPlatformMeasureMenu(window);

  g_signal_connect(window->client, "draw", G_CALLBACK(GtkPlatformDrawClient), window);
  g_signal_connect(window->client, "realize", G_CALLBACK(GtkPlatformOnClientRealize), window);
  g_signal_connect(toplevel, "configure-event", G_CALLBACK(GtkPlatformOnConfigure), window);
  g_signal_connect(toplevel, "delete-event", G_CALLBACK(GtkPlatformOnDelete), window);
  g_signal_connect(toplevel, "focus-in-event", G_CALLBACK(GtkPlatformOnFocusIn), window);
}

void BackendShowWindow(HWND window) { gtk_window_present(GTK_WINDOW(GtkPlatformWindowOf(window)->toplevel)); }

void BackendDestroyWindow(HWND hwnd) {
  GtkPlatformWindow* window = GtkPlatformWindowOf(hwnd);
  GtkPlatformStopTimers(window);
  gtk_widget_destroy(window->toplevel);
  window->toplevel = nullptr;
  window->client = nullptr;
  cairo_surface_destroy(window->pixels);
  window->pixels = nullptr;
  window->menuBar.layout = nullptr;
  window->menuBar.buttons.clear();
}
