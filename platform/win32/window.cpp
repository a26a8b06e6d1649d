// Windows, messages, the keyboard, menus, timers, message boxes, window geometry,
// monitors and the update rectangle: Windows does all of it (the real menu bar wraps itself and chooses an
// item with one click; the message loop, timers and modal loops are user32's), so
// each call passes through with its types turned into Windows' own.
#include "platform/platform.h"
#include "platform/win32/winapi.h"

namespace {

// This and RectOf undo each other and fill by position, so both rectangle types must keep the
// order left, top, right, bottom.
WinApiRect Win32RectOf(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }
RECT RectOf(const WinApiRect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

// Used wherever a message goes back to Windows; the point is split into two plain coordinates.
WinApiMessage Win32MessageOf(const MSG& message) {
  return {message.hwnd, message.message, message.wParam, message.lParam, message.time, message.pt.x, message.pt.y};
}

}  // namespace

BOOL ShowWindow(HWND window, int showCommand) { return WinApiShowWindow(window, showCommand); }
BOOL UpdateWindow(HWND window) { return WinApiUpdateWindow(window); }
BOOL DestroyWindow(HWND window) { return WinApiDestroyWindow(window); }
LONG GetWindowLongA(HWND window, int index) { return WinApiWindowLong(window, index); }

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return WinApiDefaultProcedure(window, message, wParam, lParam);
}

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
  WinApiMessage taken;
  // The message is filled in whatever the result, so the copy below also holds for WM_QUIT. The
  // result may be -1, which a loop testing only for nonzero would take for a message.
  int result = WinApiGetMessage(&taken, window, filterMin, filterMax);
  *message = MSG{static_cast<HWND>(taken.window), taken.message, taken.wParam, taken.lParam, taken.time,
                 POINT{taken.x, taken.y}};
  return result;
}

BOOL TranslateMessage(const MSG* message) {
  // The message must not be null here or in DispatchMessageA, as both read it unchecked.
  WinApiMessage translated = Win32MessageOf(*message);
  return WinApiTranslateMessage(&translated);
}

LRESULT DispatchMessageA(const MSG* message) {
  WinApiMessage dispatched = Win32MessageOf(*message);
  return WinApiDispatchMessage(&dispatched);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return WinApiSendMessage(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) { WinApiPostQuitMessage(exitCode); }

short GetKeyState(int virtualKey) { return WinApiGetKeyState(virtualKey); }

int TranslateAcceleratorA(HWND window, HACCEL accelerators, MSG* message) {
  // 0 says that no accelerator matched, so the caller goes on to handle the message as usual.
  if (message == nullptr) return 0;
  WinApiMessage translated = Win32MessageOf(*message);
  return WinApiTranslateAccelerator(window, accelerators, &translated);
}

HMENU GetMenu(HWND window) { return static_cast<HMENU>(WinApiGetMenu(window)); }
BOOL EnableMenuItem(HMENU menu, UINT id, UINT flags) { return WinApiEnableMenuItem(menu, id, flags); }

// Only the greyed and disabled bits: Windows adds others (a highlighted item's).
UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
  UINT state = WinApiGetMenuState(menu, id, flags);
  // The -1 for a missing item must skip the mask, which would turn it into an item both greyed and
  // disabled. For a greyed and highlighted item, 0x81 becomes 0x01.
  return state == static_cast<UINT>(-1) ? state : state & (MF_GRAYED | MF_DISABLED);
}
BOOL DrawMenuBar(HWND window) { return WinApiDrawMenuBar(window); }

// Timer procedures are not offered: every tick is a WM_TIMER message.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC procedure) {
  // 0 is SetTimer's failure value, and no timer has been started by then.
  if (procedure != nullptr) return 0;
  return WinApiSetTimer(window, id, period);
}
BOOL KillTimer(HWND window, UINT_PTR id) { return WinApiKillTimer(window, id); }

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT type) { return WinApiMessageBox(owner, text, title, type); }

BOOL SetWindowTextA(HWND window, LPCSTR text) { return WinApiSetWindowText(window, text); }
HWND SetCapture(HWND window) { return static_cast<HWND>(WinApiSetCapture(window)); }
BOOL ReleaseCapture() { return WinApiReleaseCapture(); }
HWND GetCapture() { return static_cast<HWND>(WinApiGetCapture()); }

BOOL ScreenToClient(HWND window, POINT* point) {
  if (point == nullptr) return FALSE;
  // The coordinates are converted in place and change only if the call succeeds.
  return WinApiScreenToClient(window, &point->x, &point->y);
}

// The unnamed last argument, the redraw flag, has no effect: the Windows side redraws the bar each
// time.
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL) {
  if (info == nullptr) return 0;
  // All values are passed on, even those the mask leaves out, because the mask goes with them and
  // Windows does the choosing.
  WinApiScrollInfo set{info->fMask, info->nMin, info->nMax, info->nPage, info->nPos, info->nTrackPos};
  return WinApiSetScrollInfo(window, bar, &set);
}

BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
  if (info == nullptr) return FALSE;
  // Only the mask goes in; the zeros are places for the answer.
  WinApiScrollInfo read{info->fMask, 0, 0, 0, 0, 0};
  if (!WinApiGetScrollInfo(window, bar, &read)) return FALSE;
  // Each member is written only if its flag was asked for. With SIF_POS alone, read.min comes back
  // as 0, and copying it would wipe the caller's nMin.
  if (info->fMask & SIF_RANGE) {
    info->nMin = read.min;
    info->nMax = read.max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = read.page;
  if (info->fMask & SIF_POS) info->nPos = read.position;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = read.trackPosition;
  return TRUE;
}

int GetSystemMetrics(int index) { return WinApiGetSystemMetrics(index); }
DWORD GetTickCount() { return WinApiGetTickCount(); }

BOOL GetWindowRect(HWND window, RECT* rect) {
  if (rect == nullptr) return FALSE;
  // Left unset until the call succeeds, so the early return below also keeps the caller's
  // rectangle from receiving undefined values.
  WinApiRect read;
  if (!WinApiGetWindowRect(window, &read)) return FALSE;
  *rect = RectOf(read);
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  if (rect == nullptr) return FALSE;
  WinApiRect read;
  // A client rectangle starts at 0, 0, so right and bottom are its width and height.
  if (!WinApiGetClientRect(window, &read)) return FALSE;
  *rect = RectOf(read);
  return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
  if (rect == nullptr) return FALSE;
  // Works on a copy, so a failed call leaves the caller's rectangle as it was.
  WinApiRect adjusted = Win32RectOf(*rect);
  if (!WinApiAdjustWindowRect(&adjusted, style, menu)) return FALSE;
  *rect = RectOf(adjusted);
  return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  return WinApiSetWindowPos(window, insertAfter, x, y, width, height, flags);
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  // Null means the whole client area and has to stay null; there is no rectangle to convert.
  if (rect == nullptr) return WinApiInvalidateRect(window, nullptr, erase);
  WinApiRect invalid = Win32RectOf(*rect);
  return WinApiInvalidateRect(window, &invalid, erase);
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) { return static_cast<HMONITOR>(WinApiMonitorFromWindow(window, flags)); }

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
  // The null test comes first because the size is read through the pointer. The size must match
  // exactly, so a caller with the larger MONITORINFOEX is refused.
  if (info == nullptr || info->cbSize != sizeof(MONITORINFO)) return FALSE;
  WinApiRect screen, work;
  uint32_t flags = 0;
  if (!WinApiGetMonitorInfo(monitor, &screen, &work, &flags)) return FALSE;
  // From here the call has succeeded. cbSize stays as the caller set it, so the same structure can
  // be used for the next monitor.
  info->rcMonitor = RectOf(screen);
  info->rcWork = RectOf(work);
  info->dwFlags = flags;
  return TRUE;
}
