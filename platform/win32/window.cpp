// Windows, messages, the keyboard, menus, timers, message boxes, window geometry,
// monitors and the update rectangle: Windows does all of it (the real menu bar wraps itself and chooses an
// item with one click; the message loop, timers and modal loops are user32's), so
// each call passes through with its types turned into Windows' own.
#include "platform/platform.h"
#include "platform/win32/system.h"

namespace {

// Braces refuse a narrowing conversion, so this compiles only while the fields of both types fit
// each other without a cast.
Win32Rect Win32RectOf(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }
RECT RectOf(const Win32Rect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

Win32Message Win32MessageOf(const MSG& message) {
  return {message.hwnd, message.message, message.wParam, message.lParam, message.time, message.pt.x, message.pt.y};
}

}  // namespace

// The functions from here on bear the names of user32's own. They reach the real ones through the
// Win32 calls of system.h, since calling the same name here would call themselves.
BOOL ShowWindow(HWND window, int showCommand) { return Win32ShowWindow(window, showCommand); }
BOOL UpdateWindow(HWND window) { return Win32UpdateWindow(window); }
BOOL DestroyWindow(HWND window) { return Win32DestroyWindow(window); }
LONG GetWindowLongA(HWND window, int index) { return Win32WindowLong(window, index); }

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Win32DefaultProcedure(window, message, wParam, lParam);
}

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
  // Needs no initial value, because Win32GetMessage fills it on every return, errors included.
  Win32Message taken;
  int result = Win32GetMessage(&taken, window, filterMin, filterMax);
  *message = MSG{static_cast<HWND>(taken.window), taken.message, taken.wParam, taken.lParam, taken.time,
                 POINT{taken.x, taken.y}};
  // The -1 of an error passes through as well, so a loop that tests only for nonzero goes on after
  // an error.
  return result;
}

BOOL TranslateMessage(const MSG* message) {
  // A converted copy goes down, and the caller's message is left as it was.
  Win32Message translated = Win32MessageOf(*message);
  return Win32TranslateMessage(&translated);
}

LRESULT DispatchMessageA(const MSG* message) {
  Win32Message dispatched = Win32MessageOf(*message);
  return Win32DispatchMessage(&dispatched);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Win32SendMessage(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) { Win32PostQuitMessage(exitCode); }

short GetKeyState(int virtualKey) { return Win32GetKeyState(virtualKey); }

int TranslateAcceleratorA(HWND window, HACCEL accelerators, MSG* message) {
  // 0 says that nothing was translated, so a loop would go on to handle the message itself.
  if (message == nullptr) return 0;
  Win32Message translated = Win32MessageOf(*message);
  return Win32TranslateAccelerator(window, accelerators, &translated);
}

HMENU GetMenu(HWND window) { return static_cast<HMENU>(Win32GetMenu(window)); }
BOOL EnableMenuItem(HMENU menu, UINT id, UINT flags) { return Win32EnableMenuItem(menu, id, flags); }

// Only the greyed and disabled bits: Windows adds others (a highlighted item's).
UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
  UINT state = Win32GetMenuState(menu, id, flags);
  // The -1 for a missing item is tested before masking, which would turn it into MF_GRAYED |
  // MF_DISABLED and make the item look greyed. A greyed item that is also highlighted, 0x81, comes
  // out as 0x01.
  return state == static_cast<UINT>(-1) ? state : state & (MF_GRAYED | MF_DISABLED);
}
BOOL DrawMenuBar(HWND window) { return Win32DrawMenuBar(window); }

// Timer procedures are not offered: every tick is a WM_TIMER message.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC procedure) {
  // 0 is SetTimer's own failure value, so a caller that passes a procedure can tell that no timer
  // runs.
  if (procedure != nullptr) return 0;
  return Win32SetTimer(window, id, period);
}
BOOL KillTimer(HWND window, UINT_PTR id) { return Win32KillTimer(window, id); }

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT type) { return Win32MessageBox(owner, text, title, type); }

BOOL GetWindowRect(HWND window, RECT* rect) {
  if (rect == nullptr) return FALSE;
  // Read into a local first, so that the caller's rectangle changes only on success.
  Win32Rect read;
  if (!Win32GetWindowRect(window, &read)) return FALSE;
  *rect = RectOf(read);
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  if (rect == nullptr) return FALSE;
  Win32Rect read;
  if (!Win32GetClientRect(window, &read)) return FALSE;
  *rect = RectOf(read);
  return TRUE;
}

// Works in place: the client rectangle goes in and the window rectangle comes out, or the old
// values stay when the call fails.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
  if (rect == nullptr) return FALSE;
  Win32Rect adjusted = Win32RectOf(*rect);
  if (!Win32AdjustWindowRect(&adjusted, style, menu)) return FALSE;
  *rect = RectOf(adjusted);
  return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  return Win32SetWindowPos(window, insertAfter, x, y, width, height, flags);
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  // Null stands for the whole client area and has to reach Windows as null; there is no rectangle
  // to convert.
  if (rect == nullptr) return Win32InvalidateRect(window, nullptr, erase);
  Win32Rect invalid = Win32RectOf(*rect);
  return Win32InvalidateRect(window, &invalid, erase);
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) { return static_cast<HMONITOR>(Win32MonitorFromWindow(window, flags)); }

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
  // The size is checked here because it does not travel further: Win32GetMonitorInfo fills a
  // structure of its own. It must match exactly, so a larger extended structure is refused too.
  if (info == nullptr || info->cbSize != sizeof(MONITORINFO)) return FALSE;
  Win32Rect screen, work;
  uint32_t flags = 0;
  if (!Win32GetMonitorInfo(monitor, &screen, &work, &flags)) return FALSE;
  // Written only after success, and cbSize keeps the caller's value, so the same structure can be
  // used for another call.
  info->rcMonitor = RectOf(screen);
  info->rcWork = RectOf(work);
  info->dwFlags = flags;
  return TRUE;
}
