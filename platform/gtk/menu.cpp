// Menu bars whose items stand directly in the bar: one flat button per item in a
// GtkLayout, flowed left to right onto as many rows as the window's width needs.
// A button answers one click (a GtkMenuBar item without a submenu wants a long
// press) and its mnemonic answers Alt+letter; the buttons are what accessibility
// tools see as the items.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gtk/gtk_internal.h"

// "&" marks the mnemonic and "&&" shows one "&"; GTK marks mnemonics with "_".
static std::string GtkPlatformMnemonicLabel(LPCSTR text) {
  std::string label;
  for (const char* c = text; *c; ++c) {
    if (*c == '&') {
      if (c[1] == '&') {
        label += '&';
        ++c;
      } else {
        label += '_';
      }
    } else if (*c == '_') {
      label += "__";
    } else {
      label += *c;
    }
  }
  return label;
}

static void GtkPlatformOnItemClicked(GtkButton* button, gpointer data) {
  PlatformMenu* menu = static_cast<PlatformMenu*>(data);
  if (!GtkPlatformIsWindow(menu->window)) return;
  for (const GtkPlatformMenuItem& item : menu->items) {
    // A greyed item is inert even before the bar is redrawn to show it.
    if (item.button == GTK_WIDGET(button) && item.state == MF_ENABLED) {
      GtkPlatformPost(menu->window, WM_COMMAND, item.id, 0);
    }
  }
}

std::unique_ptr<PlatformMenu> GtkPlatformLoadMenu(HWND window, HINSTANCE instance, LPCSTR name) {
  if (instance == nullptr || instance->resources == nullptr) return nullptr;
  const PlatformResources& resources = *instance->resources;
  for (int i = 0; i < resources.menuCount; ++i) {
    const PlatformMenuResource& resource = resources.menus[i];
    if (std::strcmp(resource.name, name) != 0) continue;
    auto menu = std::make_unique<PlatformMenu>();
    menu->window = window;
    menu->bar = gtk_layout_new(nullptr, nullptr);
    menu->rowHeight = 0;
    for (int k = 0; k < resource.itemCount; ++k) {
      const PlatformMenuItemResource& item = resource.items[k];
      GtkWidget* button = gtk_button_new_with_mnemonic(GtkPlatformMnemonicLabel(item.text).c_str());
      gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
      gtk_widget_set_focus_on_click(button, FALSE);
      gtk_style_context_add_class(gtk_widget_get_style_context(button), "platform-menu-item");
      g_signal_connect(button, "clicked", G_CALLBACK(GtkPlatformOnItemClicked), menu.get());
      gtk_layout_put(GTK_LAYOUT(menu->bar), button, 0, 0);
      menu->items.push_back({item.id, button, 0, MF_ENABLED});
    }
    return menu;
  }
  return nullptr;
}

void GtkPlatformMeasureMenu(PlatformMenu& menu) {
  for (GtkPlatformMenuItem& item : menu.items) {
    // GtkLayout gives a child its minimum size, so that is the size to flow.
    GtkRequisition size;
    gtk_widget_get_preferred_size(item.button, &size, nullptr);
    item.width = size.width;
    menu.rowHeight = std::max(menu.rowHeight, size.height);
  }
  GtkPlatform.menuRowHeight = std::max(GtkPlatform.menuRowHeight, menu.rowHeight);
}

int GtkPlatformMenuRowsAt(const PlatformMenu& menu, int width) {
  if (menu.items.empty()) return 0;
  int rows = 1, used = 0;
  for (const GtkPlatformMenuItem& item : menu.items) {
    if (used > 0 && used + item.width > width) {
      ++rows;
      used = 0;
    }
    used += item.width;
  }
  return rows;
}

void GtkPlatformPlaceMenu(PlatformMenu& menu, int width) {
  if (menu.bar == nullptr) return;
  int x = 0, y = 0;
  for (const GtkPlatformMenuItem& item : menu.items) {
    if (x > 0 && x + item.width > width) {
      x = 0;
      y += menu.rowHeight;
    }
    gtk_layout_move(GTK_LAYOUT(menu.bar), item.button, x, y);
    x += item.width;
  }
  int height = GtkPlatformMenuRowsAt(menu, width) * menu.rowHeight;
  gtk_widget_set_size_request(menu.bar, -1, height);
  gtk_layout_set_size(GTK_LAYOUT(menu.bar), static_cast<guint>(std::max(width, 1)), static_cast<guint>(height));
}

HMENU GetMenu(HWND window) { return GtkPlatformIsWindow(window) ? window->menu.get() : nullptr; }

BOOL EnableMenuItem(HMENU menu, UINT id, UINT flags) {
  if (menu == nullptr) return -1;
  for (GtkPlatformMenuItem& item : menu->items) {
    if (item.id != id) continue;
    UINT previous = item.state;
    item.state = flags & (MF_GRAYED | MF_DISABLED);
    return static_cast<BOOL>(previous);
  }
  return -1;
}

void GtkPlatformShowMenuStates(HWND window) {
  if (!window->menu) return;
  for (const GtkPlatformMenuItem& item : window->menu->items) {
    if (item.button != nullptr) gtk_widget_set_sensitive(item.button, item.state == MF_ENABLED);
  }
}

BOOL DrawMenuBar(HWND window) {
  if (!GtkPlatformIsWindow(window) || !window->menu) return FALSE;
  GtkPlatformShowMenuStates(window);
  return TRUE;
}
