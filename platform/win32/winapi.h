// The Win32 backend's seam. platform.h and the real windows.h declare the same names
// (HWND, RECT, CreateWindowExA, ...), so no source can include both: the sources
// that implement platform.h (startup.cpp, window.cpp, paint.cpp, file_dialogs.cpp) call
// the functions below, in plain types, and only the winapi_*.cpp sources include
// windows.h and implement them on the real user32, gdi32 and comdlg32.
//
// Handles are the real ones: every HWND, HMENU, HDC, HPALETTE, HCURSOR, HICON and
// HBRUSH the program sees is a Windows handle, handed across here as a WinApiHandle.
// Numbers (messages, styles, flags, menu states, the SW_, SWP_, MB_ and GWL_ values)
// are Windows' own in platform.h too, so they cross unchanged.
#pragma once

#include <cstdint>

typedef void* WinApiHandle;

struct WinApiRect {
  int32_t left, top, right, bottom;
};
struct WinApiMessage {
  WinApiHandle window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  uint32_t time;
  int32_t x, y;
};
struct WinApiMenuItem {
  uint32_t id;
  const char* text;
};

// ---- Implemented by the platform side (startup.cpp) ------------------------------

// Every message of a window of a class registered below reaches its program's
// window procedure through here; `program` is what WinApiRegisterClass was given.
intptr_t Win32ProgramProcedure(void* program, WinApiHandle window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);

// ---- Windows and classes (winapi_window.cpp) -------------------------------------

// Registers a class in this module whose windows send every message to
// Win32ProgramProcedure with `program`; 0 when Windows refuses it.
uint16_t WinApiRegisterClass(const char* name, void* program, WinApiHandle icon, WinApiHandle cursor,
                            WinApiHandle background);
// A menu bar with these items, in this order, all enabled; null when it cannot be made.
WinApiHandle WinApiNewMenuBar(const WinApiMenuItem* items, int count);
void WinApiDeleteMenu(WinApiHandle menu);
WinApiHandle WinApiCreateWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x,
                              int y, int width, int height, WinApiHandle parent, WinApiHandle menu);
int WinApiShowWindow(WinApiHandle window, int showCommand);
int WinApiUpdateWindow(WinApiHandle window);
int WinApiDestroyWindow(WinApiHandle window);
int32_t WinApiWindowLong(WinApiHandle window, int index);
intptr_t WinApiDefaultProcedure(WinApiHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// ---- Messages --------------------------------------------------------------------

int WinApiGetMessage(WinApiMessage* message, WinApiHandle window, uint32_t filterMin, uint32_t filterMax);
int WinApiTranslateMessage(const WinApiMessage* message);
intptr_t WinApiDispatchMessage(const WinApiMessage* message);
intptr_t WinApiSendMessage(WinApiHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void WinApiPostQuitMessage(int exitCode);

// ---- Keyboard ----------------------------------------------------------------------

struct WinApiAccelerator {
  uint8_t modifiers;  // FVIRTKEY, FSHIFT, FCONTROL, FALT
  uint16_t key;
  uint16_t command;
};
short WinApiGetKeyState(int virtualKey);
WinApiHandle WinApiNewAccelerators(const WinApiAccelerator* entries, int count);
int WinApiTranslateAccelerator(WinApiHandle window, WinApiHandle accelerators, const WinApiMessage* message);

// ---- Menus, timers, message boxes, cursors, icons, brushes -----------------------

WinApiHandle WinApiGetMenu(WinApiHandle window);
int WinApiEnableMenuItem(WinApiHandle menu, uint32_t id, uint32_t flags);
uint32_t WinApiGetMenuState(WinApiHandle menu, uint32_t id, uint32_t flags);
int WinApiDrawMenuBar(WinApiHandle window);
uintptr_t WinApiSetTimer(WinApiHandle window, uintptr_t id, uint32_t period);
int WinApiKillTimer(WinApiHandle window, uintptr_t id);
int WinApiMessageBox(WinApiHandle owner, const char* text, const char* title, uint32_t type);
enum WinApiSystemCursor { WIN32_CURSOR_ARROW, WIN32_CURSOR_WAIT };
WinApiHandle WinApiLoadCursor(WinApiSystemCursor cursor);
WinApiHandle WinApiSetCursor(WinApiHandle cursor);
// An icon of width x height pixels, 0xAARRGGBB, row-major; null when it cannot be made.
WinApiHandle WinApiNewIcon(int width, int height, const uint32_t* pixels);
WinApiHandle WinApiStockObject(int object);

// ---- Title, mouse, scroll bars, metrics, time ------------------------------------

int WinApiSetWindowText(WinApiHandle window, const char* text);
WinApiHandle WinApiSetCapture(WinApiHandle window);
int WinApiReleaseCapture();
WinApiHandle WinApiGetCapture();
int WinApiScreenToClient(WinApiHandle window, int32_t* x, int32_t* y);
// A SCROLLINFO's fields, less its size, which the Windows side fills in.
struct WinApiScrollInfo {
  uint32_t mask;
  int32_t min, max;
  uint32_t page;
  int32_t position, trackPosition;
};
int WinApiSetScrollInfo(WinApiHandle window, int bar, const WinApiScrollInfo* info);
int WinApiGetScrollInfo(WinApiHandle window, int bar, WinApiScrollInfo* info);
int WinApiGetSystemMetrics(int index);
uint32_t WinApiGetTickCount();

// ---- Window geometry -------------------------------------------------------------

int WinApiGetWindowRect(WinApiHandle window, WinApiRect* rect);
int WinApiGetClientRect(WinApiHandle window, WinApiRect* rect);
int WinApiAdjustWindowRect(WinApiRect* rect, uint32_t style, int menu);
int WinApiSetWindowPos(WinApiHandle window, WinApiHandle insertAfter, int x, int y, int width, int height,
                      uint32_t flags);
WinApiHandle WinApiMonitorFromWindow(WinApiHandle window, uint32_t flags);
// The monitor's rectangle, its work area and its flags (MONITORINFOF_PRIMARY).
bool WinApiGetMonitorInfo(WinApiHandle monitor, WinApiRect* screen, WinApiRect* work, uint32_t* flags);

// ---- Painting and palettes (winapi_paint.cpp) ------------------------------------

int WinApiInvalidateRect(WinApiHandle window, const WinApiRect* rect, int erase);
// BeginPaint: the update rectangle and whether the background still needs erasing.
WinApiHandle WinApiBeginPaint(WinApiHandle window, WinApiRect* update, int* erase);
int WinApiEndPaint(WinApiHandle window, WinApiHandle dc);
WinApiHandle WinApiGetDC(WinApiHandle window);
int WinApiReleaseDC(WinApiHandle window, WinApiHandle dc);
// The pixels behind a device context that WinApiBeginPaint or WinApiGetDC handed out:
// a top-down 32-bit DIB section of the client area's size, 0x00RRGGBB words, that
// holds what the window shows inside the context's clipping box. What is drawn
// there reaches the window when the context is ended or released. False for any
// other context.
bool WinApiSurface(WinApiHandle dc, uint32_t** pixels, int* width, int* height, int* stride);
// A logical palette of `count` entries of 4 bytes each: red, green, blue, flags.
WinApiHandle WinApiNewPalette(int count, const uint8_t* entries);
WinApiHandle WinApiSelectPalette(WinApiHandle dc, WinApiHandle palette, int forceBackground);
uint32_t WinApiRealizePalette(WinApiHandle dc);
int WinApiDeleteObject(WinApiHandle object);

// ---- File dialogs (winapi_dialogs.cpp) ---------------------------------------------

// What a file dialog is asked: the fields of the program's OPENFILENAMEA that it reads.
struct WinApiFileDialog {
  WinApiHandle owner;
  const char* filter;  // description/pattern pairs, each ended by a zero, the list by two zeros; may be null
  uint32_t filterIndex;
  const char* title;
  const char* initialFolder;
  const char* initialPath;  // may be null
};
// The extra choices of the save dialog, field by field those of platform.h's
// PlatformSaveFormat, PlatformSaveMode and PlatformSaveChoices.
struct WinApiSaveFormat {
  int32_t code;
  const char* name;
  const int32_t* bitsPerPixel;
  int bitsCount;
  bool hasQuality;
  const char* extension;
  const char* patterns;
};
struct WinApiSaveMode {
  int32_t code;
  const char* name;
  bool namesPage;
};
struct WinApiSaveChoices {
  const WinApiSaveFormat* formats;
  int formatCount;
  int32_t format, bitsPerPixel, quality, mode, count, dither;
  const WinApiSaveMode* modes;
  int modeCount;
  int32_t bestQuality, worstQuality, mostPages, imageBits;
};
// Runs GetOpenFileNameA, or GetSaveFileNameA with the choices below the file list
// when `choices` is not null (they are read at start and written when the user
// saves; choosing another format gives a typed name that ends in the last one's
// extension the new one's, and "Files of type" the new one's patterns, and
// choosing another type there chooses its format). Writes the chosen path, of at most `size` bytes with
// its terminator, into `path`; false when cancelled or the path does not fit.
bool WinApiRunFileDialog(const WinApiFileDialog& dialog, WinApiSaveChoices* choices, char* path, uint32_t size);
