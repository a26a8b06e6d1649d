// Start-up of the GTK backend: the session bus check, GTK itself, the style of
// the menu bar's items, the system cursors and the program's icons.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/icon_pixbuf.h"

GtkPlatformState GtkPlatform;

static PlatformCursor GtkPlatformArrowCursor{IDC_ARROW, "default", nullptr};
static PlatformCursor GtkPlatformWaitCursor{IDC_WAIT, "wait", nullptr};

// Menu bar items look like a menu bar's, not like buttons: flat, tight, square.
static const char GtkPlatformMenuStyle[] =
    "button.platform-menu-item { padding: 2px 7px; min-height: 0; min-width: 0; border-radius: 0; }";

// A session bus is there when its address is set or the user's runtime folder
// holds its socket (where a desktop session puts it).
static bool GtkPlatformSessionBusReachable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat socket;
  return stat((std::string(runtime) + "/bus").c_str(), &socket) == 0 && S_ISSOCK(socket.st_mode);
}

HINSTANCE PlatformStartup(int* argc, char*** argv, const PlatformResources* resources) {
  // Without a session bus, settings and the accessibility bridge would warn on
  // every use; keep settings in memory and leave the bridge off. A value the
  // user set wins.
  if (!GtkPlatformSessionBusReachable()) {
    setenv("GSETTINGS_BACKEND", "memory", 0);
    setenv("NO_AT_BRIDGE", "1", 0);
  }
  const char* program = argv != nullptr && *argv != nullptr && (*argv)[0] != nullptr ? (*argv)[0] : "movie";
  std::string name = program;
  // The window model reads the frame and the window's size from the window system;
  // X11 reports both as they are (on Wayland through Xwayland), while Wayland's
  // client-side decorations would count in the window's own size. GDK_BACKEND
  // still chooses, and without X11 another backend serves.
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(argc, argv)) {
    std::fprintf(stderr, "%s: cannot open a display (set DISPLAY or WAYLAND_DISPLAY)\n", name.c_str());
    std::exit(1);
  }

  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, GtkPlatformMenuStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(style),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(style);

  Platform.instance.resources = resources;
  Platform.cursor = &GtkPlatformArrowCursor;
  return &Platform.instance;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (instance != nullptr || name == nullptr) return nullptr;
  if (std::strcmp(name, IDC_ARROW) == 0) return &GtkPlatformArrowCursor;
  if (std::strcmp(name, IDC_WAIT) == 0) return &GtkPlatformWaitCursor;
  return nullptr;
}

void GtkPlatformApplyCursor(GtkPlatformWindow* window, HCURSOR cursor) {
  GdkWindow* area = window->client ? gtk_widget_get_window(window->client) : nullptr;
  if (area == nullptr) return;  // not realised yet; the realise handler applies it
  GdkDisplay* display = gdk_window_get_display(area);
  if (cursor == nullptr) {
    GdkCursor* blank = gdk_cursor_new_for_display(display, GDK_BLANK_CURSOR);
    gdk_window_set_cursor(area, blank);
    g_object_unref(blank);
    return;
  }
  if (cursor->cursor == nullptr) {
    cursor->cursor = gdk_cursor_new_from_name(display, cursor->cssName);
    if (cursor->cursor == nullptr) {
      cursor->cursor = gdk_cursor_new_for_display(display, cursor == &GtkPlatformWaitCursor ? GDK_WATCH : GDK_LEFT_PTR);
    }
  }
  gdk_window_set_cursor(area, cursor->cursor);
}

void BackendShowCursor(HCURSOR cursor) {
  for (const auto& w : Platform.windows) {
    if (!w->destroyed) GtkPlatformApplyCursor(GtkPlatformWindowOf(w.get()), cursor);
  }
  // The caller may go on working without returning to the loop (a load): show it now.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  const PlatformIconResource* icon = IconFind(instance, name);
  if (icon == nullptr) return nullptr;
  GtkPlatform.icons.push_back(std::make_unique<PlatformIcon>(PlatformIcon{GtkPlatformIconPixbuf(*icon)}));
  return GtkPlatform.icons.back().get();
}
