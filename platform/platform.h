// The platform layer: a small Win32-style window, message, painting and dialog
// interface. Programs and the imaging toolkit code against this header only; one
// backend (platform/headless/ for tests, platform/gtk/ for the desktop) implements
// it, chosen when the program is linked.
//
// Ground rules every backend keeps:
// - One thread. Window procedures run only inside GetMessageA/DispatchMessageA,
//   SendMessageA, the window calls that send messages (CreateWindowExA, DestroyWindow,
//   UpdateWindow, BeginPaint) and the modal calls (MessageBoxA and the file dialogs).
// - GetMessageA returns, in this order of priority: posted messages, the quit
//   message, WM_PAINT for a shown window with a non-empty update rectangle, WM_TIMER
//   for a timer that is due. WM_TIMER is generated only when nothing else is pending,
//   so at most one WM_TIMER per timer is ever waiting.
// - Modal calls run a message loop of their own until answered; WM_TIMER and
//   WM_PAINT still reach the window procedures meanwhile.
// - Handles are opaque; the structs behind them belong to the backend.
#pragma once

#include <cstdint>

// ---- Basic types -------------------------------------------------------------

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef uintptr_t UINT_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uint16_t ATOM;
typedef char* LPSTR;
typedef const char* LPCSTR;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
constexpr int MAX_PATH = 260;  // longest path a buffer must hold, terminator included

// Opaque handles; each backend defines the structs.
struct PlatformInstance;
struct PlatformWindow;
struct PlatformMenu;
struct PlatformDeviceContext;
struct PlatformPalette;
struct PlatformCursor;
struct PlatformIcon;
struct PlatformBrush;
struct PlatformMonitor;
struct PlatformAccelerators;
typedef PlatformInstance* HINSTANCE;
typedef PlatformWindow* HWND;
typedef PlatformMenu* HMENU;
typedef PlatformDeviceContext* HDC;
typedef PlatformPalette* HPALETTE;
typedef PlatformCursor* HCURSOR;
typedef PlatformIcon* HICON;
typedef PlatformBrush* HBRUSH;
typedef PlatformMonitor* HMONITOR;
typedef PlatformAccelerators* HACCEL;
typedef void* HGDIOBJ;  // a palette or a brush

struct RECT { LONG left, top, right, bottom; };
struct POINT { LONG x, y; };

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;  // milliseconds on the backend's clock when the message was retrieved
  POINT pt;
};

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
typedef void (*TIMERPROC)(HWND window, UINT message, UINT_PTR id, DWORD time);

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;   // name of a menu in the program's resources, or null
  LPCSTR lpszClassName;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;    // TRUE when the background still needs erasing (WM_ERASEBKGND returned 0)
  RECT rcPaint;   // the update rectangle, client coordinates
};

inline constexpr WORD LOWORD(uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
inline constexpr WORD HIWORD(uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
inline constexpr LPARAM MAKELPARAM(WORD low, WORD high) { return static_cast<LPARAM>(static_cast<DWORD>(high) << 16 | low); }

// ---- Resources ---------------------------------------------------------------
// A program's resources are data it links in and hands to PlatformStartup; the
// platform looks them up by name, as a compiled resource script would be.

struct PlatformMenuItemResource {
  UINT id;          // sent as the low word of WM_COMMAND's wParam
  LPCSTR text;      // "&" marks the mnemonic letter and is not shown
};
struct PlatformMenuResource {      // a menu bar whose items stand directly in the bar
  LPCSTR name;
  const PlatformMenuItemResource* items;
  int itemCount;
};
struct PlatformIconResource {
  LPCSTR name;
  int width, height;
  const uint32_t* pixels;  // 0xAARRGGBB, row-major, width x height
};
struct ACCEL;
struct PlatformAcceleratorResource {  // an accelerator table (see LoadAcceleratorsA)
  LPCSTR name;
  const ACCEL* entries;
  int entryCount;
};
struct PlatformResources {
  const PlatformMenuResource* menus;
  int menuCount;
  const PlatformIconResource* icons;
  int iconCount;
  const PlatformAcceleratorResource* accelerators = nullptr;
  int acceleratorCount = 0;
};

// Initialises the backend (it may remove its own options from argc/argv) and returns
// the program's module instance, which owns `resources`. Call once, before anything else.
HINSTANCE PlatformStartup(int* argc, char*** argv, const PlatformResources* resources);

// ---- Windows -----------------------------------------------------------------

constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
// Sent once the client area has a new size, whoever sized the window (the program,
// the window manager, the user): lParam's low word is its width, the high word its height.
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;           // DefWindowProcA destroys the window
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;      // wParam: the HDC; DefWindowProcA fills the update rectangle with the class brush
constexpr UINT WM_KEYDOWN = 0x0100;         // wParam: the virtual-key code (see Keyboard)
constexpr UINT WM_COMMAND = 0x0111;         // low word of wParam: the menu item id
constexpr UINT WM_TIMER = 0x0113;           // wParam: the timer id
constexpr UINT WM_HSCROLL = 0x0114;         // the horizontal scroll bar was used (see Scroll bars)
constexpr UINT WM_VSCROLL = 0x0115;         // the vertical one
constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
constexpr UINT WM_PALETTECHANGED = 0x0311;  // wParam: the window that realised its palette

constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;  // caption, system menu, sizing border, minimise and maximise boxes
constexpr DWORD WS_HSCROLL = 0x00100000;           // the window has a horizontal scroll bar (see Scroll bars)
constexpr DWORD WS_VSCROLL = 0x00200000;           // and a vertical one
constexpr int GWL_STYLE = -16;
constexpr int SW_SHOWDEFAULT = 10;

ATOM RegisterClassA(const WNDCLASSA* windowClass);  // 0 when the class exists already or is incomplete
// Creates a window of a registered class; menu null takes the class menu. Sends WM_CREATE
// before returning; a window procedure that answers -1 makes creation fail (null).
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL ShowWindow(HWND window, int showCommand);
BOOL UpdateWindow(HWND window);    // sends WM_PAINT now when the update rectangle is not empty
BOOL DestroyWindow(HWND window);   // sends WM_DESTROY; the window's timers end with it
LONG GetWindowLongA(HWND window, int index);  // GWL_STYLE only
BOOL SetWindowTextA(HWND window, LPCSTR text);  // the title in the caption
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Messages ----------------------------------------------------------------

// Waits for the next message of any window of the thread (window null, no filter);
// FALSE when it is WM_QUIT, whose wParam is the exit code.
BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// ---- Keyboard ----------------------------------------------------------------
// A key pressed over a window comes as WM_KEYDOWN with its virtual-key code;
// letters and digits have their upper-case ASCII codes ('O' = 0x4F). Keys pressed
// with Alt are the menu bar's (the underlined letters of its items) and never
// come as WM_KEYDOWN.

constexpr WORD VK_SHIFT = 0x10;
constexpr WORD VK_CONTROL = 0x11;
constexpr WORD VK_MENU = 0x12;      // Alt
constexpr WORD VK_ESCAPE = 0x1B;
constexpr WORD VK_SPACE = 0x20;
constexpr WORD VK_PRIOR = 0x21;     // Page Up
constexpr WORD VK_NEXT = 0x22;      // Page Down
constexpr WORD VK_END = 0x23;
constexpr WORD VK_HOME = 0x24;
constexpr WORD VK_LEFT = 0x25;
constexpr WORD VK_UP = 0x26;
constexpr WORD VK_RIGHT = 0x27;
constexpr WORD VK_DOWN = 0x28;
constexpr WORD VK_ADD = 0x6B;       // + on the numeric keypad
constexpr WORD VK_SUBTRACT = 0x6D;  // - on the numeric keypad
constexpr WORD VK_OEM_PLUS = 0xBB;  // the key of = and + (+ itself on some layouts)
constexpr WORD VK_OEM_MINUS = 0xBD; // the key of - and _

// The state of VK_SHIFT, VK_CONTROL or VK_MENU when the key message being handled
// was pressed: the high bit (a negative result) when the key was down.
short GetKeyState(int virtualKey);

// Accelerator tables: keys that choose commands. An entry with FVIRTKEY matches
// WM_KEYDOWN of its virtual key when Shift, Ctrl and Alt are down exactly as its
// FSHIFT, FCONTROL and FALT bits say.
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;
struct ACCEL {
  BYTE fVirt;  // FVIRTKEY and the modifier bits
  WORD key;    // virtual-key code
  WORD cmd;    // sent as the low word of WM_COMMAND's wParam; the high word is 1
};
// The accelerator table `name` of the program's resources; null when it has none.
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name);
// For WM_KEYDOWN matching an entry (the first that matches): sends WM_COMMAND with
// the entry's command to `window` and returns nonzero; when the command is an item
// of the window's menu bar that is greyed, nothing is sent but the key is taken all
// the same. Returns 0 for every other message, which the caller then dispatches.
int TranslateAcceleratorA(HWND window, HACCEL accelerators, MSG* message);

// ---- Mouse -------------------------------------------------------------------
// The left button and the wheel over a window's client area. Button and move
// messages carry the pointer in client coordinates (lParam: x in the low word, y
// in the high word, each signed: GET_X_LPARAM, GET_Y_LPARAM) and the keys and
// buttons held in wParam (MK_*). They go to the window under the pointer, or to
// the window that holds the capture wherever the pointer is (coordinates may then
// lie outside the client area). WM_MOUSEWHEEL goes to the window under the
// pointer, with the pointer in screen coordinates in lParam (ScreenToClient) and
// the wheel's turn in the high word of wParam (GET_WHEEL_DELTA_WPARAM):
// WHEEL_DELTA for each notch away from the user, negative towards the user; the
// low word holds the keys (GET_KEYSTATE_WPARAM). A window class without
// CS_DBLCLKS (all of ours) gets a second press of a double click as a press.

constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr int WHEEL_DELTA = 120;

inline constexpr int GET_X_LPARAM(LPARAM value) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(value))); }
inline constexpr int GET_Y_LPARAM(LPARAM value) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(value))); }
inline constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM value) { return static_cast<short>(HIWORD(value)); }
inline constexpr WORD GET_KEYSTATE_WPARAM(WPARAM value) { return LOWORD(value); }

// The window gets every mouse message, wherever the pointer is, until ReleaseCapture
// (or another window takes it); returns the window that held it before, or null.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL ScreenToClient(HWND window, POINT* point);  // screen coordinates into the client area's

// ---- Scroll bars -------------------------------------------------------------
// A window of style WS_HSCROLL or WS_VSCROLL has that scroll bar at the bottom or
// right of its contents, taking room from the client area while it is shown. A
// bar is shown while its range holds more than a page (nPage <= nMax - nMin) and
// hidden otherwise, so showing or hiding one changes the client size (WM_SIZE).
// The program sets the range, the page and the position; using the bar sends
// WM_HSCROLL or WM_VSCROLL with what the user did in the low word of wParam (SB_*)
// and, for SB_THUMBTRACK and SB_THUMBPOSITION, the position asked for in the high
// word (nTrackPos of GetScrollInfo holds it whole). The bar's thumb moves only
// when the program sets the new position.

constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr WORD SB_LINEUP = 0;         // SB_LINELEFT
constexpr WORD SB_LINEDOWN = 1;       // SB_LINERIGHT
constexpr WORD SB_PAGEUP = 2;         // SB_PAGELEFT
constexpr WORD SB_PAGEDOWN = 3;       // SB_PAGERIGHT
constexpr WORD SB_THUMBPOSITION = 4;  // the thumb was let go at nTrackPos
constexpr WORD SB_THUMBTRACK = 5;     // the thumb is being dragged, now at nTrackPos
constexpr WORD SB_TOP = 6;
constexpr WORD SB_BOTTOM = 7;
constexpr WORD SB_ENDSCROLL = 8;
constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_TRACKPOS = 0x0010;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
struct SCROLLINFO {
  UINT cbSize;  // sizeof(SCROLLINFO), set by the caller
  UINT fMask;   // SIF_* : the fields to set or read
  int nMin, nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
};
// Sets the fields of fMask (nTrackPos is read-only); the position is held within
// nMin to nMax - nPage + 1. Returns the position. `redraw` is ignored: the bar is
// always drawn anew.
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info);

// ---- Metrics and time --------------------------------------------------------

constexpr int SM_CXVSCROLL = 2;  // the width of a vertical scroll bar
constexpr int SM_CYHSCROLL = 3;  // the height of a horizontal one
int GetSystemMetrics(int index);
DWORD GetTickCount();  // milliseconds on the backend's clock (the headless one's is virtual)

// ---- Menus -------------------------------------------------------------------

constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;

HMENU GetMenu(HWND window);
// Sets an item's state (MF_ENABLED, or MF_GRAYED | MF_DISABLED); returns the previous
// state, or -1 when the menu has no such item. A greyed item cannot be chosen.
BOOL EnableMenuItem(HMENU menu, UINT id, UINT flags);
// An item's state: MF_ENABLED, or MF_GRAYED | MF_DISABLED; -1 when the menu has no such item.
UINT GetMenuState(HMENU menu, UINT id, UINT flags);
BOOL DrawMenuBar(HWND window);  // shows the menu bar's current item states

// ---- Timers ------------------------------------------------------------------

// Starts, or restarts, the window's timer `id`: WM_TIMER comes every `period`
// milliseconds, the first one a period after this call; 0 means the shortest period
// the backend has. The procedure must be null. Returns `id`, or 0 when refused.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);

// ---- Message boxes -----------------------------------------------------------

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONWARNING = 0x0030;
constexpr UINT MB_ICONMASK = 0x00F0;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_TYPEMASK = 0x000F;    // the buttons
constexpr UINT MB_DEFBUTTON2 = 0x0100;  // the second button is the default one (Return chooses it)
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Modal; returns the button chosen: IDOK for MB_OK (also when the box is closed), IDYES or
// IDNO for MB_YESNO (closing the box answers IDNO).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT type);

// ---- Cursors, icons, brushes -------------------------------------------------

inline constexpr LPCSTR IDC_ARROW = "IDC_ARROW";  // system cursors, loaded with instance null
inline constexpr LPCSTR IDC_WAIT = "IDC_WAIT";
constexpr int WHITE_BRUSH = 0;

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);  // returns the cursor it replaces; null hides the cursor
HICON LoadIconA(HINSTANCE instance, LPCSTR name);  // from the program's resources
HGDIOBJ GetStockObject(int object);                // WHITE_BRUSH

// ---- Painting ----------------------------------------------------------------

constexpr DWORD SRCCOPY = 0x00CC0020;

// Adds `rect` (client coordinates; null = the whole client area) to the update
// rectangle; `erase` asks for the background to be erased before the next paint.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Inside WM_PAINT: sends WM_ERASEBKGND if an erase is due, clears the update
// rectangle and returns a device context for the client area.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// ---- Palettes ----------------------------------------------------------------

struct PALETTEENTRY { BYTE peRed, peGreen, peBlue, peFlags; };
struct LOGPALETTE {
  WORD palVersion;          // 0x300
  WORD palNumEntries;       // 1 to 256
  PALETTEENTRY palPalEntry[256];
};

HPALETTE CreatePalette(const LOGPALETTE* palette);  // copies the entries; null when palNumEntries is out of range or memory ran out
// Selects a palette into a device context and returns the one it replaces.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);       // number of entries of the selected palette that were realised
BOOL DeleteObject(HGDIOBJ object); // deletes a palette; stock objects stay

// ---- Window geometry ---------------------------------------------------------
// A window is never smaller than its minimum tracking size, whoever sizes it
// (CreateWindowExA, SetWindowPos, the user): at least 136 pixels wide, as Windows
// keeps a caption with its icon, the start of its title and its buttons, and never
// narrower than its frame and the widest item of its menu bar, so that every item
// stays whole on its row; at least as high as its frame and its menu bar at that
// width (the most rows the bar takes). A sizing that asks for less gets that much.

inline constexpr HWND HWND_TOP = nullptr;
constexpr UINT SWP_NOMOVE = 0x0002;

BOOL GetWindowRect(HWND window, RECT* rect);  // screen coordinates
BOOL GetClientRect(HWND window, RECT* rect);  // (0, 0, client width, client height)
// Turns a wanted client rectangle into the window rectangle around it, for a window
// of `style` with (or without) a menu bar of one row: a menu bar that wraps onto
// more rows at that width makes the client area lower than asked.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
// Sizes and (without SWP_NOMOVE) moves the window; FALSE when the window is not
// live or its pixels cannot be had at that size (no memory), and the window then
// keeps its size.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);

// ---- Monitors ----------------------------------------------------------------

constexpr DWORD MONITOR_DEFAULTTONEAREST = 0x00000002;
struct MONITORINFO {
  DWORD cbSize;     // sizeof(MONITORINFO), set by the caller
  RECT rcMonitor;   // the monitor, screen coordinates
  RECT rcWork;      // its work area: the monitor less the desktop's panels and task bars
  DWORD dwFlags;    // MONITORINFOF_PRIMARY for the primary monitor
};
constexpr DWORD MONITORINFOF_PRIMARY = 0x00000001;
// The monitor that holds most of the window (MONITOR_DEFAULTTONEAREST: the nearest
// when none does); null for a window that is not live.
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);

// ---- Toolkit-facing pieces ---------------------------------------------------

// The pixels behind a device context: 0x00RRGGBB words, row-major, origin at the
// top-left of the client area; stride in pixels. Drawing outside width x height is the caller's fault.
struct PlatformSurface { uint32_t* pixels; int width; int height; int stride; };
BOOL PlatformGetSurface(HDC dc, PlatformSurface* surface);

// The record of a file dialog.
struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;       // description/pattern pairs, each ended by a zero, the list by two zeros
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;          // in: initial path; out: the chosen path
  DWORD nMaxFile;           // size of lpstrFile in bytes
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
};

// Modal file dialogs; while one is open, WM_TIMER and WM_PAINT still reach the window procedure.
// Both return TRUE with the chosen path written into ofn->lpstrFile (at most ofn->nMaxFile bytes with
// its terminator), FALSE when cancelled or when the chosen path is longer: CommDlgExtendedError then
// tells which, and a path too long is left in the buffer cut to fit. The dialog opens with the path in
// ofn->lpstrFile (its file name in the name field of a save dialog, which then opens in its folder).
// The title is ofn->lpstrTitle; the open dialog's filters are ofn->lpstrFilter (description/pattern
// pairs ended by two zeros).
BOOL PlatformOpenFileDialog(HWND owner, OPENFILENAMEA* ofn);
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
DWORD CommDlgExtendedError();  // of the file dialog that returned last: FNERR_BUFFERTOOSMALL, or 0
// A format of the save dialog; choosing another one gives a typed name ending in one format's
// extension that of the new one, and the depth `imageBits` of the choices where the format writes
// it, else the least one above it (else its deepest). The dialog's list of file types offers each
// format's patterns, in the order of the formats, and keeps it and the format chosen in step.
struct PlatformSaveFormat {
  int32_t code; const char* name; const int32_t* bitsPerPixel; int bitsCount; BOOL hasQuality;
  const char* extension;  // what the format's files end in, e.g. ".pcx"
  const char* patterns;   // the names it lists, e.g. "*.jpg;*.jpeg"
};
struct PlatformSaveMode { int32_t code; const char* name; BOOL namesPage; };  // namesPage: the mode acts on page `count`
struct PlatformSaveChoices {
  const PlatformSaveFormat* formats; int formatCount;          // offered, in this order
  int32_t format, bitsPerPixel, quality, mode, count;          // in: initial values; out: the user's choice (mode: a code of `modes`)
  int32_t dither;                                              // in/out: the "Dither" switch, 0 or 1
  const PlatformSaveMode* modes; int modeCount;                // the page modes offered, in this order
  int32_t bestQuality, worstQuality;                           // the quality scale of formats with hasQuality
  int32_t mostPages;                                           // the highest page `count` may name
  int32_t imageBits;                                           // the depth of the image to be saved
};
BOOL PlatformSaveFileDialog(HWND owner, OPENFILENAMEA* ofn, PlatformSaveChoices* choices);
