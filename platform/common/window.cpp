// Window classes and windows: the shared state, registration, creation and
// destruction, the window model's geometry, the window procedure's default
// handling and the cursor.
#include <algorithm>

#include "platform/common/platform_common.h"

// Holds the one state object that the window functions share, and carries a window from class
// registration to destruction. CreateWindowExA finds a registered class, has the backend make the
// window, adds it to Platform.windows and then sizes, places and announces it. CreateWindowExA and
// SetWindowPos both size through WindowResize, which derives the client area from the outer size
// and obtains pixels for it before it records the result. DestroyWindow only marks a window
// destroyed and leaves its entry in the list, so most calls first ask WindowIsLive.
PlatformState Platform;

// Compares addresses with the list before reading through the handle, so a pointer that names no
// listed window is never dereferenced.
bool WindowIsLive(HWND window) {
  if (window == nullptr) return false;
  for (const auto& w : Platform.windows) {
    if (w.get() == window) return !w->destroyed;
  }
  return false;
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
  if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr || windowClass->lpszClassName == nullptr) return 0;
  for (const WindowClass& c : Platform.classes) {
    if (c.name == windowClass->lpszClassName) return 0;
  }
  Platform.classes.push_back({windowClass->lpszClassName, windowClass->lpfnWndProc, windowClass->hIcon,
                              windowClass->hbrBackground, windowClass->hInstance,
                              windowClass->lpszMenuName ? windowClass->lpszMenuName : ""});
  // The number of classes after the insertion serves as the atom: with an empty list the first
  // class gets 1, which keeps 0 free to mean failure.
  return static_cast<ATOM>(Platform.classes.size());
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                     HWND, HMENU menu, HINSTANCE, void*) {
  if (className == nullptr || menu != nullptr) return nullptr;  // only class menus exist here
  const WindowClass* windowClass = nullptr;
  for (const WindowClass& c : Platform.classes) {
    if (c.name == className) windowClass = &c;
  }
  if (windowClass == nullptr) return nullptr;

  std::unique_ptr<PlatformWindow> created = BackendNewWindow();
  HWND window = created.get();
  window->procedure = windowClass->procedure;
  window->icon = windowClass->icon;
  window->background = windowClass->background;
  window->style = style;
  window->title = title ? title : "";
  // Windows shows a scroll bar of the style at first, with its initial range.
  window->scrollBars[SB_HORZ].shown = style & WS_HSCROLL;
  window->scrollBars[SB_VERT].shown = style & WS_VSCROLL;
  if (!windowClass->menuName.empty()) {
    window->menu = MenuLoad(windowClass->instance, windowClass->menuName.c_str());
    if (!window->menu) return nullptr;
  }
  BackendBuildWindow(window);
  // The list owns the window from here, while the raw handle still points to the same object. This
  // comes before WindowResize, whose WM_SIZE may lead the procedure to calls that need a live
  // window.
  Platform.windows.push_back(std::move(created));
  window->x = x;
  window->y = y;
  if (!WindowResize(window, width, height)) {
    // No pixels to show it with: the window ends before it began.
    window->destroyed = true;
    // No WM_DESTROY goes out, because WM_CREATE was never sent.
    BackendDestroyWindow(window);
    return nullptr;
  }
  BackendPlaceWindow(window, true);
  WindowShowMenuStates(window);

  // The creation parameter is not passed on: both message parameters are 0. An answer of -1
  // refuses the window, which then ends through DestroyWindow and so still receives WM_DESTROY.
  if (SendMessageA(window, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

BOOL ShowWindow(HWND window, int) {
  if (!WindowIsLive(window)) return FALSE;
  BOOL wasVisible = window->visible;
  window->visible = true;
  WindowShowMenuStates(window);
  BackendShowWindow(window);
  return wasVisible;
}

BOOL DestroyWindow(HWND window) {
  if (!WindowIsLive(window)) return FALSE;
  // Sent while the window is still live, so that the handler can use its handle; the flag set next
  // makes later calls refuse it.
  SendMessageA(window, WM_DESTROY, 0, 0);
  window->destroyed = true;
  window->visible = false;
  window->update = RECT{0, 0, 0, 0};
  if (Platform.capture == window) Platform.capture = nullptr;
  // Messages still queued for this window would otherwise be delivered to it after its end.
  std::erase_if(Platform.posted, [window](const MSG& m) { return m.hwnd == window; });
  BackendDestroyWindow(window);
  return TRUE;
}

LONG GetWindowLongA(HWND window, int index) {
  if (!WindowIsLive(window) || index != GWL_STYLE) return 0;
  return static_cast<LONG>(window->style);
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!WindowIsLive(window)) return FALSE;
  window->title = text ? text : "";
  BackendShowTitle(window);
  return TRUE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_ERASEBKGND: {
      if (window->background == nullptr) return 0;
      HDC dc = reinterpret_cast<HDC>(wParam);
      PlatformSurface surface;
      if (!PlatformGetSurface(dc, &surface)) return 0;
      const RECT& r = dc->clip;
      for (LONG y = r.top; y < r.bottom; ++y) {
        // The stride counts pixels, not bytes: with stride 100, row 2 and a clip from 5 to 15, ten
        // words are filled from index 205. The clip has to lie within the surface, as it is not
        // clamped here.
        std::fill_n(&surface.pixels[static_cast<size_t>(y) * surface.stride + r.left], r.right - r.left,
                    window->background->colour);
      }
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return 0;
  }
}

// Room for a caption's icon, the start of its title and its buttons, as Windows
// keeps it at 96 dots per inch (its SM_CXMINTRACK).
constexpr int PLATFORM_MIN_TRACK_WIDTH = 136;

WindowSize WindowMinimumSize(HWND window, const WindowMetrics& metrics) {
  const WindowInsets& frame = metrics.frame;
  int widestItem = 0;
  if (window->menu) {
    for (const MenuItem& item : window->menu->items) widestItem = std::max(widestItem, item.width);
  }
  // Wide enough for the widest item to fit on a row: side frames of 4 and an item of 90 need 98,
  // so the 136 floor wins.
  int width = std::max(PLATFORM_MIN_TRACK_WIDTH, frame.left + frame.right + widestItem);
  // Rows are counted at the least width, where the menu wraps most, so the least height leaves
  // room for them even in a wider window.
  int rows = window->menu ? MenuRowCount(*window->menu, width - frame.left - frame.right) : 0;
  return WindowSize{width, frame.top + frame.bottom + rows * metrics.menuRowHeight};
}

// Sizes below the minimum are raised, not refused. False means that the backend could not provide
// pixels, and the earlier geometry is then kept.
bool WindowResize(HWND window, int width, int height) {
  WindowMetrics metrics = BackendMetrics();
  const WindowInsets& frame = metrics.frame;
  WindowSize least = WindowMinimumSize(window, metrics);
  width = std::max(least.width, width);
  height = std::max(least.height, height);
  int contentWidth = std::max(0, width - frame.left - frame.right);
  int contentHeight = std::max(0, height - frame.top - frame.bottom);
  // The menu bar spans the contents; the scroll bars shown take the client
  // area's right and bottom edges.
  int rows = window->menu ? MenuRowCount(*window->menu, contentWidth) : 0;
  // With side frames of 4 and a vertical bar of 15, an outer width of 640 gives contents of 632
  // and a client width of 617.
  int clientWidth = std::max(0, contentWidth - (window->scrollBars[SB_VERT].shown ? metrics.scrollBar : 0));
  int clientHeight = std::max(0, contentHeight - rows * metrics.menuRowHeight -
                                     (window->scrollBars[SB_HORZ].shown ? metrics.scrollBar : 0));
  bool sameClient = clientWidth == window->clientWidth && clientHeight == window->clientHeight;
  // The pixel check makes a first surface even when the client size equals the one already
  // recorded.
  if (!sameClient || !BackendHasPixels(window)) {
    int keptRows = window->menuRows;
    window->menuRows = rows;
    if (window->menu) MenuFlow(*window->menu, contentWidth);
    if (!BackendResizeClient(window, clientWidth, clientHeight)) {
      window->menuRows = keptRows;
      // The recorded outer width is still the old one here, so flowing at it restores the items'
      // former places.
      if (window->menu) MenuFlow(*window->menu, std::max(0, window->width - frame.left - frame.right));
      return false;
    }
    window->clientWidth = clientWidth;
    window->clientHeight = clientHeight;
    window->update = RECT{0, 0, clientWidth, clientHeight};
    window->erasePending = true;
  }
  window->width = width;
  window->height = height;
  window->menuRows = rows;
  // Comes after the new geometry is stored, so a handler that asks for the window's size gets the
  // new one.
  if (!sameClient) {
    SendMessageA(window, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(clientWidth), static_cast<WORD>(clientHeight)));
  }
  return true;
}

POINT WindowClientOrigin(HWND window) {
  WindowMetrics metrics = BackendMetrics();
  // For a window at (100, 50), a frame of 4 left and 30 top and two menu rows of 25, the client
  // area starts at (104, 130).
  return POINT{window->x + metrics.frame.left, window->y + metrics.frame.top + window->menuRows * metrics.menuRowHeight};
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  if (window == nullptr || rect == nullptr || !BackendReadable(window)) return FALSE;
  *rect = RECT{window->x, window->y, window->x + window->width, window->y + window->height};
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  if (window == nullptr || rect == nullptr || !BackendReadable(window)) return FALSE;
  *rect = RECT{0, 0, window->clientWidth, window->clientHeight};
  return TRUE;
}

// Every window has the backend's frame, whatever its style asks; a menu bar adds
// one row of items.
BOOL AdjustWindowRect(RECT* rect, DWORD, BOOL menu) {
  if (rect == nullptr) return FALSE;
  WindowMetrics metrics = BackendMetrics();
  rect->left -= metrics.frame.left;
  rect->right += metrics.frame.right;
  // Frames of 4, 30, 4 and 4 (left, top, right, bottom) and a row of 25 turn a 300 x 200 client at
  // the origin into (-4, -55, 304, 204).
  rect->top -= metrics.frame.top + (menu ? metrics.menuRowHeight : 0);
  rect->bottom += metrics.frame.bottom;
  return TRUE;
}

// Stacking order is not modelled (on the desktop it is the window manager's
// business), so insertAfter has no effect.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
  if (!WindowIsLive(window)) return FALSE;
  bool moved = !(flags & SWP_NOMOVE);
  if (moved) {
    window->x = x;
    window->y = y;
  }
  // The position is stored first, so a WM_SIZE handler already sees it. If the resize fails, the
  // move still takes effect and only the result reports the failure.
  bool sized = WindowResize(window, width, height);
  BackendPlaceWindow(window, moved);
  WindowShowMenuStates(window);
  return sized ? TRUE : FALSE;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous = Platform.cursor;
  // Setting the cursor already in use skips the backend call.
  if (cursor == previous) return previous;
  Platform.cursor = cursor;
  BackendShowCursor(cursor);
  return previous;
}
