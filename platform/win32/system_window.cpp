// The Windows side of classes, windows, messages, menus, timers, message boxes,
// cursors, icons and window geometry: the real user32 and gdi32 calls.
#include <vector>

#include "platform/win32/system_internal.h"

namespace {

// The program's side of each class this backend registered, by class atom.
struct Win32Registered {
  // The lookup key: RegisterClassA's result, which GCW_ATOM later returns for each window of that
  // class.
  ATOM atom;
  // Opaque to this backend, which hands it back unchanged as the first argument of
  // Win32ProgramProcedure.
  void* program;
};
// Win32RegisterClass appends and the window procedure searches; nothing here removes an entry, so
// a class keeps its program pointer until the process ends.
std::vector<Win32Registered> Win32Registry;

// Undoes the conversion in Win32GetMessage, so that translating, dispatching and accelerators hand
// Windows the message it delivered, its time and cursor position included.
MSG RealMessage(const Win32Message& message) {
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
LRESULT CALLBACK Win32WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Finding the class by its atom leaves the window's user data and extra bytes free for the
  // program.
  auto atom = static_cast<ATOM>(GetClassLongPtrA(window, GCW_ATOM));
  for (const Win32Registered& r : Win32Registry) {
    if (r.atom == atom) return Win32ProgramProcedure(r.program, window, message, wParam, lParam);
  }
  // A window whose class is not in the registry still gets Windows' default handling instead of
  // losing the message.
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// Each class gets the same Windows procedure; what differs, the program's pointer, goes into the
// registry. Returns the atom, or 0 on failure.
uint16_t Win32RegisterClass(const char* name, void* program, Win32Handle icon, Win32Handle cursor,
                            Win32Handle background) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Win32WindowProcedure;
  // Win32CreateWindow passes the same module handle, because Windows finds a class by its name
  // together with its instance.
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hIcon = static_cast<HICON>(icon);
  windowClass.hCursor = static_cast<HCURSOR>(cursor);
  windowClass.hbrBackground = static_cast<HBRUSH>(background);
  windowClass.lpszClassName = name;
  ATOM atom = RegisterClassA(&windowClass);
  // The entry must exist before the first window of the class is created, since CreateWindowExA
  // already sends messages to the procedure. A failed registration gives atom 0 and leaves no
  // entry.
  if (atom != 0) Win32Registry.push_back({atom, program});
  return atom;
}

// Builds the whole bar or nothing. The caller owns the result until a window takes it, after which
// Windows destroys it with that window.
Win32Handle Win32NewMenuBar(const Win32MenuItem* items, int count) {
  HMENU menu = CreateMenu();
  if (menu == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    if (!AppendMenuA(menu, MF_STRING, items[i].id, items[i].text)) {
      // Destroying the menu also frees the items appended before the one that failed.
      DestroyMenu(menu);
      return nullptr;
    }
  }
  return menu;
}

// Meant for a menu that belongs to no window; one that is attached goes with its window.
void Win32DeleteMenu(Win32Handle menu) { DestroyMenu(static_cast<HMENU>(menu)); }

// The program's procedure runs before this returns, for WM_CREATE among others, so it can see a
// window whose handle the caller does not have yet.
Win32Handle Win32CreateWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x,
                              int y, int width, int height, Win32Handle parent, Win32Handle menu) {
  return CreateWindowExA(exStyle, className, title, style, x, y, width, height, static_cast<HWND>(parent),
                         static_cast<HMENU>(menu), GetModuleHandleA(nullptr), nullptr);
}

int Win32ShowWindow(Win32Handle window, int showCommand) { return ShowWindow(static_cast<HWND>(window), showCommand); }
int Win32UpdateWindow(Win32Handle window) { return UpdateWindow(static_cast<HWND>(window)); }
int Win32DestroyWindow(Win32Handle window) { return DestroyWindow(static_cast<HWND>(window)); }
int32_t Win32WindowLong(Win32Handle window, int index) { return GetWindowLongA(static_cast<HWND>(window), index); }

// Calls Windows' default handling directly rather than the window's own procedure, so a program
// procedure can pass on a message without receiving that same message again.
intptr_t Win32DefaultProcedure(Win32Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return DefWindowProcA(static_cast<HWND>(window), message, wParam, lParam);
}

// The result has three cases: positive for a message, 0 for WM_QUIT and -1 for an error, so it
// must stay a signed int.
int Win32GetMessage(Win32Message* message, Win32Handle window, uint32_t filterMin, uint32_t filterMax) {
  // Zeroed because the copy below runs whatever the result: after an error the caller gets defined
  // values.
  MSG real{};
  int result = GetMessageA(&real, static_cast<HWND>(window), filterMin, filterMax);
  *message = Win32Message{real.hwnd,      real.message,
                          real.wParam,    real.lParam,
                          real.time,      static_cast<int32_t>(real.pt.x),
                          static_cast<int32_t>(real.pt.y)};
  return result;
}

int Win32TranslateMessage(const Win32Message* message) {
  MSG real = RealMessage(*message);
  return TranslateMessage(&real);
}

// For a window of a class registered here this ends in Win32WindowProcedure, and the result is
// what the program's procedure returned.
intptr_t Win32DispatchMessage(const Win32Message* message) {
  MSG real = RealMessage(*message);
  return DispatchMessageA(&real);
}

intptr_t Win32SendMessage(Win32Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return SendMessageA(static_cast<HWND>(window), message, wParam, lParam);
}

void Win32PostQuitMessage(int exitCode) { PostQuitMessage(exitCode); }

short Win32GetKeyState(int virtualKey) { return GetKeyState(virtualKey); }

// An ACCEL holds the flags first, then the key and the command. Windows copies the table, so the
// vector may go on return.
Win32Handle Win32NewAccelerators(const Win32Accelerator* entries, int count) {
  std::vector<ACCEL> table;
  for (int i = 0; i < count; ++i) table.push_back(ACCEL{entries[i].modifiers, entries[i].key, entries[i].command});
  return CreateAcceleratorTableA(table.data(), count);
}

// Nonzero means the key was turned into a command and already sent; the message loop must then
// neither translate nor dispatch the message.
int Win32TranslateAccelerator(Win32Handle window, Win32Handle accelerators, const Win32Message* message) {
  MSG real = RealMessage(*message);
  return TranslateAcceleratorA(static_cast<HWND>(window), static_cast<HACCEL>(accelerators), &real);
}

Win32Handle Win32GetMenu(Win32Handle window) { return GetMenu(static_cast<HWND>(window)); }
int Win32EnableMenuItem(Win32Handle menu, uint32_t id, uint32_t flags) {
  return EnableMenuItem(static_cast<HMENU>(menu), id, flags);
}
// An id that is not in the menu gives -1, which arrives here as 0xFFFFFFFF.
uint32_t Win32GetMenuState(Win32Handle menu, uint32_t id, uint32_t flags) {
  return GetMenuState(static_cast<HMENU>(menu), id, flags);
}
int Win32DrawMenuBar(Win32Handle window) { return DrawMenuBar(static_cast<HWND>(window)); }

// Setting the same id again for the same window replaces the running timer and its period.
uintptr_t Win32SetTimer(Win32Handle window, uintptr_t id, uint32_t period) {
  return SetTimer(static_cast<HWND>(window), id, period, nullptr);
}
int Win32KillTimer(Win32Handle window, uintptr_t id) { return KillTimer(static_cast<HWND>(window), id); }

int Win32MessageBox(Win32Handle owner, const char* text, const char* title, uint32_t type) {
  return MessageBoxA(static_cast<HWND>(owner), text, title, type);
}

// These cursors are shared ones of the system and must not be destroyed. A value other than
// WIN32_CURSOR_WAIT gives the arrow.
Win32Handle Win32LoadCursor(Win32SystemCursor cursor) {
  return LoadCursorA(nullptr, cursor == WIN32_CURSOR_WAIT ? IDC_WAIT : IDC_ARROW);
}
Win32Handle Win32SetCursor(Win32Handle cursor) { return SetCursor(static_cast<HCURSOR>(cursor)); }

// The colours with their alpha in a 32-bit DIB, and a mask that is set where the
// icon is transparent.
Win32Handle Win32NewIcon(int width, int height, const uint32_t* pixels) {
  // The V5 header has a field for the alpha mask, which the plain BITMAPINFOHEADER lacks.
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = width;
  header.bV5Height = -height;  // top-down, as the pixels are given
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  // Makes the four masks below count, so a pixel reads 0xAARRGGBB: 0xFF0000FF is opaque blue.
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  // 32-bit rows have no padding, so one copy takes the whole image. The cast comes first to keep
  // the product out of int.
  CopyMemory(bits, pixels, static_cast<size_t>(width) * height * 4);

  // A width of 16 gives 31 / 16 * 2 = 2 bytes, and a width of 17 gives 32 / 16 * 2 = 4.
  const int maskStride = (width + 15) / 16 * 2;  // monochrome rows are padded to 16 bits
  std::vector<BYTE> maskBits(static_cast<size_t>(maskStride) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1. Only alpha
      // 0 sets a bit; partly transparent pixels rely on the colour bitmap's alpha.
      if ((pixels[y * width + x] >> 24) == 0) maskBits[y * maskStride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  HBITMAP mask = CreateBitmap(width, height, 1, 1, maskBits.data());
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it succeeded.
  // The icon itself is the caller's.
  if (mask) DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

Win32Handle Win32StockObject(int object) { return GetStockObject(object); }

int Win32GetWindowRect(Win32Handle window, Win32Rect* rect) {
  RECT real;
  // On failure the caller's rectangle stays as it was.
  if (!GetWindowRect(static_cast<HWND>(window), &real)) return FALSE;
  *rect = PlainRect(real);
  return TRUE;
}

int Win32GetClientRect(Win32Handle window, Win32Rect* rect) {
  RECT real;
  if (!GetClientRect(static_cast<HWND>(window), &real)) return FALSE;
  *rect = PlainRect(real);
  return TRUE;
}

// Takes the wanted client rectangle and replaces it with the window rectangle around it, so left
// and top can become negative.
int Win32AdjustWindowRect(Win32Rect* rect, uint32_t style, int menu) {
  RECT real = RealRect(*rect);
  if (!AdjustWindowRect(&real, style, menu)) return FALSE;
  *rect = PlainRect(real);
  return TRUE;
}

int Win32SetWindowPos(Win32Handle window, Win32Handle insertAfter, int x, int y, int width, int height,
                      uint32_t flags) {
  return SetWindowPos(static_cast<HWND>(window), static_cast<HWND>(insertAfter), x, y, width, height, flags);
}

Win32Handle Win32MonitorFromWindow(Win32Handle window, uint32_t flags) {
  return MonitorFromWindow(static_cast<HWND>(window), flags);
}

bool Win32GetMonitorInfo(Win32Handle monitor, Win32Rect* screen, Win32Rect* work, uint32_t* flags) {
  MONITORINFO info{};
  // Must be set before the call: Windows tells by the size which structure it was given.
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(static_cast<HMONITOR>(monitor), &info)) return false;
  *screen = PlainRect(info.rcMonitor);
  *work = PlainRect(info.rcWork);
  *flags = info.dwFlags;
  return true;
}
