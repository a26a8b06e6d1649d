// Test-facing controls of the headless backend. The backend has no screen and no
// real clock: a test (or movie-replay) plays the user, through an input source
// that GetMessageA asks whenever nothing else is pending, and reads back what a
// user would see: menu states, rectangles, the cursor, the timers, the pixels, and
// every message box and file dialog shown.
//
// Deterministic metrics: every window has a caption of HEADLESS_CAPTION_HEIGHT and
// a sizing border of HEADLESS_BORDER on each side; a menu bar lays its items out
// left to right, each HEADLESS_MENU_GLYPH_WIDTH per shown character plus
// HEADLESS_MENU_ITEM_PADDING wide, and starts a new row of HEADLESS_MENU_ROW_HEIGHT
// when the next item does not fit in the client width; a scroll bar shown takes
// HEADLESS_SCROLL_BAR pixels.
//
// Virtual time: the clock moves only while the user waits (HeadlessWait) or a
// modal call is held open (HeadlessHoldModals). Timers of period 0 and 1 tick every
// millisecond; the first tick comes one period after SetTimer.
//
// One monitor, HEADLESS_SCREEN_WIDTH x HEADLESS_SCREEN_HEIGHT at first, its work
// area the whole screen; HeadlessSetScreen changes both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

constexpr int HEADLESS_CAPTION_HEIGHT = 20;
constexpr int HEADLESS_BORDER = 4;
constexpr int HEADLESS_MENU_ROW_HEIGHT = 20;
constexpr int HEADLESS_MENU_GLYPH_WIDTH = 6;
constexpr int HEADLESS_MENU_ITEM_PADDING = 8;
constexpr int HEADLESS_SCROLL_BAR = 16;  // the width of a vertical scroll bar, the height of a horizontal one
constexpr int HEADLESS_SCREEN_WIDTH = 1920;
constexpr int HEADLESS_SCREEN_HEIGHT = 1080;

// Forgets every class, window, timer, palette, answer and record and sets the
// clock to 0, as at process start; PlatformStartup must be called again.
void HeadlessReset();

// ---- Playing the user --------------------------------------------------------

// Asked by GetMessageA when no message, paint, timer tick or wait is pending; it
// performs the user's next action with the calls below and returns true, or false
// when the user has nothing more to do: GetMessageA then returns FALSE (exit code 0).
typedef bool (*HeadlessInputSource)(void* context);
void HeadlessSetInputSource(HeadlessInputSource source, void* context);

// The user waits: the message loop lets virtual time run `ms` further, delivering
// the timer ticks that fall due on the way.
void HeadlessWait(uint32_t ms);
uint64_t HeadlessNow();

// The user chooses a menu bar item: posts WM_COMMAND and returns true, or returns
// false when the window has no such item or it is greyed.
bool HeadlessChooseMenuItem(HWND window, UINT id);
// The user presses a key (a VK_* code, or a letter's or digit's upper-case ASCII
// code) with `modifiers` (FSHIFT, FCONTROL) held: posts WM_KEYDOWN to the window.
void HeadlessPressKey(HWND window, WORD virtualKey, BYTE modifiers);
// The user moves the mouse pointer to (x, y) of the window's client area (outside
// it too), presses or lets go of the left button where the pointer is, or turns
// the wheel `notches` notches (away from the user: positive) with `modifiers`
// (FSHIFT, FCONTROL) held. Each posts what the window gets of it (see the Mouse
// section of platform.h): nothing while the pointer is outside the client area,
// unless the window holds the capture. The pointer starts at (0, 0).
void HeadlessMovePointer(HWND window, int x, int y);
void HeadlessPressButton(HWND window, bool down);
void HeadlessTurnWheel(HWND window, int notches, BYTE modifiers);
// The user works scroll bar `bar` (SB_HORZ, SB_VERT): `code` SB_LINEUP ... SB_BOTTOM,
// or SB_THUMBTRACK with the thumb dragged to `position`; posts WM_HSCROLL or
// WM_VSCROLL, as the bar is shown, and false when it is not.
bool HeadlessUseScrollBar(HWND window, int bar, WORD code, int position);
void HeadlessMoveWindow(HWND window, int x, int y);  // the window's top-left corner, screen coordinates
void HeadlessSizeWindow(HWND window, int width, int height);  // drags the window's border, frame included
void HeadlessCloseWindow(HWND window);              // posts WM_CLOSE, as the close box does

// ---- Scripted answers of modal calls -----------------------------------------

// Queued answers of the next open and save dialogs, one queue each. A dialog shown
// with its queue empty is cancelled.
void HeadlessAnswerOpenDialog(const std::string& path);
void HeadlessCancelOpenDialog();
struct HeadlessSaveAnswer {
  std::string path;
  int32_t format, bitsPerPixel, quality;
  int32_t mode = 0, count = 1;   // the dither switch stays as the dialog opened it
};
void HeadlessAnswerSaveDialog(const HeadlessSaveAnswer& answer);
void HeadlessCancelSaveDialog();

// Queued answers of the next message boxes with a choice (MB_YESNO): IDYES or IDNO.
// A box shown with the queue empty is answered with its default button (the first,
// the second with MB_DEFBUTTON2); a box of one button is answered OK.
void HeadlessAnswerMessageBox(int button);

// Message boxes are answered, and dialogs answered, after `ms` of virtual time
// during which the modal loop dispatches timer ticks and paints; 0 (the default)
// answers at once, without a loop.
void HeadlessHoldModals(uint32_t ms);

// Makes SetTimer refuse (return 0) from now on, as when the system has no timers left.
void HeadlessRefuseTimers(bool refuse);

// The screen becomes width x height pixels, with `workArea` (screen coordinates)
// as the part windows are fitted into; null: the whole screen.
void HeadlessSetScreen(int width, int height, const RECT* workArea);

// From now on (until called with false) the backend's own allocations fail, as
// when memory has run out: a window cannot get the pixels of a new size (the
// sizing fails and the window keeps its size) and CreatePalette gives null.
void HeadlessRunOutOfMemory(bool out);

// ---- Records -----------------------------------------------------------------

enum HeadlessModalKind { HEADLESS_MESSAGE_BOX, HEADLESS_OPEN_DIALOG, HEADLESS_SAVE_DIALOG };
struct HeadlessModal {
  HeadlessModalKind kind;
  std::string text;                  // message boxes: the text
  std::string title;
  UINT type;                         // message boxes: MB_* flags
  std::vector<std::string> filters;  // open dialogs: descriptions and patterns, in order
  std::string folder;                // file dialogs: the initial folder asked for, empty for none
  int depth;                         // 1 for a modal call from the main loop, 2 for one inside it, ...
  std::string file;                  // file dialogs: the path they open with (the record's file buffer)
  int32_t format = 0, bitsPerPixel = 0, quality = 0;  // save dialogs: the choices they open with
  int answer = 0;                    // message boxes: the button that answered
};
const std::vector<HeadlessModal>& HeadlessModals();
// Called as each modal call opens, before it is answered.
typedef void (*HeadlessModalObserver)(const HeadlessModal& modal, void* context);
void HeadlessSetModalObserver(HeadlessModalObserver observer, void* context);

struct HeadlessPaint {
  HWND window;
  RECT rect;    // the update rectangle BeginPaint handed out
  bool erased;  // the background was erased first
};
const std::vector<HeadlessPaint>& HeadlessPaints();

// ---- What the user sees ------------------------------------------------------

HWND HeadlessTopWindow();  // the window created last; it stays readable after DestroyWindow
bool HeadlessWindowExists(HWND window);
const char* HeadlessWindowTitle(HWND window);
const char* HeadlessWindowIcon(HWND window);  // the class icon's resource name, or null
// An item's state as the menu bar shows it: MF_ENABLED, or MF_GRAYED | MF_DISABLED,
// as of the last DrawMenuBar (or ShowWindow or resize); -1 when there is no such item.
int HeadlessShownMenuItemState(HWND window, UINT id);
int HeadlessMenuRows(HWND window);  // rows of the menu bar at the window's width
bool HeadlessScrollBarShown(HWND window, int bar);  // SB_HORZ, SB_VERT
// The period timer `id` of the window runs with, or -1 when it is not running.
int64_t HeadlessTimerPeriod(HWND window, UINT_PTR id);
const char* HeadlessCursorName();   // IDC_ARROW, IDC_WAIT, or null when hidden
// The client area's pixels, as PlatformGetSurface gives them to a painter.
bool HeadlessWindowSurface(HWND window, PlatformSurface* surface);
int HeadlessLivePalettes();         // palettes created and not yet deleted
