// Menu bars: loading a menu resource, item states, and the states as drawn.
#include <cstring>

#include "platform/headless/headless_internal.h"

// The width of an item's text in the menu bar; "&" marks a mnemonic and "&&" shows one "&".
static int HeadlessMenuItemWidth(LPCSTR text) {
  int shown = 0;
  for (const char* c = text; *c; ++c) {
    if (*c == '&') {
      if (c[1] != '&') continue;
      ++c;
    }
    ++shown;
  }
  return shown * HEADLESS_MENU_GLYPH_WIDTH + HEADLESS_MENU_ITEM_PADDING;
}

std::unique_ptr<PlatformMenu> HeadlessLoadMenu(HINSTANCE instance, LPCSTR name) {
  if (instance == nullptr || instance->resources == nullptr) return nullptr;
  const PlatformResources& resources = *instance->resources;
  for (int i = 0; i < resources.menuCount; ++i) {
    const PlatformMenuResource& resource = resources.menus[i];
    if (std::strcmp(resource.name, name) != 0) continue;
    auto menu = std::make_unique<PlatformMenu>();
    for (int k = 0; k < resource.itemCount; ++k) {
      const PlatformMenuItemResource& item = resource.items[k];
      menu->items.push_back({item.id, HeadlessMenuItemWidth(item.text), MF_ENABLED, MF_ENABLED});
    }
    return menu;
  }
  return nullptr;
}

static HeadlessMenuItem* HeadlessFindItem(HMENU menu, UINT id) {
  if (menu == nullptr) return nullptr;
  for (HeadlessMenuItem& item : menu->items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

HMENU GetMenu(HWND window) { return HeadlessIsWindow(window) ? window->menu.get() : nullptr; }

BOOL EnableMenuItem(HMENU menu, UINT id, UINT flags) {
  HeadlessMenuItem* item = HeadlessFindItem(menu, id);
  if (item == nullptr) return -1;
  UINT previous = item->state;
  item->state = flags & (MF_GRAYED | MF_DISABLED);
  return static_cast<BOOL>(previous);
}

void HeadlessShowMenuStates(HWND window) {
  if (!window->menu) return;
  for (HeadlessMenuItem& item : window->menu->items) item.shown = item.state;
}

BOOL DrawMenuBar(HWND window) {
  if (!HeadlessIsWindow(window) || !window->menu) return FALSE;
  HeadlessShowMenuStates(window);
  return TRUE;
}

bool HeadlessChooseMenuItem(HWND window, UINT id) {
  if (!HeadlessIsWindow(window)) return false;
  HeadlessMenuItem* item = HeadlessFindItem(window->menu.get(), id);
  if (item == nullptr || item->state != MF_ENABLED) return false;
  Headless.posted.push_back(MSG{window, WM_COMMAND, id, 0, 0, {0, 0}});
  return true;
}

int HeadlessShownMenuItemState(HWND window, UINT id) {
  if (window == nullptr) return -1;
  HeadlessMenuItem* item = HeadlessFindItem(window->menu.get(), id);
  return item ? static_cast<int>(item->shown) : -1;
}

int HeadlessMenuRows(HWND window) {
  if (window == nullptr || !window->menu) return 0;
  return HeadlessMenuRowsAt(*window->menu, window->clientWidth);
}
