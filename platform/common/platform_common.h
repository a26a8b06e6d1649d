// The platform layer's shared part: what both backends do alike, built into each
// backend's library. It owns the window model (classes, windows, their rectangles
// and update rectangles), menu bars, the message queue's posted messages, device
// contexts and palettes, and the one process-wide PlatformState of all that. Each
// backend derives its own window from PlatformWindow and defines the Backend...
// functions at the end, through which the shared part reaches what only the
// backend has (a screen, a clock, widgets). The Win32 backend, which leaves the
// window model to Windows itself, builds in resources.cpp and dialogs.cpp only.
//
// Who owns what:
//   window.cpp    the state, classes, creating, showing and destroying windows, the
//                 window model's geometry (the frame, the menu bar's rows, the scroll
//                 bars, the client area), the title, the window procedure's defaults,
//                 the cursor
//   mouse.cpp     the mouse capture, screen and client coordinates, scroll bars' values
//   menu.cpp      menu bars: loading a menu resource, item states, the items' flow onto
//                 rows from their widths (which each backend measures its own way)
//   keyboard.cpp  the modifier keys' state, accelerator tables and their translation
//   messages.cpp  posted messages and the quit message, the order in which pending
//                 messages are taken, dispatching and sending
//   paint.cpp     rectangle helpers, the update rectangle, BeginPaint and the other
//                 device contexts with their bookkeeping, logical palettes (a
//                 true-colour display and the headless framebuffer keep them as plain
//                 data), the stock objects
//   dialogs.cpp   the chosen path of a file dialog
//   resources.cpp looking the program's menus, accelerator tables and icons up by name
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

struct PlatformInstance {
  const PlatformResources* resources;
};

struct PlatformAccelerators {
  const PlatformAcceleratorResource* resource;
};

struct PlatformBrush {
  uint32_t colour;  // 0x00RRGGBB
};
struct PlatformPalette {
  int entryCount;
  PALETTEENTRY entries[256];
};

struct PlatformDeviceContext {
  HWND window;
  HPALETTE palette;  // selected palette; the stock default palette at first
  RECT clip;         // BeginPaint: the update rectangle; GetDC: the client area
};

// A menu bar's item; the bar stands at the top of the client area and its items
// stand directly in it.
struct MenuItem {
  UINT id;
  LPCSTR text;    // from the program's resources: "&" marks the mnemonic, "&&" shows one "&"
  int width;      // pixels in the menu bar, as the backend measures the item
  UINT state;     // MF_ENABLED or MF_GRAYED | MF_DISABLED; a greyed item cannot be chosen
  UINT shown;     // the state as the bar was last drawn
  int left, row;  // where MenuFlow placed the item: pixels from the bar's left, rows from 0
};
struct PlatformMenu {
  std::vector<MenuItem> items;
};

struct WindowClass {
  std::string name;
  WNDPROC procedure;
  HICON icon;
  HBRUSH background;
  HINSTANCE instance;
  std::string menuName;  // empty: no class menu
};

// The frame around a window's contents (caption and borders), in pixels.
struct WindowInsets {
  int left, top, right, bottom;
};
struct WindowMetrics {
  WindowInsets frame;
  int menuRowHeight;  // one row of menu bar items
  int scrollBar;      // the width of a vertical scroll bar, the height of a horizontal one
};

// One of a window's scroll bars (WS_HSCROLL, WS_VSCROLL): what the program set,
// and whether it is shown (see platform.h).
struct WindowScrollBar {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 100, 0, 0, 0};  // Windows' initial range
  bool shown = false;
};

// A window as both backends model it. Each backend's window derives from it and
// adds what the backend keeps (pixels, timers, widgets); every HWND the backend
// sees is of its own kind.
struct PlatformWindow {
  virtual ~PlatformWindow() = default;

  WNDPROC procedure = nullptr;
  HICON icon = nullptr;  // the class icon
  HBRUSH background = nullptr;
  DWORD style = 0;
  std::string title;
  std::unique_ptr<PlatformMenu> menu;
  int x = 0, y = 0, width = 0, height = 0;  // window rectangle, frame included, screen coordinates
  int clientWidth = 0, clientHeight = 0;
  int menuRows = 0;                         // rows of the menu bar at the client width
  bool visible = false, destroyed = false;
  RECT update{0, 0, 0, 0};                  // empty when left >= right or top >= bottom
  bool erasePending = false;
  WindowScrollBar scrollBars[2];            // SB_HORZ, SB_VERT
};

struct PlatformState {
  PlatformInstance instance{nullptr};
  std::vector<WindowClass> classes;
  std::vector<std::unique_ptr<PlatformWindow>> windows;  // in creation order, kept after destruction
                                                         // so that handles never dangle
  std::vector<std::unique_ptr<PlatformPalette>> palettes;
  std::vector<std::unique_ptr<PlatformDeviceContext>> deviceContexts;

  std::deque<MSG> posted;
  BYTE keyModifiers = 0;     // FSHIFT, FCONTROL, FALT of the key posted last
  bool quitPosted = false;
  int quitCode = 0;
  HCURSOR cursor = nullptr;  // shown over every window; PlatformStartup sets the arrow
  HWND capture = nullptr;    // the window that gets every mouse message (SetCapture)
};
extern PlatformState Platform;

// ---- Windows (window.cpp) ----------------------------------------------------

bool WindowIsLive(HWND window);  // a window of this process that is not destroyed
// The least the window may be, frame included (see platform.h), as of `metrics`.
struct WindowSize {
  int width, height;
};
WindowSize WindowMinimumSize(HWND window, const WindowMetrics& metrics);
// Sets the window rectangle's size (at least its minimum size), flows the menu
// bar onto the rows the contents' width needs and gives the client area what is
// left; a client area that changes size (or has no pixels yet) is invalidated
// whole, with erase, and WM_SIZE tells the window its new size. False, with the
// window as it was, when the backend cannot make the pixels of the new size.
bool WindowResize(HWND window, int width, int height);
// The client area's top-left corner in screen coordinates, as the model has it.
POINT WindowClientOrigin(HWND window);

// ---- Resources (resources.cpp) -----------------------------------------------

// The program's menu, accelerator table or icon resource `name`; null when it has
// none of that name.
const PlatformMenuResource* MenuResourceFind(HINSTANCE instance, LPCSTR name);
const PlatformAcceleratorResource* AcceleratorResourceFind(HINSTANCE instance, LPCSTR name);
const PlatformIconResource* IconFind(HINSTANCE instance, LPCSTR name);

// ---- Menu bars (menu.cpp) ----------------------------------------------------

// The menu resource `name` of the program, every item enabled and not measured
// yet; null when the program has no such menu.
std::unique_ptr<PlatformMenu> MenuLoad(HINSTANCE instance, LPCSTR name);
MenuItem* MenuFindItem(HMENU menu, UINT id);  // null when `menu` is null or has no such item
// Lays the items out left to right at `width`, starting a new row when the next item
// does not fit (a row holds at least one item), and returns the number of rows.
int MenuFlow(PlatformMenu& menu, int width);
int MenuRowCount(const PlatformMenu& menu, int width);  // the rows MenuFlow would give, items left as they are
void WindowShowMenuStates(HWND window);  // the window's menu bar is drawn anew

// ---- Messages (messages.cpp) -------------------------------------------------

void MessagePost(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Posts WM_KEYDOWN of `virtualKey`, pressed with `modifiers` (FSHIFT, FCONTROL), which
// GetKeyState answers from then on.
void MessagePostKey(HWND window, WORD virtualKey, BYTE modifiers);
// Posts a button or move message with the pointer at client (x, y) and the keys
// and buttons `keys` (MK_*); WM_MOUSEWHEEL with `delta` and the pointer at client
// (x, y), which the message carries in screen coordinates.
void MessagePostMouse(HWND window, UINT message, WPARAM keys, int x, int y);
void MessagePostWheel(HWND window, int delta, WPARAM keys, int x, int y);
// Takes what is pending into `message`, in the platform's order of priority: a
// posted message, the quit message, WM_PAINT for the first shown window with a
// non-empty update rectangle, WM_TIMER for a timer that is due. False when nothing
// is pending, and while the quit message is posted unless `takeQuit` (a modal loop
// leaves it for the main loop).
bool MessageTake(MSG* message, bool takeQuit);

// ---- Dialogs (dialogs.cpp) ---------------------------------------------------

// Writes the chosen `path` into the record's file buffer; a path that does not fit
// (terminator included) is refused, cut to fit and with FNERR_BUFFERTOOSMALL for
// CommDlgExtendedError, and an empty or null one is a cancel. Every file dialog
// ends through here.
BOOL DialogReturnPath(OPENFILENAMEA* ofn, const char* path);

// ---- Painting (paint.cpp) ----------------------------------------------------

bool RectEmpty(const RECT& rect);  // true when left >= right or top >= bottom

// Device contexts: handed out by BeginPaint and GetDC, each over one window, with
// the stock default palette selected; freed by EndPaint and ReleaseDC.
HDC DeviceContextNew(HWND window, const RECT& clip);
bool DeviceContextExists(HDC dc);
bool DeviceContextFree(HDC dc);  // false when `dc` is no device context handed out

// ---- What each backend provides ----------------------------------------------

// A window of the backend's own kind, not yet built.
std::unique_ptr<PlatformWindow> BackendNewWindow();
// Builds what shows the window and measures its menu bar's items, once the class
// has filled the model in and before the window is listed and sized.
void BackendBuildWindow(HWND window);
void BackendShowWindow(HWND window);
// The window is destroyed (after WM_DESTROY): its timers end, and what showed it goes.
void BackendDestroyWindow(HWND window);
void BackendShowCursor(HCURSOR cursor);  // SetCursor changed the cursor; null hides it

WindowMetrics BackendMetrics();  // as of now: the desktop measures its frame and menu rows
// Whether GetWindowRect and GetClientRect answer for `window` (not null).
bool BackendReadable(HWND window);
// False until the backend has made the window's pixels (the desktop's surface):
// the first sizing then sets the client area up even at 0 x 0.
bool BackendHasPixels(HWND window);
// The client area becomes width x height (the menu bar already flowed at that width);
// the window still has its old client size. False, with nothing changed, when the
// pixels of that size cannot be had.
bool BackendResizeClient(HWND window, int width, int height);
// The program moved (`moved`) or sized the window through the model: the backend
// asks its window system for the model's rectangle.
void BackendPlaceWindow(HWND window, bool moved);

// The menu bar shows the items' `shown` states.
void BackendShowMenuStates(HWND window);
// The window's scroll bars show their `shown` states, ranges, pages and positions.
void BackendShowScrollBars(HWND window);
void BackendShowTitle(HWND window);  // the caption shows the window's title

// True while the backend makes the platform's own allocations fail, as when memory
// has run out (the headless backend's test of it); then CreatePalette gives null.
bool BackendMemoryRefused();

// Fills `message` with WM_TIMER for a timer that is due and counts the tick as
// taken; false when no timer is due.
bool BackendTakeTimerTick(MSG* message);
DWORD BackendMessageTime();  // the time stamp of a message taken now, in milliseconds

PlatformSurface BackendSurface(HWND window);  // the pixels of a live window's client area
// BeginPaint handed out `rect`, the update rectangle; `erased` tells whether
// WM_ERASEBKGND erased the background first.
void BackendBeganPaint(HWND window, const RECT& rect, bool erased);
// A device context over `rect` of the window's pixels was released: the pixels
// there may have changed.
void BackendShowPixels(HWND window, const RECT& rect);
