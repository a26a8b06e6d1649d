// The mouse over a window's client area and its scroll bars. Button, move and
// wheel events of the drawing area become the platform's messages; a press's
// implicit grab keeps the events coming while the button is held outside the
// window, which the capture then lets through. Each scroll bar is a GtkScrollbar
// whose use is posted as WM_HSCROLL or WM_VSCROLL while its value stays what the
// program set, as on the system this interface comes from.
#include <algorithm>
#include <cmath>

#include "platform/gtk/gtk_internal.h"

namespace {

WPARAM GtkPlatformKeys(guint state) {
  return ((state & GDK_BUTTON1_MASK) ? MK_LBUTTON : 0) | ((state & GDK_SHIFT_MASK) ? MK_SHIFT : 0) |
         ((state & GDK_CONTROL_MASK) ? MK_CONTROL : 0);
}

int GtkPlatformPixel(gdouble coordinate) { return static_cast<int>(std::floor(coordinate)); }

// A window gets the mouse where the pointer is over its client area, or wherever
// it is while it holds the capture.
bool GtkPlatformGetsMouse(GtkPlatformWindow* window, int x, int y) {
  if (!WindowIsLive(window)) return false;
  bool inside = x >= 0 && y >= 0 && x < window->clientWidth && y < window->clientHeight;
  return inside || Platform.capture == window;
}

gboolean GtkPlatformOnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<GtkPlatformWindow*>(data);
  // A double click's second press comes as a press of its own as well.
  if (event->button != 1 || (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)) return FALSE;
  const int x = GtkPlatformPixel(event->x), y = GtkPlatformPixel(event->y);
  if (!GtkPlatformGetsMouse(window, x, y)) return FALSE;
  // The state is the one before the event: the button is down after a press, up after a release.
  const bool down = event->type == GDK_BUTTON_PRESS;
  if (down) gtk_widget_grab_focus(window->client);
  WPARAM keys = (GtkPlatformKeys(event->state) & ~MK_LBUTTON) | (down ? MK_LBUTTON : 0);
  MessagePostMouse(window, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, keys, x, y);
  return TRUE;
}

gboolean GtkPlatformOnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* window = static_cast<GtkPlatformWindow*>(data);
  const int x = GtkPlatformPixel(event->x), y = GtkPlatformPixel(event->y);
  if (GtkPlatformGetsMouse(window, x, y)) MessagePostMouse(window, WM_MOUSEMOVE, GtkPlatformKeys(event->state), x, y);
  return TRUE;
}

gboolean GtkPlatformOnWheel(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto* window = static_cast<GtkPlatformWindow*>(data);
  int delta = event->direction == GDK_SCROLL_UP ? WHEEL_DELTA : event->direction == GDK_SCROLL_DOWN ? -WHEEL_DELTA : 0;
  const int x = GtkPlatformPixel(event->x), y = GtkPlatformPixel(event->y);
  if (delta != 0 && WindowIsLive(window)) MessagePostWheel(window, delta, GtkPlatformKeys(event->state), x, y);
  return TRUE;
}

// What the user did to the bar, in the platform's codes; the value asked for goes
// to the bar's track position.
gboolean GtkPlatformOnScrollBar(GtkRange* range, GtkScrollType scroll, gdouble value, gpointer data) {
  auto* window = static_cast<GtkPlatformWindow*>(data);
  if (!WindowIsLive(window)) return TRUE;
  const int bar = GTK_WIDGET(range) == window->barWidgets[SB_HORZ] ? SB_HORZ : SB_VERT;
  WORD code;
  switch (scroll) {
    case GTK_SCROLL_STEP_BACKWARD: case GTK_SCROLL_STEP_UP: case GTK_SCROLL_STEP_LEFT: code = SB_LINEUP; break;
    case GTK_SCROLL_STEP_FORWARD: case GTK_SCROLL_STEP_DOWN: case GTK_SCROLL_STEP_RIGHT: code = SB_LINEDOWN; break;
    case GTK_SCROLL_PAGE_BACKWARD: case GTK_SCROLL_PAGE_UP: case GTK_SCROLL_PAGE_LEFT: code = SB_PAGEUP; break;
    case GTK_SCROLL_PAGE_FORWARD: case GTK_SCROLL_PAGE_DOWN: case GTK_SCROLL_PAGE_RIGHT: code = SB_PAGEDOWN; break;
    case GTK_SCROLL_START: code = SB_TOP; break;
    case GTK_SCROLL_END: code = SB_BOTTOM; break;
    default: code = SB_THUMBTRACK; break;
  }
  SCROLLINFO& info = window->scrollBars[bar].info;
  const double last = std::max<double>(info.nMin, static_cast<double>(info.nMax) - std::max<double>(0, info.nPage - 1.0));
  info.nTrackPos = static_cast<int>(std::lround(std::clamp(value, static_cast<double>(info.nMin), last)));
  WPARAM wParam = code == SB_THUMBTRACK ? static_cast<WPARAM>(static_cast<WORD>(info.nTrackPos)) << 16 | code : code;
  MessagePost(window, bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, wParam, 0);
  return TRUE;  // the bar keeps its value until the program sets one
}

gboolean GtkPlatformOnScrollBarReleased(GtkWidget* bar, GdkEventButton*, gpointer data) {
  auto* window = static_cast<GtkPlatformWindow*>(data);
  if (WindowIsLive(window)) {
    MessagePost(window, bar == window->barWidgets[SB_HORZ] ? WM_HSCROLL : WM_VSCROLL, SB_ENDSCROLL, 0);
  }
  return FALSE;
}

}  // namespace

void GtkPlatformListenToMouse(GtkPlatformWindow* window) {
  gtk_widget_add_events(window->client, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                            GDK_SCROLL_MASK);
  g_signal_connect(window->client, "button-press-event", G_CALLBACK(GtkPlatformOnButton), window);
  g_signal_connect(window->client, "button-release-event", G_CALLBACK(GtkPlatformOnButton), window);
  g_signal_connect(window->client, "motion-notify-event", G_CALLBACK(GtkPlatformOnMotion), window);
  g_signal_connect(window->client, "scroll-event", G_CALLBACK(GtkPlatformOnWheel), window);
}

void GtkPlatformBuildScrollBars(GtkPlatformWindow* window) {
  for (int bar : {SB_HORZ, SB_VERT}) {
    if (!(window->style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL))) continue;
    GtkWidget* widget = gtk_scrollbar_new(bar == SB_HORZ ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL, nullptr);
    gtk_widget_set_can_focus(widget, FALSE);  // the keys stay with the client area
    g_signal_connect(widget, "change-value", G_CALLBACK(GtkPlatformOnScrollBar), window);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(GtkPlatformOnScrollBarReleased), window);
    window->barWidgets[bar] = widget;
    // Both bars are as thick as GTK makes a vertical one, which the model counts.
    if (GtkPlatform.scrollBar == 0) {
      gint least = 0, natural = 0;
      gtk_widget_get_preferred_width(widget, &least, &natural);
      GtkPlatform.scrollBar = std::max(1, natural);
    }
    if (bar == SB_VERT) gtk_widget_set_size_request(widget, GtkPlatform.scrollBar, -1);
    else gtk_widget_set_size_request(widget, -1, GtkPlatform.scrollBar);
  }
}

void BackendShowScrollBars(HWND hwnd) {
  GtkPlatformWindow* window = GtkPlatformWindowOf(hwnd);
  for (int bar : {SB_HORZ, SB_VERT}) {
    GtkWidget* widget = window->barWidgets[bar];
    if (widget == nullptr) continue;
    const SCROLLINFO& info = window->scrollBars[bar].info;
    GtkAdjustment* adjustment = gtk_range_get_adjustment(GTK_RANGE(widget));
    const double page = info.nPage;
    gtk_adjustment_configure(adjustment, info.nPos, info.nMin, info.nMax + 1.0, std::max(1.0, page / 10), page, page);
    gtk_widget_set_visible(widget, window->scrollBars[bar].shown);
  }
}
