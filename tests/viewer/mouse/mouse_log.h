// A window that writes down the mouse messages it gets, one line each, in the
// form of mouse_messages.txt: "down X Y KEYS", "up X Y KEYS", "move X Y KEYS"
// (only while the left button is down) and "wheel DELTA X Y KEYS", X and Y in
// client coordinates, KEYS the letters of MK_LBUTTON, MK_SHIFT and MK_CONTROL
// held (L, S, C) or "-". It takes the capture at each press and lets it go at each
// release, as the viewer does while a page is dragged.
#pragma once

#include <string>

#include "platform/platform.h"

// Registers the class and makes the window at (x, y), 400 x 300, shown; each line
// goes to `write`.
HWND MakeMouseLogWindow(HINSTANCE instance, int x, int y, void (*write)(const std::string& line));
