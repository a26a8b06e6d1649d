// The Win32 backend's seam. platform.h and the real windows.h declare the same names
// (HWND, RECT, CreateWindowExA, ...), so no source can include both: the sources
// that implement platform.h (startup.cpp, window.cpp, paint.cpp, file_dialogs.cpp) call
// the functions below, in plain types, and only the system_*.cpp sources include
// windows.h and implement them on the real user32, gdi32 and comdlg32.
//
// Handles are the real ones: every HWND, HMENU, HDC, HPALETTE, HCURSOR, HICON and
// HBRUSH the program sees is a Windows handle, handed across here as a Win32Handle.
// Numbers (messages, styles, flags, menu states, the SW_, SWP_, MB_ and GWL_ values)
// are Windows' own in platform.h too, so they cross unchanged.
#pragma once

#include <cstdint>

typedef void* Win32Handle;

struct Win32Rect {
  int32_t left, top, right, bottom;
};
struct Win32Message {
  Win32Handle window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  uint32_t time;
  int32_t x, y;
};
struct Win32MenuItem {
  uint32_t id;
  const char* text;
};

// ---- Implemented by the platform side (startup.cpp) ------------------------------

// Every message of a window of a class registered below reaches its program's
// window procedure through here; `program` is what Win32RegisterClass was given.
intptr_t Win32ProgramProcedure(void* program, Win32Handle window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);

// ---- Windows and classes (system_window.cpp) -------------------------------------

// Registers a class in this module whose windows send every message to
// Win32ProgramProcedure with `program`; 0 when Windows refuses it.
uint16_t Win32RegisterClass(const char* name, void* program, Win32Handle icon, Win32Handle cursor,
                            Win32Handle background);
// A menu bar with these items, in this order, all enabled; null when it cannot be made.
Win32Handle Win32NewMenuBar(const Win32MenuItem* items, int count);
void Win32DeleteMenu(Win32Handle menu);
Win32Handle Win32CreateWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x,
                              int y, int width, int height, Win32Handle parent, Win32Handle menu);
int Win32ShowWindow(Win32Handle window, int showCommand);
int Win32UpdateWindow(Win32Handle window);
int Win32DestroyWindow(Win32Handle window);
int32_t Win32WindowLong(Win32Handle window, int index);
intptr_t Win32DefaultProcedure(Win32Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// ---- Messages --------------------------------------------------------------------

int Win32GetMessage(Win32Message* message, Win32Handle window, uint32_t filterMin, uint32_t filterMax);
int Win32TranslateMessage(const Win32Message* message);
intptr_t Win32DispatchMessage(const Win32Message* message);
intptr_t Win32SendMessage(Win32Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void Win32PostQuitMessage(int exitCode);

// ---- Keyboard ----------------------------------------------------------------------

struct Win32Accelerator {
  uint8_t modifiers;  // FVIRTKEY, FSHIFT, FCONTROL, FALT
  uint16_t key;
  uint16_t command;
};
short Win32GetKeyState(int virtualKey);
Win32Handle Win32NewAccelerators(const Win32Accelerator* entries, int count);
int Win32TranslateAccelerator(Win32Handle window, Win32Handle accelerators, const Win32Message* message);

// ---- Menus, timers, message boxes, cursors, icons, brushes -----------------------

Win32Handle Win32GetMenu(Win32Handle window);
int Win32EnableMenuItem(Win32Handle menu, uint32_t id, uint32_t flags);
uint32_t Win32GetMenuState(Win32Handle menu, uint32_t id, uint32_t flags);
int Win32DrawMenuBar(Win32Handle window);
uintptr_t Win32SetTimer(Win32Handle window, uintptr_t id, uint32_t period);
int Win32KillTimer(Win32Handle window, uintptr_t id);
int Win32MessageBox(Win32Handle owner, const char* text, const char* title, uint32_t type);
enum Win32SystemCursor { WIN32_CURSOR_ARROW, WIN32_CURSOR_WAIT };
Win32Handle Win32LoadCursor(Win32SystemCursor cursor);
Win32Handle Win32SetCursor(Win32Handle cursor);
// An icon of width x height pixels, 0xAARRGGBB, row-major; null when it cannot be made.
Win32Handle Win32NewIcon(int width, int height, const uint32_t* pixels);
Win32Handle Win32StockObject(int object);

// ---- Window geometry -------------------------------------------------------------

int Win32GetWindowRect(Win32Handle window, Win32Rect* rect);
int Win32GetClientRect(Win32Handle window, Win32Rect* rect);
int Win32AdjustWindowRect(Win32Rect* rect, uint32_t style, int menu);
int Win32SetWindowPos(Win32Handle window, Win32Handle insertAfter, int x, int y, int width, int height,
                      uint32_t flags);
Win32Handle Win32MonitorFromWindow(Win32Handle window, uint32_t flags);
// The monitor's rectangle, its work area and its flags (MONITORINFOF_PRIMARY).
bool Win32GetMonitorInfo(Win32Handle monitor, Win32Rect* screen, Win32Rect* work, uint32_t* flags);

// ---- Painting and palettes (system_paint.cpp) ------------------------------------

int Win32InvalidateRect(Win32Handle window, const Win32Rect* rect, int erase);
// BeginPaint: the update rectangle and whether the background still needs erasing.
Win32Handle Win32BeginPaint(Win32Handle window, Win32Rect* update, int* erase);
int Win32EndPaint(Win32Handle window, Win32Handle dc);
Win32Handle Win32GetDC(Win32Handle window);
int Win32ReleaseDC(Win32Handle window, Win32Handle dc);
// The pixels behind a device context that Win32BeginPaint or Win32GetDC handed out:
// a top-down 32-bit DIB section of the client area's size, 0x00RRGGBB words, that
// holds what the window shows inside the context's clipping box. What is drawn
// there reaches the window when the context is ended or released. False for any
// other context.
bool Win32Surface(Win32Handle dc, uint32_t** pixels, int* width, int* height, int* stride);
// A logical palette of `count` entries of 4 bytes each: red, green, blue, flags.
Win32Handle Win32NewPalette(int count, const uint8_t* entries);
Win32Handle Win32SelectPalette(Win32Handle dc, Win32Handle palette, int forceBackground);
uint32_t Win32RealizePalette(Win32Handle dc);
int Win32DeleteObject(Win32Handle object);

// ---- File dialogs (system_dialogs.cpp) ---------------------------------------------

// What a file dialog is asked: the fields of the program's OPENFILENAMEA that it reads.
struct Win32FileDialog {
  Win32Handle owner;
  const char* filter;  // description/pattern pairs, each ended by a zero, the list by two zeros; may be null
  uint32_t filterIndex;
  const char* title;
  const char* initialFolder;
  const char* initialPath;  // may be null
};
// The extra choices of the save dialog, field by field those of platform.h's
// PlatformSaveFormat, PlatformSaveMode and PlatformSaveChoices.
struct Win32SaveFormat {
  int32_t code;
  const char* name;
  const int32_t* bitsPerPixel;
  int bitsCount;
  bool hasQuality;
  const char* extension;
};
struct Win32SaveMode {
  int32_t code;
  const char* name;
  bool namesPage;
};
struct Win32SaveChoices {
  const Win32SaveFormat* formats;
  int formatCount;
  int32_t format, bitsPerPixel, quality, mode, count, dither;
  const Win32SaveMode* modes;
  int modeCount;
  int32_t bestQuality, worstQuality, mostPages;
};
// Runs GetOpenFileNameA, or GetSaveFileNameA with the choices below the file list
// when `choices` is not null (they are read at start and written when the user
// saves; choosing another format gives a typed name that ends in the last one's
// extension the new one's). Writes the chosen path, of at most `size` bytes with
// its terminator, into `path`; false when cancelled or the path does not fit.
bool Win32RunFileDialog(const Win32FileDialog& dialog, Win32SaveChoices* choices, char* path, uint32_t size);
