// The user's mouse and scroll bars: the pointer over a window's client area, the
// left button, the wheel, and what each posts to the window.
#include "platform/headless/headless_internal.h"

namespace {

// Whether the window gets the mouse's messages with the pointer where it is.
bool HeadlessGetsMouse(HWND window) {
  const POINT& p = Headless.pointer;
  // The right and bottom edges are exclusive: a client area 100 wide takes x from 0 to 99.
  bool inside = p.x >= 0 && p.y >= 0 && p.x < window->clientWidth && p.y < window->clientHeight;
  return WindowIsLive(window) && (inside || Platform.capture == window);
}

WPARAM HeadlessButtons() { return Headless.buttonDown ? MK_LBUTTON : 0; }

}  // namespace

void HeadlessMovePointer(HWND window, int x, int y) {
  // Stored even when nothing is posted, because later button presses and wheel turns happen at
  // this position.
  Headless.pointer = POINT{x, y};
  if (HeadlessGetsMouse(window)) MessagePostMouse(window, WM_MOUSEMOVE, HeadlessButtons(), x, y);
}

void HeadlessPressButton(HWND window, bool down) {
  if (Headless.buttonDown == down) return;
  // Set before the message is built, so a press carries MK_LBUTTON and a release does not; a press
  // outside the window still counts as held in later moves.
  Headless.buttonDown = down;
  if (!HeadlessGetsMouse(window)) return;
  MessagePostMouse(window, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, HeadlessButtons(), Headless.pointer.x,
                   Headless.pointer.y);
}

void HeadlessTurnWheel(HWND window, int notches, BYTE modifiers) {
  const POINT& p = Headless.pointer;
  if (!WindowIsLive(window) || p.x < 0 || p.y < 0 || p.x >= window->clientWidth || p.y >= window->clientHeight) return;
  WPARAM keys = HeadlessButtons() | ((modifiers & FCONTROL) ? MK_CONTROL : 0) | ((modifiers & FSHIFT) ? MK_SHIFT : 0);
  MessagePostWheel(window, notches * WHEEL_DELTA, keys, p.x, p.y);
}

bool HeadlessUseScrollBar(HWND window, int bar, WORD code, int position) {
  // This also guarantees that bar is SB_HORZ or SB_VERT before it indexes scrollBars.
  if (!HeadlessScrollBarShown(window, bar)) return false;
  SCROLLINFO& info = window->scrollBars[bar].info;
  // The message has only 16 bits for the position: 70000 arrives there as 4464, while nTrackPos
  // keeps 70000.
  if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) info.nTrackPos = position;
  WPARAM wParam = code == SB_THUMBTRACK || code == SB_THUMBPOSITION
                      ? static_cast<WPARAM>(static_cast<WORD>(position)) << 16 | code
                      : code;
  MessagePost(window, bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, wParam, 0);
  return true;
}

bool HeadlessScrollBarShown(HWND window, int bar) {
  // The bar is checked before the lookup, so any other value gives false instead of indexing
  // scrollBars.
  return WindowIsLive(window) && (bar == SB_HORZ || bar == SB_VERT) && window->scrollBars[bar].shown;
}
