// The mouse capture, screen and client coordinates, the scroll bars' values and
// the metrics and clock the program asks for. Each backend turns its own mouse
// events into the messages (see platform.h) and shows the bars as set here.
#include <algorithm>

#include "platform/common/platform_common.h"

HWND SetCapture(HWND window) {
  HWND previous = Platform.capture;
  Platform.capture = WindowIsLive(window) ? window : nullptr;
  return previous;
}

BOOL ReleaseCapture() {
  Platform.capture = nullptr;
  return TRUE;
}

HWND GetCapture() { return Platform.capture; }

BOOL ScreenToClient(HWND window, POINT* point) {
  if (!WindowIsLive(window) || point == nullptr) return FALSE;
  POINT origin = WindowClientOrigin(window);
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

// A bar is shown while its range holds more than a page.
static bool ScrollBarNeeded(const SCROLLINFO& info) {
  return info.nMax > info.nMin && int64_t{info.nPage} <= int64_t{info.nMax} - info.nMin;
}

int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL) {
  if (!WindowIsLive(window) || info == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  WindowScrollBar& scrollBar = window->scrollBars[bar];
  SCROLLINFO& set = scrollBar.info;
  if (info->fMask & SIF_RANGE) {
    set.nMin = info->nMin;
    set.nMax = std::max(info->nMin, info->nMax);
  }
  if (info->fMask & SIF_PAGE) set.nPage = info->nPage;
  if (info->fMask & SIF_POS) set.nPos = info->nPos;
  const int64_t last = std::max<int64_t>(set.nMin, int64_t{set.nMax} - std::max<int64_t>(0, int64_t{set.nPage} - 1));
  set.nPos = static_cast<int>(std::clamp<int64_t>(set.nPos, set.nMin, last));
  set.nTrackPos = set.nPos;
  const bool shown = (window->style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL)) && ScrollBarNeeded(set);
  if (shown != scrollBar.shown) {
    // The client area gains or loses the bar's room: the window is laid out anew.
    scrollBar.shown = shown;
    WindowResize(window, window->width, window->height);
  }
  BackendShowScrollBars(window);
  return set.nPos;
}

BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
  if (!WindowIsLive(window) || info == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
  const SCROLLINFO& set = window->scrollBars[bar].info;
  if (info->fMask & SIF_RANGE) {
    info->nMin = set.nMin;
    info->nMax = set.nMax;
  }
  if (info->fMask & SIF_PAGE) info->nPage = set.nPage;
  if (info->fMask & SIF_POS) info->nPos = set.nPos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = set.nTrackPos;
  return TRUE;
}

int GetSystemMetrics(int index) {
  return index == SM_CXVSCROLL || index == SM_CYHSCROLL ? BackendMetrics().scrollBar : 0;
}

DWORD GetTickCount() { return BackendMessageTime(); }
