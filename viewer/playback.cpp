// The menu commands and the timer step: playing, stepping, pausing, the timer's
// period and the direction, and the menu-state rows that show what can be done next.
#include "viewer/viewer.h"

bool HoldsImage() { return (Bitmap.Flags & TK_BITMAP_HOLDS_IMAGE) != 0; }

bool Offered(UINT id) { return GetMenuState(MainMenu, id, MF_BYCOMMAND) == MF_ENABLED; }

void SetMenuRow(HMENU menu, const char* row) {
  constexpr UINT GREYED = MF_BYCOMMAND | MF_GRAYED | MF_DISABLED;
  for (int i = 0; i < 11; ++i) {
    UINT id = IDM_OPEN + 100 * i;
    switch (row[i]) {
      case 'E': EnableMenuItem(menu, id, HoldsImage() ? MF_BYCOMMAND | MF_ENABLED : GREYED); break;
      case 'A': EnableMenuItem(menu, id, MF_BYCOMMAND | MF_ENABLED); break;
      case 'G': EnableMenuItem(menu, id, GREYED); break;
      default: break;
    }
  }
}

int32_t WrapPage(int32_t page) {
  if (page > PageCount) return 1;
  if (page < 1) return PageCount;
  return page;
}

int32_t LoadPage(const char* path, int32_t page) {
  BitmapRecord loaded{};
  LoadOptionsRecord options = LoadOptions;
  options.PageNumber = page;
  int32_t result = LoadImagePage(path, &loaded, TK_BITS_AS_STORED, TK_ORDER_RGB, TK_LOAD_ALLOCATE | TK_LOAD_STORE,
                                 nullptr, nullptr, &options);
  if (result != TK_SUCCESS) {
    ReleaseImage(&loaded);
    return result;
  }
  ReleaseImage(&Bitmap);
  ReleaseScaledPage();
  Bitmap = loaded;
  return TK_SUCCESS;
}

// Whether the movie can still be played: its file is still one the toolkit reads.
static bool MovieUsable() {
  int32_t format = 0, pages = 0;
  return HoldsImage() && ProbeImageFile(MovieFile, &format, &pages) == TK_SUCCESS && pages >= 1;
}

void CloseMovie(HWND window) {
  KillTimer(window, PLAYBACK_TIMER);
  SplitNaming = SplitRunning = 0;
  ReleaseImage(&Bitmap);
  ReleaseScaledPage();
  SendMessageA(window, WM_QUERYNEWPALETTE, 0, 0);  // the palette goes with the image
  PageCount = 0;
  CurrentPage = 0;
  ShownPage = 0;
  ZoomStep = FIT;
  HideScrollBars(window);
  SetMenuRow(MainMenu, ROW_NO_MOVIE);
  DrawMenuBar(window);
  InvalidateRect(window, nullptr, TRUE);
  ShowTitle(window, true);
}

// Page `page` could not be loaded: the box says why and playback stops (paused,
// so that Continue goes on after the page); the movie stays with the page shown
// before, or, when its file can no longer be read, is closed.
static void PageFailed(HWND window, int32_t page, int32_t result) {
  const bool playing = Offered(IDM_PAUSE);
  CurrentPage = page;  // Step goes on past it
  ReportPageFailure(window, MovieFile, page, result);
  if (!MovieUsable()) return CloseMovie(window);
  if (playing) {
    SetMenuRow(MainMenu, ROW_PAUSE);
    DrawMenuBar(window);
  }
  ShowTitle(window, true);
}

int32_t ShowPage(HWND window, int32_t page, bool playing) {
  int32_t result = LoadPage(MovieFile, page);
  SetCursor(SavedCursor);
  if (result != TK_SUCCESS) {
    PageFailed(window, page, result);
    return result;
  }
  CurrentPage = page;
  // A page of another size gets the window fitted to it as an open does, and
  // what it leaves of the last page is erased.
  int32_t width, height;
  DisplayedSize(&width, &height);
  result = ShowLoadedPage(window, MovieFile, width != FittedWidth || height != FittedHeight);
  ShowTitle(window, !playing);
  return result;
}

static void StartTimerOrWarn(HWND window) {
  if (!SetTimer(window, PLAYBACK_TIMER, static_cast<UINT>(TimerPeriod), nullptr)) {
    MessageBoxA(window, "Too many clocks or timers!", "KARVO Movie Viewer", MB_ICONWARNING | MB_OK);
  }
}

static void RestartTimer(HWND window) {
  KillTimer(window, PLAYBACK_TIMER);
  SetTimer(window, PLAYBACK_TIMER, static_cast<UINT>(TimerPeriod), nullptr);  // a refusal is not reported
}


void OnCommand(HWND window, UINT id) {
  switch (id) {
    case IDM_PLAY_OR_PAUSE:
      for (UINT offered : {IDM_PAUSE, IDM_CONTINUE, IDM_START}) {
        if (Offered(offered)) return OnCommand(window, offered);
      }
      break;
    case IDM_NEXT_PAGE:
    case IDM_PREVIOUS_PAGE:
    case IDM_FIRST_PAGE:
    case IDM_LAST_PAGE:
      if (!Offered(IDM_STEP)) break;
      if (id == IDM_NEXT_PAGE) ShowPage(window, WrapPage(CurrentPage + 1), false);
      if (id == IDM_PREVIOUS_PAGE) ShowPage(window, WrapPage(CurrentPage - 1), false);
      if (id == IDM_FIRST_PAGE) ShowPage(window, 1, false);
      if (id == IDM_LAST_PAGE) ShowPage(window, PageCount, false);
      break;
    case IDM_OPEN:
      OpenMovie(window);
      break;
    case IDM_SAVE:
      SaveFrame(window, &Bitmap);
      break;
    case IDM_SPLIT:
      SplitToFiles(window);
      break;
    case IDM_START:
      // The first tick shows page 1 going forwards, the last page going backwards.
      CurrentPage = 0;
      StartTimerOrWarn(window);
      SetMenuRow(MainMenu, ROW_START);
      DrawMenuBar(window);
      break;
    case IDM_STEP:
      ShowPage(window, WrapPage(CurrentPage + Direction), false);
      break;
    case IDM_PAUSE:
      KillTimer(window, PLAYBACK_TIMER);
      SetMenuRow(MainMenu, ROW_PAUSE);
      DrawMenuBar(window);
      ShowTitle(window, true);  // the page on screen, at once
      break;
    case IDM_CONTINUE:
      RestartTimer(window);
      SetMenuRow(MainMenu, ROW_CONTINUE);
      DrawMenuBar(window);
      break;
    case IDM_FASTER:
      TimerPeriod /= 2;
      if (TimerPeriod == 0) {
        TimerPeriod = FASTEST_PERIOD;
        SetMenuRow(MainMenu, ROW_FASTEST);
      } else {
        SetMenuRow(MainMenu, ROW_FASTER);
      }
      DrawMenuBar(window);
      RestartTimer(window);
      break;
    case IDM_SLOWER:
      TimerPeriod *= 2;
      if (TimerPeriod > SLOWEST_PERIOD) {
        TimerPeriod = SLOWEST_PERIOD;
        SetMenuRow(MainMenu, ROW_SLOWEST);
      } else {
        SetMenuRow(MainMenu, ROW_SLOWER);
      }
      DrawMenuBar(window);
      RestartTimer(window);
      break;
    case IDM_FORWARD:
      Direction = +1;
      SetMenuRow(MainMenu, ROW_FORWARD);
      DrawMenuBar(window);
      break;
    case IDM_REVERSE:
      Direction = -1;
      SetMenuRow(MainMenu, ROW_REVERSE);
      DrawMenuBar(window);
      break;
    case IDM_EXIT:
      DestroyWindow(window);
      break;
    default:
      OnViewCommand(window, id);
      break;
  }
}

void OnTimer(HWND window) {
  MainMenu = GetMenu(window);
  int32_t page = CurrentPage + Direction;
  if (SplitRunning) {
    // While a split save's error box is open its ticks are held, so that failing
    // writes cannot stack one box on another.
    if (!SplitErrorShowing) SplitTick(window, page);
    return;
  }
  // The page shown already (a movie of one page) is not loaded again.
  page = WrapPage(page);
  if (page == CurrentPage && HoldsImage()) return;
  ShowPage(window, page, true);  // a page that fails to load stops playback
}
