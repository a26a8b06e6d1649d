// The GTK 3 desktop backend's own state: its windows' widgets, cairo surfaces and
// timers, the structs behind the handles that the shared part (platform/common/)
// leaves to the backend, and the one process-wide GtkPlatformState that every
// source of the backend shares.
//
// Who owns what:
//   startup.cpp   PlatformStartup (session bus check, gtk_init, the menu bar's style),
//                 cursors and showing them, icons
//   window.cpp    the GtkWindow with its menu bar, client area and scroll bars, the
//                 frame as the window manager draws it, asking GTK for the model's
//                 geometry and taking the geometry the window manager or the user
//                 gives, keys, monitors
//   mouse.cpp     the mouse over the client area, the scroll bars' widgets
//   menu.cpp      menu bars: one flat button per item, placed where the shared flow
//                 puts the items, their states
//   messages.cpp  waiting on the GLib main loop, timers, modal loops
//   paint.cpp     each window's cairo image surface: the pixels behind its device
//                 contexts, shown in the client area
//   modal.cpp     message boxes and the file choosers
//
// The window model. GTK and the X server resize windows asynchronously, but
// SetWindowPos, GetWindowRect and GetClientRect must agree at once, as they do on
// the system this interface comes from. So the shared window model keeps each
// window's geometry: the outer rectangle (frame included), and the menu bar's rows
// as the shared flow lays them out (GtkMenuBar cannot wrap); this backend measures
// the frame's insets and the buttons' sizes. The GTK window is asked for the
// model's geometry, and when the window manager or the user gives it another size
// the model takes that size, like a user's resize.
#pragma once

// First: GLib defines TRUE and FALSE as macros only where they are not defined yet,
// and after this header they name the same values.
#include "platform/platform.h"

#include <gtk/gtk.h>

#include "platform/common/platform_common.h"

#include <memory>
#include <string>
#include <vector>

// The widgets of a window's menu bar: one button per item of the window's menu.
struct GtkPlatformMenuBar {
  GtkWidget* layout;                 // a GtkLayout: this backend places the buttons itself
  std::vector<GtkWidget*> buttons;   // flat, with the mnemonic of the item's text; in item order
  int rowHeight;                     // the tallest button
};

struct PlatformCursor {
  const char* name;   // IDC_ARROW or IDC_WAIT
  const char* cssName;
  GdkCursor* cursor;  // made when first shown
};
struct PlatformIcon {
  GdkPixbuf* pixbuf;
};
struct PlatformMonitor {
  GdkMonitor* monitor;
};

struct GtkPlatformTimer {
  HWND window;
  UINT_PTR id;
  guint source;  // the GLib timeout
  bool due;      // the timeout fired since the last WM_TIMER: one WM_TIMER is waiting
  uint64_t dueSince;  // when it became due, in the order timers do: the longest due comes first
};

// Widgets and the surface are null once the window is destroyed.
struct GtkPlatformWindow final : PlatformWindow {
  GtkPlatformMenuBar menuBar{nullptr, {}, 0};  // empty when the window has no menu
  GtkWidget* toplevel = nullptr;
  GtkWidget* client = nullptr;         // the drawing area below the menu bar
  GtkWidget* barWidgets[2] = {nullptr, nullptr};  // SB_HORZ below it, SB_VERT at its right, as the style has them
  cairo_surface_t* pixels = nullptr;   // clientWidth x clientHeight, CAIRO_FORMAT_RGB24 = 0x00RRGGBB words
  std::vector<std::unique_ptr<GtkPlatformTimer>> timers;
};
inline GtkPlatformWindow* GtkPlatformWindowOf(HWND window) { return static_cast<GtkPlatformWindow*>(window); }

struct GtkPlatformState {
  std::vector<std::unique_ptr<PlatformIcon>> icons;
  std::vector<std::unique_ptr<PlatformMonitor>> monitors;  // one per GdkMonitor asked about
  // The window manager's frame around a window, as last measured on a mapped
  // window; AdjustWindowRect adds it. Zero without a window manager.
  WindowInsets frame{0, 0, 0, 0};
  int menuRowHeight = 0;     // the height of one row of menu bar items
  int scrollBar = 0;         // a scroll bar's width (vertical) or height (horizontal), as GTK sizes it
};
extern GtkPlatformState GtkPlatform;

// Menu bars (menu.cpp).
void GtkPlatformBuildMenu(GtkPlatformWindow* window);  // the buttons of the window's menu
// Reads the items' sizes; the bar must be inside its window, whose style sizes them.
void GtkPlatformMeasureMenu(GtkPlatformWindow* window);
// Places the buttons where the menu's flow at `width` put them and sizes the bar to
// the window's menu rows.
void GtkPlatformPlaceMenu(GtkPlatformWindow* window, int width);

// Painting (paint.cpp).
// A new surface of width x height, keeping what fits of the old one; false, with the
// old one kept, when cairo cannot make it (no memory).
bool GtkPlatformResizePixels(GtkPlatformWindow* window, int width, int height);
gboolean GtkPlatformDrawClient(GtkWidget* widget, cairo_t* cr, gpointer window);

// Mouse and scroll bars (mouse.cpp): the client area's mouse events become
// messages; the window's scroll bars are made (as its style asks) and used.
void GtkPlatformListenToMouse(GtkPlatformWindow* window);
void GtkPlatformBuildScrollBars(GtkPlatformWindow* window);

// Cursors (startup.cpp): shows `cursor` over the client area of `window`.
void GtkPlatformApplyCursor(GtkPlatformWindow* window, HCURSOR cursor);

// Text for GTK to show (a title, a box's text): UTF-8, as GTK takes it. Bytes
// that are not (a file name in another encoding) are each shown as the
// replacement character, rather than cutting the title short or making Pango
// warn on standard error.
inline std::string GtkPlatformShownText(const char* text) {
  gchar* valid = g_utf8_make_valid(text ? text : "", -1);
  std::string shown = valid;
  g_free(valid);
  return shown;
}

// Message loop (messages.cpp): runs the loop of a modal call until *answered is
// set or the quit message is posted, dispatching messages meanwhile.
void GtkPlatformRunModalLoop(const bool* answered);
void GtkPlatformStopTimers(GtkPlatformWindow* window);
