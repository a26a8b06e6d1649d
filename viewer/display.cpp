// Putting the shown page on the screen: painting it at the top-left of the client
// area, its logical palette, and fitting the window to it: 1:1 when the window
// fits the work area of its monitor, else scaled down to fit.
#include <algorithm>
#include <cstdio>

#include "viewer/viewer.h"

// The scaled copy of the page drawn while ShownWidth x ShownHeight is smaller than
// the page; it holds no image otherwise.
static BitmapRecord ScaledPage{};
static std::vector<uint8_t> ScaledPixels;  // kept for the next page of that size
// While the window is being fitted its sizes on the way decide nothing.
static bool Fitting = false;

// The size a width x height page is shown at in room x room pixels: its own, or
// scaled down to fit, keeping its proportions, at least a pixel.
static void ScaledToFit(int32_t width, int32_t height, int64_t roomWidth, int64_t roomHeight, int32_t* shownWidth,
                        int32_t* shownHeight) {
  int64_t fittedWidth = std::min<int64_t>(width, std::max<int64_t>(1, roomWidth));
  int64_t fittedHeight = std::min<int64_t>(height, std::max<int64_t>(1, roomHeight));
  if (fittedWidth * height > fittedHeight * width) {
    fittedWidth = std::max<int64_t>(1, fittedHeight * width / height);
  } else {
    fittedHeight = std::max<int64_t>(1, fittedWidth * height / width);
  }
  *shownWidth = static_cast<int32_t>(fittedWidth);
  *shownHeight = static_cast<int32_t>(fittedHeight);
}

void DisplayedSize(int32_t* width, int32_t* height) {
  bool sideways = TkOrientationSwapsSides(Bitmap.Orientation);
  *width = sideways ? Bitmap.Height : Bitmap.Width;
  *height = sideways ? Bitmap.Width : Bitmap.Height;
}

void OnPaint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (HoldsImage()) {
    HPALETTE previous = nullptr;
    if (Palette != nullptr) previous = SelectPalette(dc, Palette, FALSE);
    RECT target{-ScrollX, -ScrollY, ShownWidth - ScrollX, ShownHeight - ScrollY};
    // Only the update rectangle is drawn. A page shown larger than it is gets
    // whole pixels (the nearest); without its scaled copy (no memory for it) a
    // page shown smaller is still drawn whole, pixels picked.
    BitmapRecord* shown = (ScaledPage.Flags & TK_BITMAP_HOLDS_IMAGE) ? &ScaledPage : &Bitmap;
    DrawImage(dc, shown, nullptr, nullptr, &target, &paint.rcPaint, SRCCOPY);
    if (Palette != nullptr) SelectPalette(dc, previous, FALSE);
  }
  EndPaint(window, &paint);
}

UINT OnQueryNewPalette(HWND window) {
  if (Palette != nullptr) {
    DeleteObject(Palette);
    Palette = nullptr;
  }
  if (!HoldsImage()) return 0;
  HDC dc = GetDC(window);
  Palette = MakeImagePalette(dc, &Bitmap);
  UINT realised = 0;
  if (Palette != nullptr) {
    HPALETTE previous = SelectPalette(dc, Palette, FALSE);
    realised = RealizePalette(dc);
    if (realised != 0) InvalidateRect(window, nullptr, FALSE);
    SelectPalette(dc, previous, FALSE);
  }
  ReleaseDC(window, dc);
  return realised;
}

void OnPaletteChanged(HWND window, HWND changer) {
  if (changer == window || !HoldsImage() || Palette == nullptr) return;
  HDC dc = GetDC(window);
  HPALETTE previous = SelectPalette(dc, Palette, FALSE);
  RealizePalette(dc);
  InvalidateRect(window, nullptr, FALSE);
  SelectPalette(dc, previous, FALSE);
  ReleaseDC(window, dc);
}

// Sizes the window for a client area of width x height under its menu bar, as
// many rows as that bar wraps onto; false when the window could not be sized.
static bool SizeWindowForClient(HWND window, int32_t width, int32_t height) {
  RECT wanted{0, 0, width, height};
  AdjustWindowRect(&wanted, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), TRUE);
  if (!SetWindowPos(window, HWND_TOP, 0, 0, wanted.right - wanted.left, wanted.bottom - wanted.top, SWP_NOMOVE)) {
    return false;
  }
  // A menu bar that wraps onto more rows takes height from the client area; give
  // it back. When the rows take more than the whole client area, the client
  // height reads 0 and one correction is not enough, so repeat until the page
  // fits or the window stops growing.
  RECT frame, client;
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  while (client.bottom < height) {
    LONG grown = frame.bottom - frame.top + height - client.bottom;
    if (!SetWindowPos(window, HWND_TOP, 0, 0, frame.right - frame.left, grown, SWP_NOMOVE)) return false;
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    if (frame.bottom - frame.top != grown) break;
  }
  return true;
}

int32_t FitWindowToImage(HWND window) {
  int32_t width, height;
  DisplayedSize(&width, &height);
  FittedWidth = width;
  FittedHeight = height;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  bool bounded = GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  const LONG workWidth = monitor.rcWork.right - monitor.rcWork.left;
  const LONG workHeight = monitor.rcWork.bottom - monitor.rcWork.top;

  // The client area is three pixels wider than the page, for a white strip at its
  // right. The page first shrinks to what the work area leaves beside the frame
  // and a one-row menu bar, keeping its proportions, so that the window never
  // asks for the pixels of a page larger than the screen; while the window is
  // still larger than the work area (a narrower window may wrap the bar onto more
  // rows), the room is measured again until the window fits (or the page stops
  // shrinking).
  int32_t shownWidth = width, shownHeight = height;
  Fitting = true;
  HideScrollBars(window);
  if (bounded) {
    RECT frame{0, 0, 0, 0};
    AdjustWindowRect(&frame, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), TRUE);
    ScaledToFit(width, height, workWidth - (frame.right - frame.left) - 3, workHeight - (frame.bottom - frame.top),
                &shownWidth, &shownHeight);
  }
  bool sized = true;
  for (;;) {
    sized = SizeWindowForClient(window, shownWidth + 3, shownHeight) && sized;
    RECT frame, client;
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    LONG frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
    if (!bounded || (frameWidth <= workWidth && frameHeight <= workHeight)) break;
    int32_t fittedWidth, fittedHeight;
    ScaledToFit(width, height, workWidth - (frameWidth - client.right) - 3, workHeight - (frameHeight - client.bottom),
                &fittedWidth, &fittedHeight);
    if (fittedWidth >= shownWidth && fittedHeight >= shownHeight) break;
    shownWidth = std::min(fittedWidth, shownWidth);
    shownHeight = std::min(fittedHeight, shownHeight);
  }
  ShownWidth = shownWidth;
  ShownHeight = shownHeight;
  if (bounded) {
    // A window that now reaches out of the work area moves into it, as little as
    // it must: back from the right or bottom edge, no further than the left or top.
    RECT frame;
    GetWindowRect(window, &frame);
    LONG x = std::max(monitor.rcWork.left, frame.left - std::max<LONG>(0, frame.right - monitor.rcWork.right));
    LONG y = std::max(monitor.rcWork.top, frame.top - std::max<LONG>(0, frame.bottom - monitor.rcWork.bottom));
    if (x != frame.left || y != frame.top) {
      SetWindowPos(window, HWND_TOP, x, y, frame.right - frame.left, frame.bottom - frame.top, 0);
    }
  }
  Fitting = false;
  int32_t scaled = ScaleShownPage();
  return sized ? scaled : TK_ERR_NO_MEMORY;
}

void FitShownToClient(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  int32_t width, height;
  DisplayedSize(&width, &height);
  ScaledToFit(width, height, client.right - 3, client.bottom, &ShownWidth, &ShownHeight);
}

void OnSize(HWND window, int32_t, int32_t) {
  // The window's own fitting and the scroll bars coming and going are not the
  // user's; any other size is (the user's, or the window manager's for the user).
  if (Fitting || ScrollBarsSettingSize() || !HoldsImage()) return;
  WindowSizedByUser = true;
  if (ZoomStep == FIT) {
    const int32_t shownWidth = ShownWidth, shownHeight = ShownHeight;
    FitShownToClient(window);
    if (shownWidth == ShownWidth && shownHeight == ShownHeight) return;
    ScaleShownPage();  // without memory for the copy, the page is drawn with its pixels picked
  } else {
    UpdateScrollBars(window);
  }
  InvalidateRect(window, nullptr, TRUE);
}

int32_t ScaleShownPage() {
  ReleaseScaledPage();
  int32_t width, height;
  DisplayedSize(&width, &height);
  if (!HoldsImage() || (ShownWidth >= width && ShownHeight >= height)) return TK_SUCCESS;
  // Scaled as stored, so that drawing turns the copy as it would turn the page.
  bool sideways = TkOrientationSwapsSides(Bitmap.Orientation);
  return ScaleImageDown(Bitmap, sideways ? ShownHeight : ShownWidth, sideways ? ShownWidth : ShownHeight, &ScaledPage,
                        &ScaledPixels);
}

void ReleaseScaledPage() { ScaledPage = BitmapRecord{}; }

int32_t ShowLoadedPage(HWND window, const char* path, bool fit) {
  // A zoom chosen stays; the fit fits the window to a page of another size unless
  // the user sized the window, which then keeps its size.
  int32_t shown;
  if (ZoomStep != FIT) {
    ZoomShownSize();
    shown = ScaleShownPage();
    UpdateScrollBars(window);
  } else if (fit && !WindowSizedByUser) {
    shown = FitWindowToImage(window);
  } else {
    if (fit) FitShownToClient(window);
    shown = ScaleShownPage();
  }
  ShownPage = CurrentPage;
  SendMessageA(window, WM_QUERYNEWPALETTE, 0, 0);
  // An indexed page always gets its palette, unless memory ran out.
  if (Palette == nullptr && Bitmap.BitsPerPixel <= 8) shown = TK_ERR_NO_MEMORY;
  InvalidateRect(window, nullptr, fit);
  if (shown != TK_SUCCESS) ReportPageFailure(window, path, CurrentPage, shown);
  return shown;
}

void ReportPageFailure(HWND window, const char* path, int32_t page, int32_t result) {
  KillTimer(window, PLAYBACK_TIMER);
  std::snprintf(MessageText, sizeof MessageText, "ERROR %d showing page %d of the file %s. \n %s",
                static_cast<int>(result), static_cast<int>(page), path, TkFailureText(result));
  MessageBoxA(window, MessageText, "ERROR", MB_OK);
}
