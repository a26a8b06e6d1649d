// The Windows side of classes, windows, messages, menus, timers, message boxes,
// cursors, icons and window geometry: the real user32 and gdi32 calls.
#include <vector>

#include "platform/win32/winapi_internal.h"

namespace {

// The program's side of each class this backend registered, by class atom.
struct WinApiRegistered {
  // The key of an entry; never 0, because a failed registration adds none.
  ATOM atom;
  // Handed back to Win32ProgramProcedure as it came; nothing here looks inside it.
  void* program;
};
// Filled by WinApiRegisterClass and searched for each message. No entry is ever taken out, so an
// atom keeps its program until the process ends.
std::vector<WinApiRegistered> WinApiRegistry;

// Rebuilds the MSG that user32 expects from the plain copy WinApiGetMessage gave out. Translating,
// dispatching and accelerator lookup all go through it.
MSG RealMessage(const WinApiMessage& message) {
  MSG real{};
  real.hwnd = static_cast<HWND>(message.window);
  real.message = message.message;
  real.wParam = message.wParam;
  real.lParam = message.lParam;
  real.time = message.time;
  real.pt = POINT{message.x, message.y};
  return real;
}

// The window procedure of every class registered here: the message goes to the
// program's procedure of the window's class.
LRESULT CALLBACK WinApiWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The class atom is the value RegisterClassA returned, so it finds the entry without comparing
  // class names.
  auto atom = static_cast<ATOM>(GetClassLongPtrA(window, GCW_ATOM));
  for (const WinApiRegistered& r : WinApiRegistry) {
    if (r.atom == atom) return Win32ProgramProcedure(r.program, window, message, wParam, lParam);
  }
  // A class without an entry still gets default handling. Returning 0 here instead would, for one,
  // make WM_NCCREATE fail and with it the window's creation.
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

uint16_t WinApiRegisterClass(const char* name, void* program, WinApiHandle icon, WinApiHandle cursor,
                            WinApiHandle background) {
  WNDCLASSA windowClass{};
  // All classes share this one procedure; only the registry entry tells their programs apart.
  windowClass.lpfnWndProc = WinApiWindowProcedure;
  // The same module handle goes to CreateWindowExA in WinApiCreateWindow, which is how a window
  // finds its class by name.
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hIcon = static_cast<HICON>(icon);
  windowClass.hCursor = static_cast<HCURSOR>(cursor);
  windowClass.hbrBackground = static_cast<HBRUSH>(background);
  windowClass.lpszClassName = name;
  ATOM atom = RegisterClassA(&windowClass);
  // The entry has to exist before the first window of the class, since creating a window already
  // sends it messages. A failed registration leaves the registry alone and returns 0.
  if (atom != 0) WinApiRegistry.push_back({atom, program});
  return atom;
}

WinApiHandle WinApiNewMenuBar(const WinApiMenuItem* items, int count) {
  // CreateMenu makes a horizontal bar, where CreatePopupMenu would make a drop-down. With a count
  // of 0 the bar comes back empty.
  HMENU menu = CreateMenu();
  if (menu == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    if (!AppendMenuA(menu, MF_STRING, items[i].id, items[i].text)) {
      // A half-filled bar is never handed out: destroying it frees the items added so far, and the
      // caller sees null.
      DestroyMenu(menu);
      return nullptr;
    }
  }
  return menu;
}

// For a menu that no window holds: Windows destroys a window's own menu along with the window.
void WinApiDeleteMenu(WinApiHandle menu) { DestroyMenu(static_cast<HMENU>(menu)); }

WinApiHandle WinApiCreateWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x,
                              int y, int width, int height, WinApiHandle parent, WinApiHandle menu) {
  // The window procedure runs before this returns, for WM_NCCREATE and WM_CREATE among others, so
  // the program must be ready for messages whose window handle it has not yet been given. The
  // creation parameter is null.
  return CreateWindowExA(exStyle, className, title, style, x, y, width, height, static_cast<HWND>(parent),
                         static_cast<HMENU>(menu), GetModuleHandleA(nullptr), nullptr);
}

// The result tells whether the window was visible before, not whether the call worked.
int WinApiShowWindow(WinApiHandle window, int showCommand) { return ShowWindow(static_cast<HWND>(window), showCommand); }
// Sends WM_PAINT straight to the window procedure, past the queue, and only if something needs
// repainting.
int WinApiUpdateWindow(WinApiHandle window) { return UpdateWindow(static_cast<HWND>(window)); }
int WinApiDestroyWindow(WinApiHandle window) { return DestroyWindow(static_cast<HWND>(window)); }
int32_t WinApiWindowLong(WinApiHandle window, int index) { return GetWindowLongA(static_cast<HWND>(window), index); }

intptr_t WinApiDefaultProcedure(WinApiHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Goes to Windows' default directly and not through WinApiWindowProcedure, which would call the
  // program again without end.
  return DefWindowProcA(static_cast<HWND>(window), message, wParam, lParam);
}

int WinApiGetMessage(WinApiMessage* message, WinApiHandle window, uint32_t filterMin, uint32_t filterMax) {
  MSG real{};
  // Three outcomes pass through unchanged: positive for a message, 0 for WM_QUIT and -1 for an
  // error. The zeroed MSG keeps the copy below defined even after an error.
  int result = GetMessageA(&real, static_cast<HWND>(window), filterMin, filterMax);
  *message = WinApiMessage{real.hwnd,      real.message,
                          real.wParam,    real.lParam,
                          real.time,      static_cast<int32_t>(real.pt.x),
                          static_cast<int32_t>(real.pt.y)};
  return result;
}

int WinApiTranslateMessage(const WinApiMessage* message) {
  MSG real = RealMessage(*message);
  // The character message is posted to the queue as a new one and the given message stays as it
  // is, so a temporary copy is enough.
  return TranslateMessage(&real);
}

intptr_t WinApiDispatchMessage(const WinApiMessage* message) {
  MSG real = RealMessage(*message);
  // Ends up in WinApiWindowProcedure for classes registered here, and the result is what the
  // program's procedure returned.
  return DispatchMessageA(&real);
}

intptr_t WinApiSendMessage(WinApiHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return SendMessageA(static_cast<HWND>(window), message, wParam, lParam);
}

void WinApiPostQuitMessage(int exitCode) { PostQuitMessage(exitCode); }

short WinApiGetKeyState(int virtualKey) { return GetKeyState(virtualKey); }

WinApiHandle WinApiNewAccelerators(const WinApiAccelerator* entries, int count) {
  std::vector<ACCEL> table;
  // ACCEL's order is flags, key, command.
  for (int i = 0; i < count; ++i) table.push_back(ACCEL{entries[i].modifiers, entries[i].key, entries[i].command});
  return CreateAcceleratorTableA(table.data(), count);
}

int WinApiTranslateAccelerator(WinApiHandle window, WinApiHandle accelerators, const WinApiMessage* message) {
  MSG real = RealMessage(*message);
  // Nonzero means the key was an accelerator and its command has already been sent, so the message
  // must not be translated and dispatched as well.
  return TranslateAcceleratorA(static_cast<HWND>(window), static_cast<HACCEL>(accelerators), &real);
}

WinApiHandle WinApiGetMenu(WinApiHandle window) { return GetMenu(static_cast<HWND>(window)); }
int WinApiEnableMenuItem(WinApiHandle menu, uint32_t id, uint32_t flags) {
  return EnableMenuItem(static_cast<HMENU>(menu), id, flags);
}
uint32_t WinApiGetMenuState(WinApiHandle menu, uint32_t id, uint32_t flags) {
  return GetMenuState(static_cast<HMENU>(menu), id, flags);
}
int WinApiDrawMenuBar(WinApiHandle window) { return DrawMenuBar(static_cast<HWND>(window)); }

uintptr_t WinApiSetTimer(WinApiHandle window, uintptr_t id, uint32_t period) {
  // Without a timer procedure the ticks arrive as WM_TIMER. With a null window Windows picks the
  // id itself, so the result is the one to keep.
  return SetTimer(static_cast<HWND>(window), id, period, nullptr);
}
int WinApiKillTimer(WinApiHandle window, uintptr_t id) { return KillTimer(static_cast<HWND>(window), id); }

int WinApiMessageBox(WinApiHandle owner, const char* text, const char* title, uint32_t type) {
  // Runs its own message loop until answered, so the program's window procedure can be called
  // again while this waits.
  return MessageBoxA(static_cast<HWND>(owner), text, title, type);
}

WinApiHandle WinApiLoadCursor(WinApiSystemCursor cursor) {
  // Anything but the wait cursor gives the arrow. These are shared system cursors and need no
  // destroying.
  return LoadCursorA(nullptr, cursor == WIN32_CURSOR_WAIT ? IDC_WAIT : IDC_ARROW);
}
WinApiHandle WinApiSetCursor(WinApiHandle cursor) { return SetCursor(static_cast<HCURSOR>(cursor)); }

// The colours with their alpha in a 32-bit DIB, and a mask that is set where the
// icon is transparent.
WinApiHandle WinApiNewIcon(int width, int height, const uint32_t* pixels) {
  // The V5 header has a field for an alpha mask, which the plain BITMAPINFOHEADER lacks.
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = width;
  header.bV5Height = -height;  // top-down, as the pixels are given
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  // Makes the four masks count. Each pixel is a word 0xAARRGGBB, so 0xFF00FF00 is opaque green.
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  // The section does not depend on the screen context, which can go back at once, before the
  // failure check.
  ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  // The cast comes first so that the whole product is computed as size_t; 32 by 32 pixels make
  // 4096 bytes.
  CopyMemory(bits, pixels, static_cast<size_t>(width) * height * 4);

  // A width of 16 gives 31 / 16 * 2 = 2 bytes and a width of 17 gives 32 / 16 * 2 = 4.
  // CreateBitmap reads the rows at this spacing.
  const int maskStride = (width + 15) / 16 * 2;  // monochrome rows are padded to 16 bits
  std::vector<BYTE> maskBits(static_cast<size_t>(maskStride) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of its row.
      // Only an alpha of exactly 0 counts as transparent; partial alpha is left to the colour
      // bitmap.
      if ((pixels[y * width + x] >> 24) == 0) maskBits[y * maskStride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  HBITMAP mask = CreateBitmap(width, height, 1, 1, maskBits.data());
  // TRUE asks for an icon and not a cursor, so the hot spot of 0, 0 is not used.
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not the icon was
  // made.
  if (mask) DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

WinApiHandle WinApiStockObject(int object) { return GetStockObject(object); }

int WinApiSetWindowText(WinApiHandle window, const char* text) { return SetWindowTextA(static_cast<HWND>(window), text); }
WinApiHandle WinApiSetCapture(WinApiHandle window) { return SetCapture(static_cast<HWND>(window)); }
int WinApiReleaseCapture() { return ReleaseCapture(); }
WinApiHandle WinApiGetCapture() { return GetCapture(); }

int WinApiScreenToClient(WinApiHandle window, int32_t* x, int32_t* y) {
  POINT point{*x, *y};
  // On failure the caller's coordinates stay as they were.
  if (!ScreenToClient(static_cast<HWND>(window), &point)) return FALSE;
  *x = point.x;
  *y = point.y;
  return TRUE;
}

int WinApiSetScrollInfo(WinApiHandle window, int bar, const WinApiScrollInfo* info) {
  // The mask decides which of the values Windows takes over; the others are ignored.
  SCROLLINFO set{sizeof set, info->mask, info->min, info->max, info->page, info->position, info->trackPosition};
  return SetScrollInfo(static_cast<HWND>(window), bar, &set, TRUE);
}

int WinApiGetScrollInfo(WinApiHandle window, int bar, WinApiScrollInfo* info) {
  SCROLLINFO read{};
  read.cbSize = sizeof read;
  // Only the values the mask asks for are read. The rest stay 0 from the initialiser, and the
  // caller must not take them for real ones.
  read.fMask = info->mask;
  if (!GetScrollInfo(static_cast<HWND>(window), bar, &read)) return FALSE;
  *info = WinApiScrollInfo{info->mask, read.nMin, read.nMax, read.nPage, read.nPos, read.nTrackPos};
  return TRUE;
}

int WinApiGetSystemMetrics(int index) { return GetSystemMetrics(index); }
uint32_t WinApiGetTickCount() { return GetTickCount(); }

int WinApiGetWindowRect(WinApiHandle window, WinApiRect* rect) {
  RECT real;
  if (!GetWindowRect(static_cast<HWND>(window), &real)) return FALSE;
  *rect = PlainRect(real);
  return TRUE;
}

int WinApiGetClientRect(WinApiHandle window, WinApiRect* rect) {
  RECT real;
  if (!GetClientRect(static_cast<HWND>(window), &real)) return FALSE;
  *rect = PlainRect(real);
  return TRUE;
}

int WinApiAdjustWindowRect(WinApiRect* rect, uint32_t style, int menu) {
  RECT real = RealRect(*rect);
  // Allows for a menu bar of one row only; a bar that wraps takes more height than this adds.
  if (!AdjustWindowRect(&real, style, menu)) return FALSE;
  *rect = PlainRect(real);
  return TRUE;
}

int WinApiSetWindowPos(WinApiHandle window, WinApiHandle insertAfter, int x, int y, int width, int height,
                      uint32_t flags) {
  return SetWindowPos(static_cast<HWND>(window), static_cast<HWND>(insertAfter), x, y, width, height, flags);
}

WinApiHandle WinApiMonitorFromWindow(WinApiHandle window, uint32_t flags) {
  return MonitorFromWindow(static_cast<HWND>(window), flags);
}

bool WinApiGetMonitorInfo(WinApiHandle monitor, WinApiRect* screen, WinApiRect* work, uint32_t* flags) {
  MONITORINFO info{};
  // GetMonitorInfoA fails unless the size is set beforehand.
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(static_cast<HMONITOR>(monitor), &info)) return false;
  *screen = PlainRect(info.rcMonitor);
  *work = PlainRect(info.rcWork);
  *flags = info.dwFlags;
  return true;
}
