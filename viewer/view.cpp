// The view of the shown page: the fit or a zoom step, the part of a page larger
// than the client area that is shown, the scroll bars, and the keys, wheel and
// dragging that zoom and scroll. A zoom chosen stays for the following pages
// until the fit is chosen again or another movie is opened.
#include <algorithm>

#include "viewer/viewer.h"

const ZoomFraction ZoomSteps[13] = {{1, 8}, {1, 6}, {1, 4}, {1, 3}, {1, 2}, {2, 3}, {1, 1},
                                    {3, 2}, {2, 1}, {3, 1}, {4, 1}, {6, 1}, {8, 1}};
constexpr int32_t STEP_COUNT = static_cast<int32_t>(sizeof ZoomSteps / sizeof ZoomSteps[0]);

constexpr int32_t SCROLL_LINE = 32;                // pixels of a line key, a bar's arrow
constexpr int32_t WHEEL_LINES = 3;                 // lines a notch of the wheel scrolls
static bool BarShown[2] = {false, false};          // SB_HORZ, SB_VERT, as last set
static bool SettingBars = false;                   // the bars' own sizings are not the user's
static int32_t WheelTurned = 0;                    // the part of a notch not acted on yet
static bool Dragging = false;
static POINT DragFrom{0, 0}, DragScroll{0, 0};     // where the drag began, and the scroll then

int32_t ZoomPercent() {
  if (ZoomStep == FIT) return 0;
  const ZoomFraction& z = ZoomSteps[ZoomStep];
  return (200 * z.numerator + z.denominator) / (2 * z.denominator);
}

void ZoomShownSize() {
  if (ZoomStep == FIT) return;
  int32_t width, height;
  DisplayedSize(&width, &height);
  const ZoomFraction& z = ZoomSteps[ZoomStep];
  ShownWidth = static_cast<int32_t>(std::max<int64_t>(1, int64_t{width} * z.numerator / z.denominator));
  ShownHeight = static_cast<int32_t>(std::max<int64_t>(1, int64_t{height} * z.numerator / z.denominator));
}

bool ScrollBarsSettingSize() { return SettingBars; }

void UpdateScrollBars(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  // The room without the bars, then each bar that the page needs (one bar's room
  // may make the other needed).
  const int32_t across = GetSystemMetrics(SM_CYHSCROLL), down = GetSystemMetrics(SM_CXVSCROLL);
  const int32_t width = client.right + (BarShown[SB_VERT] ? down : 0);
  const int32_t height = client.bottom + (BarShown[SB_HORZ] ? across : 0);
  const bool image = HoldsImage();
  bool wide = false, tall = false;
  for (int i = 0; i < 2; ++i) {
    wide = image && ShownWidth > width - (tall ? down : 0);
    tall = image && ShownHeight > height - (wide ? across : 0);
  }
  const int32_t pageWidth = std::max(0, width - (tall ? down : 0));
  const int32_t pageHeight = std::max(0, height - (wide ? across : 0));
  ScrollX = std::clamp(ScrollX, 0, std::max(0, ShownWidth - pageWidth));
  ScrollY = std::clamp(ScrollY, 0, std::max(0, ShownHeight - pageHeight));
  BarShown[SB_HORZ] = wide;
  BarShown[SB_VERT] = tall;
  SettingBars = true;
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, wide ? ShownWidth - 1 : 0,
                  static_cast<UINT>(pageWidth), ScrollX, 0};
  SetScrollInfo(window, SB_HORZ, &info, TRUE);
  info = SCROLLINFO{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, tall ? ShownHeight - 1 : 0,
                    static_cast<UINT>(pageHeight), ScrollY, 0};
  SetScrollInfo(window, SB_VERT, &info, TRUE);
  SettingBars = false;
}

void HideScrollBars(HWND window) {
  ScrollX = ScrollY = 0;
  BarShown[SB_HORZ] = BarShown[SB_VERT] = false;
  SettingBars = true;
  SCROLLINFO none{sizeof none, SIF_RANGE | SIF_POS, 0, 0, 0, 0, 0};
  SetScrollInfo(window, SB_HORZ, &none, TRUE);
  SetScrollInfo(window, SB_VERT, &none, TRUE);
  SettingBars = false;
}

void ScrollTo(HWND window, int32_t x, int32_t y) {
  RECT client;
  GetClientRect(window, &client);
  x = std::clamp(x, 0, std::max(0, ShownWidth - static_cast<int32_t>(client.right)));
  y = std::clamp(y, 0, std::max(0, ShownHeight - static_cast<int32_t>(client.bottom)));
  if (x == ScrollX && y == ScrollY) return;
  ScrollX = x;
  ScrollY = y;
  SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, ScrollX, 0};
  SetScrollInfo(window, SB_HORZ, &info, TRUE);
  info.nPos = ScrollY;
  SetScrollInfo(window, SB_VERT, &info, TRUE);
  // The page covers what it covered before: nothing to erase.
  InvalidateRect(window, nullptr, FALSE);
}

void ZoomTo(HWND window, int32_t step, POINT anchor) {
  if (!HoldsImage()) return;
  // The anchor's place on the page, as a share of the shown page, before and after.
  const double across = (ScrollX + anchor.x) / static_cast<double>(ShownWidth);
  const double down = (ScrollY + anchor.y) / static_cast<double>(ShownHeight);
  ZoomStep = step;
  if (step == FIT) {
    // Back to the view the page opened with: the window fitted to it again,
    // unless the user sized the window, where the page fits into it.
    HideScrollBars(window);
    if (!WindowSizedByUser) FitWindowToImage(window);
    else FitShownToClient(window);
  } else {
    ZoomShownSize();
    ScrollX = static_cast<int32_t>(across * ShownWidth - anchor.x + 0.5);
    ScrollY = static_cast<int32_t>(down * ShownHeight - anchor.y + 0.5);
    UpdateScrollBars(window);
  }
  ScaleShownPage();  // without memory for a smaller copy the page is drawn with its pixels picked
  InvalidateRect(window, nullptr, TRUE);
  ShowTitle(window, true);
}

// The step the zoom goes to from step `from` (or the fit), in or out: from the
// fit, the nearest step beyond the fit's size.
static int32_t StepAfter(int32_t from, bool in) {
  if (from != FIT) return std::clamp(from + (in ? 1 : -1), 0, STEP_COUNT - 1);
  int32_t width, height;
  DisplayedSize(&width, &height);
  auto stepWidth = [&](int32_t step) { return int64_t{width} * ZoomSteps[step].numerator / ZoomSteps[step].denominator; };
  if (in) {
    for (int32_t step = 0; step < STEP_COUNT; ++step) {
      if (stepWidth(step) > ShownWidth) return step;
    }
    return STEP_COUNT - 1;
  }
  for (int32_t step = STEP_COUNT - 1; step >= 0; --step) {
    if (stepWidth(step) < ShownWidth) return step;
  }
  return 0;
}

// The middle of what the client area shows of the page.
static POINT MiddleShown(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  return POINT{std::min<LONG>(client.right, ShownWidth - ScrollX) / 2,
               std::min<LONG>(client.bottom, ShownHeight - ScrollY) / 2};
}

void OnViewCommand(HWND window, UINT id) {
  if (!HoldsImage()) return;
  switch (id) {
    case IDM_ZOOM_FIT: ZoomTo(window, FIT, POINT{0, 0}); break;
    case IDM_ZOOM_ACTUAL: ZoomTo(window, ACTUAL_SIZE_STEP, MiddleShown(window)); break;
    case IDM_ZOOM_IN:
    case IDM_ZOOM_OUT: {
      int32_t step = StepAfter(ZoomStep, id == IDM_ZOOM_IN);
      if (step != ZoomStep) ZoomTo(window, step, MiddleShown(window));
      break;
    }
    case IDM_SCROLL_UP: ScrollTo(window, ScrollX, ScrollY - SCROLL_LINE); break;
    case IDM_SCROLL_DOWN: ScrollTo(window, ScrollX, ScrollY + SCROLL_LINE); break;
    default: break;
  }
}

void OnScrollBar(HWND window, int bar, WORD code) {
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(window, bar, &info)) return;
  int32_t position = bar == SB_HORZ ? ScrollX : ScrollY;
  const auto page = static_cast<int32_t>(info.nPage);
  switch (code) {
    case SB_LINEUP: position -= SCROLL_LINE; break;
    case SB_LINEDOWN: position += SCROLL_LINE; break;
    case SB_PAGEUP: position -= page; break;
    case SB_PAGEDOWN: position += page; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: position = info.nTrackPos; break;
    case SB_TOP: position = 0; break;
    case SB_BOTTOM: position = info.nMax; break;
    default: return;
  }
  if (bar == SB_HORZ) ScrollTo(window, position, ScrollY);
  else ScrollTo(window, ScrollX, position);
}

void OnMouseWheel(HWND window, WPARAM wParam, LPARAM lParam) {
  if (!HoldsImage()) return;
  WheelTurned += GET_WHEEL_DELTA_WPARAM(wParam);
  const int32_t notches = WheelTurned / WHEEL_DELTA;  // away from the user: up, in
  WheelTurned %= WHEEL_DELTA;
  if (notches == 0) return;
  if (GET_KEYSTATE_WPARAM(wParam) & MK_CONTROL) {
    POINT pointer{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(window, &pointer);
    int32_t step = ZoomStep;
    for (int32_t i = 0; i < std::abs(notches); ++i) step = StepAfter(step, notches > 0);
    if (step != ZoomStep) ZoomTo(window, step, pointer);
  } else if (BarShown[SB_VERT]) {
    ScrollTo(window, ScrollX, ScrollY - notches * WHEEL_LINES * SCROLL_LINE);
  } else if (BarShown[SB_HORZ]) {
    ScrollTo(window, ScrollX - notches * WHEEL_LINES * SCROLL_LINE, ScrollY);
  } else {
    // The whole page is shown: the wheel turns the pages, towards the user the next.
    for (int32_t i = 0; i < std::abs(notches); ++i) OnCommand(window, notches < 0 ? IDM_NEXT_PAGE : IDM_PREVIOUS_PAGE);
  }
}

void OnLeftButton(HWND window, bool down, LPARAM lParam) {
  if (down && HoldsImage() && (BarShown[SB_HORZ] || BarShown[SB_VERT])) {
    Dragging = true;
    DragFrom = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    DragScroll = POINT{ScrollX, ScrollY};
    SetCapture(window);
  } else if (!down && Dragging) {
    Dragging = false;
    ReleaseCapture();
  }
}

void OnMouseMove(HWND window, WPARAM wParam, LPARAM lParam) {
  if (!Dragging) return;
  // A button let go where this window did not hear of it (over a dialog that a
  // key opened meanwhile) has ended the drag all the same.
  if (!(wParam & MK_LBUTTON)) return OnLeftButton(window, false, lParam);
  // The page follows the pointer.
  ScrollTo(window, DragScroll.x - (GET_X_LPARAM(lParam) - DragFrom.x), DragScroll.y - (GET_Y_LPARAM(lParam) - DragFrom.y));
}
