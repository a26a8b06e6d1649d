// The movie viewer: one main window whose menu bar plays the pages of a multi-page
// image file as an animation. Everything is a message handled by MovieWndProc on
// the one thread; the state below is process-wide, one set for the one window.
//
// Who owns what:
//   window.cpp    WinMain, the window class and window, MovieWndProc's dispatch,
//                 OnCreate and OnDestroy
//   playback.cpp  the menu commands (OnCommand), the timer step (OnTimer), the
//                 menu-state rows, showing a page
//   open.cpp      StartupLoad and OpenMovie: the first page of a movie
//   save.cpp      SaveFrame, the split command and SplitTick
//   display.cpp   OnPaint, OnQueryNewPalette, OnPaletteChanged, FitWindowToImage and
//                 the scaled copy of a page shown smaller than it is
//   view.cpp      zoom, scrolling, the scroll bars and the mouse
//   title.cpp     the window's title
//   scale.cpp     scaling a page down by area averaging
//   resources.cpp the menu MENU_MAIN, its keys MOVIE_KEYS and the icon Movie
//   state.cpp     the state variables with their initial values
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "toolkit/toolkit.h"

// ---- Menu commands of MENU_MAIN, in menu-bar order -----------------------------

constexpr UINT IDM_OPEN = 100;
constexpr UINT IDM_SAVE = 200;
constexpr UINT IDM_SPLIT = 300;
constexpr UINT IDM_START = 400;
constexpr UINT IDM_STEP = 500;
constexpr UINT IDM_PAUSE = 600;
constexpr UINT IDM_CONTINUE = 700;
constexpr UINT IDM_FASTER = 800;
constexpr UINT IDM_SLOWER = 900;
constexpr UINT IDM_FORWARD = 1000;
constexpr UINT IDM_REVERSE = 1100;
constexpr UINT IDM_EXIT = 1200;
// Commands of the keys alone (no menu item): each is offered while the item named
// with it is. Space plays or pauses (Pause, else Continue, else Start); the other
// four show a page without changing Direction (while Step is offered).
constexpr UINT IDM_PLAY_OR_PAUSE = 1300;
constexpr UINT IDM_NEXT_PAGE = 1400;
constexpr UINT IDM_PREVIOUS_PAGE = 1500;
constexpr UINT IDM_FIRST_PAGE = 1600;
constexpr UINT IDM_LAST_PAGE = 1700;
// The view's keys, offered while an image is held: the fit, 1:1, a zoom step in
// or out (around the middle of what is shown of the page), a line up or down.
constexpr UINT IDM_ZOOM_FIT = 1800;
constexpr UINT IDM_ZOOM_ACTUAL = 1900;
constexpr UINT IDM_ZOOM_IN = 2000;
constexpr UINT IDM_ZOOM_OUT = 2100;
constexpr UINT IDM_SCROLL_UP = 2200;
constexpr UINT IDM_SCROLL_DOWN = 2300;

constexpr UINT_PTR PLAYBACK_TIMER = 1;    // playback and splitting
constexpr UINT_PTR TITLE_TIMER = 2;       // a title held back while playing fast
constexpr int32_t FASTEST_PERIOD = 1;     // ms; Faster stops here
constexpr int32_t SLOWEST_PERIOD = 64000; // ms; Slower stops here

extern const PlatformResources MovieResources;

// ---- Viewer state ----------------------------------------------------------------

extern LoadOptionsRecord LoadOptions;  // options of every load; refilled with defaults at every open
extern int32_t& CurrentPage;           // 1-based page shown and loaded: the page field of LoadOptions
extern int32_t PageCount;              // pages of MovieFile, read at every open
extern int32_t TimerPeriod;            // ms between ticks of PLAYBACK_TIMER; 1000 at start, 0 while splitting
extern int32_t Direction;              // +1 forwards, -1 backwards: the step of Step and of every tick
extern int32_t SplitNaming;            // saves build numbered names; the save dialog asks for a base name
extern int32_t SplitRunning;           // a split is in progress: every tick saves the page it loads, without a
                                       // dialog, page k as file number k
extern int32_t SavedPeriod;            // TimerPeriod when the split began
extern int32_t SplitErrorShowing;      // a split save's error box is open: ticks are held meanwhile
extern std::string CommandFile;        // first argument of the command line, leading white space skipped
extern char MovieFile[MAX_PATH];       // path of the movie whose pages are loaded
extern BitmapRecord Bitmap;            // the image of the shown page
extern FileInfoRecord FileInfo;        // of the movie last opened
extern SaveOptionsRecord SaveOptions;  // options of every save
extern HPALETTE Palette;               // made for Bitmap; null when none
extern int32_t FittedWidth, FittedHeight;  // displayed size of the page the window was last fitted to
extern int32_t ShownWidth, ShownHeight;    // the size the page is drawn at: the fit, or the zoom's
extern int32_t ZoomStep;               // the zoom chosen: an index into ZoomSteps, or FIT
extern int32_t ScrollX, ScrollY;       // pixels of the shown page left of and above the client area
extern int32_t ShownPage;              // the number of the page on screen; 0 with no movie
extern bool WindowSizedByUser;         // the window keeps its size for pages of other sizes
extern HMENU MainMenu;                 // the main window's menu
extern HCURSOR SavedCursor;            // the cursor the wait cursor of the last open replaced
extern char MessageText[2 * MAX_PATH]; // an error message with a number and a path

// What a split remembers of the save dialog that began it.
struct SaveSettings {
  int32_t Format, BitsPerPixel, Quality, SaveFlags;
};
extern SaveSettings LastSaveSettings;  // of the last save that showed the dialog
extern char BaseName[MAX_PATH];        // that save's path up to the first dot of its file name
extern int32_t BaseLength;             // characters in BaseName
extern char Extension[5];              // at most 4 characters from that dot on; empty without a dot
extern char SplitFileName[MAX_PATH];   // the numbered name being written

// The save dialog's records, zeroed at start-up and otherwise kept from one dialog to the next.
extern OPENFILENAMEA SaveFileName;
extern SaveDialogRecord SaveDialog;

// ---- Main window (window.cpp) ----------------------------------------------------

// The program's start: `arguments` is the first command-line argument, already
// split off and unquoted by the shell (empty when there is none).
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR arguments, int showCommand);
ATOM RegisterMovieClass(HINSTANCE instance);
int CreateMovieWindow(HINSTANCE instance, int showCommand);  // 1, or 0 when creation fails
LRESULT MovieWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void OnCreate(HWND window);
void OnDestroy(HWND window);

// ---- Playback and menu state (playback.cpp) --------------------------------------

void OnCommand(HWND window, UINT id);
void OnTimer(HWND window);
bool HoldsImage();
bool Offered(UINT id);  // the item is offered in MainMenu
// One menu-state row: a letter for each of the items 100 to 1100: E enable if an
// image is held (else grey), A enable, G grey, "." leave as it is. The menu bar is
// not redrawn.
void SetMenuRow(HMENU menu, const char* row);
// Loads page `page` of `path`: on success it replaces the page in Bitmap (and
// its scaled copy), on failure Bitmap keeps the page it held. The toolkit's result.
int32_t LoadPage(const char* path, int32_t page);
// Shows page `page` of MovieFile (ShowLoadedPage), fitting the window again when
// the page has another size than the one it was fitted to; the title follows,
// held back while `playing` fast. A page that cannot be loaded shows its box and
// stops playback, the page shown before staying, or, when the movie's file can
// no longer be read, closes the movie. The toolkit's result, or that of showing.
int32_t ShowPage(HWND window, int32_t page, bool playing);
// Leaves no movie: no image, no page, the window cleared, Open and Exit offered.
void CloseMovie(HWND window);
// The next page from `page` = CurrentPage + Direction: playback wraps round at both ends.
int32_t WrapPage(int32_t page);

// The menu-state rows. Open is offered outright when playback stops, so that a
// page that failed to load (and left no image) never leaves Exit as the only way on.
inline constexpr const char* ROW_CREATED = ".EEEEEEEEEE";
inline constexpr const char* ROW_STARTUP_SEVERAL_PAGES = ".EEEEGGGGGE";
inline constexpr const char* ROW_STARTUP_ONE_PAGE = ".EGGGGGGGGG";
inline constexpr const char* ROW_OPENED = ".EEEEGGGGGE";
inline constexpr const char* ROW_START = "GGGGGEGEE..";
inline constexpr const char* ROW_PAUSE = "AEGEEGEGG..";
inline constexpr const char* ROW_CONTINUE = "GGGGGEGEE..";
inline constexpr const char* ROW_FASTER = ".......EE..";
inline constexpr const char* ROW_FASTEST = ".......GE..";
inline constexpr const char* ROW_SLOWER = ".......EE..";
inline constexpr const char* ROW_SLOWEST = ".......EG..";
inline constexpr const char* ROW_FORWARD = ".........GE";
inline constexpr const char* ROW_REVERSE = ".........EG";
inline constexpr const char* ROW_SPLIT_STARTED = "GGGGGEGEE..";
inline constexpr const char* ROW_SPLIT_ENDED = "AEEEEGGGGGE";
inline constexpr const char* ROW_NO_MOVIE = "AGGGGGGGGGG";

// ---- Opening (open.cpp) ----------------------------------------------------------

void StartupLoad(HWND window);
int OpenMovie(HWND window);  // always 2

// ---- Saving and splitting (save.cpp) ---------------------------------------------

int SaveFrame(HWND window, BitmapRecord* bitmap);  // 1 written, 2 cancelled or failed (reported)
// The split command: after the dialog names the files, the timer runs at its
// shortest and each tick writes the next page in the direction of play, pages 1
// to PageCount (or back down to 1), each once; a page that fails shows one box
// and ends the split, as a cancel does.
void SplitToFiles(HWND window);
void SplitTick(HWND window, int32_t page);         // a tick while SplitRunning is set

// ---- Display and palette (display.cpp) -------------------------------------------

void OnPaint(HWND window);
UINT OnQueryNewPalette(HWND window);  // entries realised
void OnPaletteChanged(HWND window, HWND changer);
// Fits the window to the shown page at the fit (no scroll bars): its client area
// 3 pixels wider than the page and as high, or, when that window would not fit
// the work area of its monitor, as large as the work area allows with the page
// scaled down to fit, keeping its proportions (ShownWidth x ShownHeight); a
// window then reaching out of the work area moves into it. TK_SUCCESS, or
// TK_ERR_NO_MEMORY when the window could not be sized or the scaled copy not be made.
int32_t FitWindowToImage(HWND window);
// WM_SIZE, the window's new client area: the page is shown as large as the area
// (less the strip) holds, up to 1:1, as when the window manager keeps a fitted
// window smaller or the user sizes it.
void OnSize(HWND window, int32_t clientWidth, int32_t clientHeight);
// The fit in the client area as it is: the page as large as it holds beside the
// strip, up to 1:1.
void FitShownToClient(HWND window);
// Makes the scaled copy of a new page shown at the size of the last fit (none
// when the page is not larger); TK_SUCCESS or TK_ERR_NO_MEMORY.
int32_t ScaleShownPage();
void ReleaseScaledPage();
// The size the shown page takes on screen: some orientations stand it on its side.
void DisplayedSize(int32_t* width, int32_t* height);
// Shows the page just loaded from `path`: the window fitted to it (when `fit`) or
// its scaled copy at the size of the last fit, its palette, the client area
// invalidated (erased when fitted). For want of memory the page is still drawn as
// far as it can be and ReportPageFailure tells it; TK_SUCCESS or TK_ERR_NO_MEMORY.
int32_t ShowLoadedPage(HWND window, const char* path, bool fit);
// The box of page `page` of `path` that cannot be loaded or shown, with the
// toolkit's reason: "ERROR -9 showing page N of the file PATH. \n out of memory".
// Playback stops first, so that no tick opens another.
void ReportPageFailure(HWND window, const char* path, int32_t page, int32_t result);

// ---- The view: zoom and scrolling (view.cpp) -------------------------------------

// The zoom steps, as fractions of 1:1, smallest first.
struct ZoomFraction {
  int32_t numerator, denominator;
};
extern const ZoomFraction ZoomSteps[13];
constexpr int32_t FIT = -1;
constexpr int32_t ACTUAL_SIZE_STEP = 6;  // 1:1
// The zoom in percent of 1:1, rounded (2/3 is 67); 0 for the fit.
int32_t ZoomPercent();
// The size of the shown page at the zoom chosen (the fit's size in the fit).
void ZoomShownSize();
// The zoom keys (IDM_ZOOM_*) and the line keys (IDM_SCROLL_*).
void OnViewCommand(HWND window, UINT id);
// Zooms to `step` (FIT, or an index into ZoomSteps) keeping the page's pixel at
// client point `anchor` where it is.
void ZoomTo(HWND window, int32_t step, POINT anchor);
// Scroll bars for the shown page in the client area (each shown only while the
// page is larger that way); the scroll position held within the page.
void UpdateScrollBars(HWND window);
void HideScrollBars(HWND window);  // and scrolls to the page's top-left
bool ScrollBarsSettingSize();      // true while the bars' showing or hiding sizes the client area
// Scrolls to (x, y) of the shown page, held within it; the client area is drawn anew.
void ScrollTo(HWND window, int32_t x, int32_t y);
void OnScrollBar(HWND window, int bar, WORD code);  // WM_HSCROLL (SB_HORZ), WM_VSCROLL (SB_VERT)
void OnMouseWheel(HWND window, WPARAM wParam, LPARAM lParam);
void OnLeftButton(HWND window, bool down, LPARAM lParam);  // WM_LBUTTONDOWN, WM_LBUTTONUP
void OnMouseMove(HWND window, WPARAM wParam, LPARAM lParam);

// ---- The title (title.cpp) -------------------------------------------------------

// Shows where the user is in the caption: "NAME - page P of N - HALVEX Movie
// Viewer 3.20", without the page for a movie of one page, with " - Z%" after it
// while the view is zoomed; "HALVEX Movie Viewer 3.20" with no movie. Unless
// `now`, a change within 100 ms of the last one waits for the rest of them
// (playing fast), so that the title changes at most ten times a second.
void ShowTitle(HWND window, bool now);
void OnTitleTimer(HWND window);  // the title held back is due

// ---- Scaling (scale.cpp) ---------------------------------------------------------

// Scales `page` (indexed or 24 bits, stored orientation) down to width x height
// (each at most the page's) by area averaging, into a new 24-bit image in `scaled`
// with the page's orientation, its pixels held by `pixels` (whose room is used
// again when it is the size wanted). TK_SUCCESS, TK_ERR_ARGUMENT for a size
// larger than the page, TK_ERR_NO_MEMORY.
int32_t ScaleImageDown(const BitmapRecord& page, int32_t width, int32_t height, BitmapRecord* scaled,
                       std::vector<uint8_t>* pixels);
