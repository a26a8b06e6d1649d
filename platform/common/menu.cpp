// Menu bars: loading a menu resource, item states, and the flow of the items onto
// rows.
#include "platform/common/platform_common.h"

std::unique_ptr<PlatformMenu> MenuLoad(HINSTANCE instance, LPCSTR name) {
  const PlatformMenuResource* resource = MenuResourceFind(instance, name);
  if (resource == nullptr) return nullptr;
  auto menu = std::make_unique<PlatformMenu>();
  for (int k = 0; k < resource->itemCount; ++k) {
    const PlatformMenuItemResource& item = resource->items[k];
    menu->items.push_back({item.id, item.text, 0, MF_ENABLED, MF_ENABLED, 0, 0});
  }
  return menu;
}

MenuItem* MenuFindItem(HMENU menu, UINT id) {
  if (menu == nullptr) return nullptr;
  for (MenuItem& item : menu->items) {
    // With duplicate ids the first item is the one found.
    if (item.id == id) return &item;
  }
  return nullptr;
}

// The flow of MenuFlow, telling `place` where each item goes.
template <class Menu, class Place>
static int FlowItems(Menu& menu, int width, Place place) {
  // An empty bar takes no row; any other takes at least one.
  if (menu.items.empty()) return 0;
  int row = 0, used = 0;
  for (auto& item : menu.items) {
    // An item wider than the bar still stands at the start of a row. Widths 40, 50 and 30 at width
    // 100 give the lefts 0, 40 and 0, the third item on row 1, and 2 rows in all.
    if (used > 0 && used + item.width > width) {
      ++row;
      used = 0;
    }
    place(item, used, row);
    used += item.width;
  }
  return row + 1;
}

int MenuFlow(PlatformMenu& menu, int width) {
  return FlowItems(menu, width, [](MenuItem& item, int left, int row) {
    item.left = left;
    item.row = row;
  });
}

int MenuRowCount(const PlatformMenu& menu, int width) {
  return FlowItems(menu, width, [](const MenuItem&, int, int) {});
}

HMENU GetMenu(HWND window) { return WindowIsLive(window) ? window->menu.get() : nullptr; }

// Copies state to shown before the backend draws; EnableMenuItem changes state alone, so the bar
// keeps its old look until this runs.
void WindowShowMenuStates(HWND window) {
  if (!window->menu) return;
  for (MenuItem& item : window->menu->items) item.shown = item.state;
  BackendShowMenuStates(window);
}

BOOL DrawMenuBar(HWND window) {
  if (!WindowIsLive(window) || !window->menu) return FALSE;
  WindowShowMenuStates(window);
  return TRUE;
}

UINT GetMenuState(HMENU menu, UINT id, UINT) {
  MenuItem* item = MenuFindItem(menu, id);
  // All bits set marks an unknown id, a value that no item's state takes.
  return item ? item->state : static_cast<UINT>(-1);
}

BOOL EnableMenuItem(HMENU menu, UINT id, UINT flags) {
  MenuItem* item = MenuFindItem(menu, id);
  if (item == nullptr) return -1;
  UINT previous = item->state;
  // Other flag bits are dropped, so enabling leaves 0, the value TranslateAcceleratorA tests for
  // before it sends a command.
  item->state = flags & (MF_GRAYED | MF_DISABLED);
  return static_cast<BOOL>(previous);
}
