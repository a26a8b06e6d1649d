// The window's title: which movie, which page of how many, and the zoom. While
// pages change faster than ten a second the title keeps up with them at that
// pace, and shows the page on screen whenever playing stops.
#include <string>

#include "fileio/fileio.h"
#include "viewer/viewer.h"

constexpr const char* PROGRAM_TITLE = "HALVEX Movie Viewer 3.20";
constexpr DWORD TITLE_INTERVAL = 100;  // ms between two changes at the most

static std::string TitleShown = PROGRAM_TITLE;
static DWORD TitleShownAt = 0;
static bool TitleWaiting = false;  // TITLE_TIMER runs for a title held back

static std::string Title() {
  if (ShownPage < 1) return PROGRAM_TITLE;
  std::string title = fileio::PathFileName(MovieFile);
  if (PageCount > 1) title += " - page " + std::to_string(ShownPage) + " of " + std::to_string(PageCount);
  if (ZoomStep != FIT) title += " - " + std::to_string(ZoomPercent()) + "%";
  return title + " - " + PROGRAM_TITLE;
}

void ShowTitle(HWND window, bool now) {
  std::string title = Title();
  const DWORD time = GetTickCount();
  const DWORD since = time - TitleShownAt;
  if (!now && title != TitleShown && since < TITLE_INTERVAL) {
    if (!TitleWaiting) TitleWaiting = SetTimer(window, TITLE_TIMER, TITLE_INTERVAL - since, nullptr) != 0;
    if (TitleWaiting) return;
  }
  if (TitleWaiting) {
    KillTimer(window, TITLE_TIMER);
    TitleWaiting = false;
  }
  if (title == TitleShown) return;
  SetWindowTextA(window, title.c_str());
  TitleShown = title;
  TitleShownAt = time;
}

void OnTitleTimer(HWND window) { ShowTitle(window, true); }
