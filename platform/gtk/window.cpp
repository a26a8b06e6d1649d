// Windows: a GtkWindow holding the menu bar above a drawing area (the client area),
// the frame as the window manager draws it, asking GTK for the model's geometry,
// and what the window manager and the user do to the window.
#include <algorithm>

#include "platform/gtk/gtk_internal.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

// The frame is whatever the window manager puts around a window (none without
// one), as last measured.
WindowMetrics BackendMetrics() {
  return WindowMetrics{GtkPlatform.frame, GtkPlatform.menuRowHeight, GtkPlatform.scrollBar};
}

bool BackendReadable(HWND window) { return WindowIsLive(window); }

bool BackendHasPixels(HWND window) { return GtkPlatformWindowOf(window)->pixels != nullptr; }

bool BackendMemoryRefused() { return false; }

bool BackendResizeClient(HWND hwnd, int width, int height) {
  GtkPlatformWindow* window = GtkPlatformWindowOf(hwnd);
  if (!GtkPlatformResizePixels(window, width, height)) return false;
  // The bar spans the contents, the vertical scroll bar's room too.
  if (window->menu) GtkPlatformPlaceMenu(window, width + (window->scrollBars[SB_VERT].shown ? GtkPlatform.scrollBar : 0));
  return true;
}

void BackendPlaceWindow(HWND hwnd, bool moved) {
  GtkPlatformWindow* window = GtkPlatformWindowOf(hwnd);
  GtkWindow* toplevel = GTK_WINDOW(window->toplevel);
  if (moved) gtk_window_move(toplevel, window->x, window->y);
  // GTK is asked to give the window's contents the model's size without the frame,
  // and to let the window manager and the user make it no smaller than the least.
  const WindowInsets& frame = GtkPlatform.frame;
  WindowSize least = WindowMinimumSize(window, BackendMetrics());
  GdkGeometry hints{};
  hints.min_width = std::max(1, least.width - frame.left - frame.right);
  hints.min_height = std::max(1, least.height - frame.top - frame.bottom);
  gtk_window_set_geometry_hints(toplevel, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_resize(toplevel, std::max(1, window->width - frame.left - frame.right),
                    std::max(1, window->height - frame.top - frame.bottom));
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD) {
  if (!WindowIsLive(hwnd)) return nullptr;
  GtkPlatformWindow* window = GtkPlatformWindowOf(hwnd);
  GdkDisplay* display = gtk_widget_get_display(window->toplevel);
  // The model's rectangle, as the window may not be on the screen yet: its middle,
  // or the monitor nearest to it.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, window->x + window->width / 2,
                                                         window->y + window->height / 2);
  if (monitor == nullptr) return nullptr;
  for (const auto& m : GtkPlatform.monitors) {
    if (m->monitor == monitor) return m.get();
  }
  GtkPlatform.monitors.push_back(std::make_unique<PlatformMonitor>(PlatformMonitor{monitor}));
  return GtkPlatform.monitors.back().get();
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
  if (monitor == nullptr || info == nullptr || info->cbSize != sizeof(MONITORINFO)) return FALSE;
  auto rect = [](const GdkRectangle& r) { return RECT{r.x, r.y, r.x + r.width, r.y + r.height}; };
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor->monitor, &area);
  info->rcMonitor = rect(area);
  // The desktop's panels, as the window manager announces them; the whole monitor without one.
  gdk_monitor_get_workarea(monitor->monitor, &area);
  info->rcWork = rect(area);
  info->dwFlags = gdk_monitor_is_primary(monitor->monitor) ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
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

// GDK's key names as virtual keys; 0 for keys that have none here.
static WORD GtkPlatformVirtualKey(guint keyval) {
  guint upper = gdk_keyval_to_upper(keyval);
  if ((upper >= GDK_KEY_A && upper <= GDK_KEY_Z) || (upper >= GDK_KEY_0 && upper <= GDK_KEY_9)) {
    return static_cast<WORD>(upper);  // the ASCII codes
  }
  switch (keyval) {
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_space: case GDK_KEY_KP_Space: return VK_SPACE;
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: return VK_NEXT;
    case GDK_KEY_End: case GDK_KEY_KP_End: return VK_END;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: return VK_HOME;
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return VK_LEFT;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return VK_UP;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return VK_RIGHT;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return VK_DOWN;
    case GDK_KEY_KP_Add: return VK_ADD;
    case GDK_KEY_KP_Subtract: return VK_SUBTRACT;
    case GDK_KEY_plus: case GDK_KEY_equal: return VK_OEM_PLUS;
    case GDK_KEY_minus: case GDK_KEY_underscore: return VK_OEM_MINUS;
  }
  return 0;
}

// Keys come to the window procedure as WM_KEYDOWN, and GTK does nothing more with
// them, so arrows and Tab never move the focus onto the menu bar's buttons. Alt
// with a letter stays GTK's: the mnemonics of the items. A button that such a
// mnemonic focused (when two items share the letter) keeps Space and Return,
// which press it.
static gboolean GtkPlatformOnKeyPress(GtkWidget* toplevel, GdkEventKey* event, gpointer data) {
  auto* window = static_cast<GtkPlatformWindow*>(data);
  if (!WindowIsLive(window) || (event->state & GDK_MOD1_MASK)) return FALSE;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
  bool pressesButton = event->keyval == GDK_KEY_space || event->keyval == GDK_KEY_Return ||
                       event->keyval == GDK_KEY_KP_Enter;
  if (focus != nullptr && focus != window->client && pressesButton) return FALSE;
  WORD key = GtkPlatformVirtualKey(event->keyval);
  if (key != 0) {
    BYTE modifiers = static_cast<BYTE>(((event->state & GDK_SHIFT_MASK) ? FSHIFT : 0) |
                                       ((event->state & GDK_CONTROL_MASK) ? FCONTROL : 0));
    MessagePostKey(window, key, modifiers);
  }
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

// The frame the window manager will put around the window, asked before the
// window is first shown (EWMH's _NET_REQUEST_FRAME_EXTENTS), so that a window
// fitted to its page before it is mapped gets the size it would get afterwards.
// Without a window manager that answers, the frame stays as it is (none at first)
// until a mapped window shows it.
static void GtkPlatformAskFrame(GtkPlatformWindow* window) {
  static bool asked = false;
  GdkDisplay* display = gtk_widget_get_display(window->toplevel);
  if (asked || !GDK_IS_X11_DISPLAY(display)) return;
  asked = true;
  GdkScreen* screen = gtk_widget_get_screen(window->toplevel);
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) return;
  gtk_widget_realize(window->toplevel);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(window->toplevel));
  const Atom extents = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = xid;
  request.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
  request.xclient.format = 32;
  XSendEvent(x, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
             SubstructureNotifyMask | SubstructureRedirectMask, &request);
  // The answer is a property on the window, set within a few milliseconds.
  for (int tries = 0; tries < 200; ++tries) {
    XSync(x, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool answered = XGetWindowProperty(x, xid, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                        Success && type == XA_CARDINAL && format == 32 && count == 4;
    if (answered) {
      const auto* sides = reinterpret_cast<const long*>(data);  // left, right, top, bottom
      GtkPlatform.frame = WindowInsets{static_cast<int>(sides[0]), static_cast<int>(sides[2]), static_cast<int>(sides[1]),
                                       static_cast<int>(sides[3])};
    }
    if (data != nullptr) XFree(data);
    if (answered) return;
    g_usleep(1000);
  }
}

std::unique_ptr<PlatformWindow> BackendNewWindow() { return std::make_unique<GtkPlatformWindow>(); }

void BackendBuildWindow(HWND hwnd) {
  GtkPlatformWindow* window = GtkPlatformWindowOf(hwnd);
  if (window->menu) GtkPlatformBuildMenu(window);
  window->toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* toplevel = GTK_WINDOW(window->toplevel);
  gtk_window_set_title(toplevel, GtkPlatformShownText(window->title.c_str()).c_str());
  if (window->icon != nullptr) gtk_window_set_icon(toplevel, window->icon->pixbuf);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (window->menu) gtk_box_pack_start(GTK_BOX(column), window->menuBar.layout, FALSE, FALSE, 0);
  window->client = gtk_drawing_area_new();
  gtk_widget_set_can_focus(window->client, TRUE);
  gtk_widget_set_hexpand(window->client, TRUE);
  gtk_widget_set_vexpand(window->client, TRUE);
  GtkWidget* area = gtk_grid_new();  // the client area, its vertical bar at its right and the horizontal one below
  gtk_grid_attach(GTK_GRID(area), window->client, 0, 0, 1, 1);
  GtkPlatformBuildScrollBars(window);
  if (window->barWidgets[SB_VERT]) gtk_grid_attach(GTK_GRID(area), window->barWidgets[SB_VERT], 1, 0, 1, 1);
  if (window->barWidgets[SB_HORZ]) gtk_grid_attach(GTK_GRID(area), window->barWidgets[SB_HORZ], 0, 1, 1, 1);
  gtk_box_pack_start(GTK_BOX(column), area, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(toplevel), column);
  gtk_widget_show_all(column);
  BackendShowScrollBars(window);
  gtk_widget_grab_focus(window->client);
  GtkPlatformListenToMouse(window);
  if (window->menu) GtkPlatformMeasureMenu(window);
  GtkPlatformAskFrame(window);

  g_signal_connect(window->client, "draw", G_CALLBACK(GtkPlatformDrawClient), window);
  g_signal_connect(window->client, "realize", G_CALLBACK(GtkPlatformOnClientRealize), window);
  g_signal_connect(toplevel, "configure-event", G_CALLBACK(GtkPlatformOnConfigure), window);
  g_signal_connect(toplevel, "delete-event", G_CALLBACK(GtkPlatformOnDelete), window);
  g_signal_connect(toplevel, "focus-in-event", G_CALLBACK(GtkPlatformOnFocusIn), window);
  g_signal_connect(toplevel, "key-press-event", G_CALLBACK(GtkPlatformOnKeyPress), window);
}

void BackendShowWindow(HWND window) { gtk_window_present(GTK_WINDOW(GtkPlatformWindowOf(window)->toplevel)); }

void BackendShowTitle(HWND window) {
  gtk_window_set_title(GTK_WINDOW(GtkPlatformWindowOf(window)->toplevel), GtkPlatformShownText(window->title.c_str()).c_str());
}

void BackendDestroyWindow(HWND hwnd) {
  GtkPlatformWindow* window = GtkPlatformWindowOf(hwnd);
  GtkPlatformStopTimers(window);
  gtk_widget_destroy(window->toplevel);
  window->toplevel = nullptr;
  window->client = nullptr;
  window->barWidgets[SB_HORZ] = window->barWidgets[SB_VERT] = nullptr;
  cairo_surface_destroy(window->pixels);
  window->pixels = nullptr;
  window->menuBar.layout = nullptr;
  window->menuBar.buttons.clear();
}
