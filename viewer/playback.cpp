// The menu commands and the timer step: playing, stepping, pausing, the timer's
// period and the direction, and the menu-state rows that show what can be done next.
#include "viewer/viewer.h"

bool HoldsImage() { return (Bitmap.Flags & TK_BITMAP_HOLDS_IMAGE) != 0; }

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

int32_t ShowPage(HWND window, int32_t page) {
  CurrentPage = page;
  ReleaseImage(&Bitmap);
  ReleaseScaledPage();
  int32_t result = LoadImagePage(MovieFile, &Bitmap, TK_BITS_AS_STORED, TK_ORDER_RGB, TK_LOAD_ALLOCATE | TK_LOAD_STORE,
                                 nullptr, nullptr, &LoadOptions);
  SetCursor(SavedCursor);
  if (result == TK_ERR_NO_MEMORY) ReportPageFailure(window, MovieFile, result);
  if (result != TK_SUCCESS) return result;
  // A page of another size gets the window fitted to it as an open does, and
  // what it leaves of the last page is erased.
  int32_t width, height;
  DisplayedSize(&width, &height);
  return ShowLoadedPage(window, MovieFile, width != FittedWidth || height != FittedHeight);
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

static bool Offered(UINT id) { return GetMenuState(MainMenu, id, MF_BYCOMMAND) == MF_ENABLED; }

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
      if (id == IDM_NEXT_PAGE) ShowPage(window, WrapPage(CurrentPage + 1));
      if (id == IDM_PREVIOUS_PAGE) ShowPage(window, WrapPage(CurrentPage - 1));
      if (id == IDM_FIRST_PAGE) ShowPage(window, 1);
      if (id == IDM_LAST_PAGE) ShowPage(window, PageCount);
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
      ShowPage(window, WrapPage(CurrentPage + Direction));  // a failed load is silent
      break;
    case IDM_PAUSE:
      KillTimer(window, PLAYBACK_TIMER);
      SetMenuRow(MainMenu, ROW_PAUSE);
      DrawMenuBar(window);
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
  // A page that fails to load stops playback without a message; Pause is the way back.
  if (ShowPage(window, page) != 1) KillTimer(window, PLAYBACK_TIMER);
}
