// Menu bars: the items' deterministic widths, the states as drawn, and the user's
// choice of an item.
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

void HeadlessMeasureMenu(PlatformMenu& menu) {
  for (MenuItem& item : menu.items) item.width = HeadlessMenuItemWidth(item.text);
}

// The shown states are what HeadlessShownMenuItemState reads; there is no bar to draw.
void BackendShowMenuStates(HWND) {}

bool HeadlessChooseMenuItem(HWND window, UINT id) {
  if (!WindowIsLive(window)) return false;
  MenuItem* item = MenuFindItem(window->menu.get(), id);
  if (item == nullptr || item->state != MF_ENABLED) return false;
  MessagePost(window, WM_COMMAND, id, 0);
  return true;
}

void HeadlessPressKey(HWND window, WORD virtualKey, BYTE modifiers) {
  if (WindowIsLive(window)) MessagePostKey(window, virtualKey, modifiers);
}

int HeadlessShownMenuItemState(HWND window, UINT id) {
  if (window == nullptr) return -1;
  MenuItem* item = MenuFindItem(window->menu.get(), id);
  return item ? static_cast<int>(item->shown) : -1;
}

int HeadlessMenuRows(HWND window) { return window ? window->menuRows : 0; }
