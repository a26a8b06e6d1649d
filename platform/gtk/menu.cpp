// Menu bars whose items stand directly in the bar: one flat button per item in a
// GtkLayout, placed where the shared flow puts the items (left to right, onto as
// many rows as the window's width needs).
// A button answers one click (a GtkMenuBar item without a submenu wants a long
// press) and its mnemonic answers Alt+letter; the buttons are what accessibility
// tools see as the items.
#include <algorithm>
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
  auto* window = static_cast<GtkPlatformWindow*>(data);
  if (!WindowIsLive(window)) return;
  // As a menu closes, the keys go back to the window (a mnemonic may have focused the item).
  gtk_widget_grab_focus(window->client);
  const std::vector<GtkWidget*>& buttons = window->menuBar.buttons;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const MenuItem& item = window->menu->items[i];
    // A greyed item is inert even before the bar is redrawn to show it.
    if (buttons[i] == GTK_WIDGET(button) && item.state == MF_ENABLED) MessagePost(window, WM_COMMAND, item.id, 0);
  }
}

void GtkPlatformBuildMenu(GtkPlatformWindow* window) {
  GtkPlatformMenuBar& bar = window->menuBar;
  bar.layout = gtk_layout_new(nullptr, nullptr);
  for (const MenuItem& item : window->menu->items) {
    GtkWidget* button = gtk_button_new_with_mnemonic(GtkPlatformMnemonicLabel(item.text).c_str());
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_widget_set_focus_on_click(button, FALSE);
    gtk_style_context_add_class(gtk_widget_get_style_context(button), "platform-menu-item");
    g_signal_connect(button, "clicked", G_CALLBACK(GtkPlatformOnItemClicked), window);
    gtk_layout_put(GTK_LAYOUT(bar.layout), button, 0, 0);
    bar.buttons.push_back(button);
  }
}

void GtkPlatformMeasureMenu(GtkPlatformWindow* window) {
  GtkPlatformMenuBar& bar = window->menuBar;
  for (size_t i = 0; i < bar.buttons.size(); ++i) {
    // GtkLayout gives a child its minimum size, so that is the size to flow.
    GtkRequisition size;
    gtk_widget_get_preferred_size(bar.buttons[i], &size, nullptr);
    window->menu->items[i].width = size.width;
    bar.rowHeight = std::max(bar.rowHeight, size.height);
  }
  GtkPlatform.menuRowHeight = std::max(GtkPlatform.menuRowHeight, bar.rowHeight);
}

void GtkPlatformPlaceMenu(GtkPlatformWindow* window, int width) {
  GtkPlatformMenuBar& bar = window->menuBar;
  if (bar.layout == nullptr) return;
  for (size_t i = 0; i < bar.buttons.size(); ++i) {
    const MenuItem& item = window->menu->items[i];
    gtk_layout_move(GTK_LAYOUT(bar.layout), bar.buttons[i], item.left, item.row * bar.rowHeight);
  }
  int height = window->menuRows * bar.rowHeight;
  gtk_widget_set_size_request(bar.layout, -1, height);
  gtk_layout_set_size(GTK_LAYOUT(bar.layout), static_cast<guint>(std::max(width, 1)), static_cast<guint>(height));
}

void BackendShowMenuStates(HWND window) {
  const std::vector<MenuItem>& items = window->menu->items;
  const std::vector<GtkWidget*>& buttons = GtkPlatformWindowOf(window)->menuBar.buttons;
  for (size_t i = 0; i < buttons.size(); ++i) gtk_widget_set_sensitive(buttons[i], items[i].shown == MF_ENABLED);
}
