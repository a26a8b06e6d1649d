// Putting the shown page on the screen: painting it at the top-left of the client
// area, its logical palette, and fitting the window to it after an open.
#include "viewer/viewer.h"

// The size the image takes on screen: some orientations stand the picture on its side.
static void DisplayedSize(int32_t* width, int32_t* height) {
  const bool onItsSide = TkOrientationSwapsSides(Bitmap.Orientation);
  *width = onItsSide ? Bitmap.Height : Bitmap.Width;
  *height = onItsSide ? Bitmap.Width : Bitmap.Height;
}

void OnPaint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (HoldsImage()) {
    HPALETTE previous = nullptr;
    if (Palette != nullptr) previous = SelectPalette(dc, Palette, FALSE);
    int32_t width, height;
    DisplayedSize(&width, &height);
    RECT target{0, 0, width, height};
    // Only the update rectangle is drawn.
    DrawImage(dc, &Bitmap, nullptr, nullptr, &target, &paint.rcPaint, SRCCOPY);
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

void FitWindowToImage(HWND window) {
  int32_t width, height;
  DisplayedSize(&width, &height);
  // Three pixels wider than the image, for a white strip at its right.
  RECT wanted{0, 0, width + 3, height};
  AdjustWindowRect(&wanted, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), TRUE);
  SetWindowPos(window, HWND_TOP, 0, 0, wanted.right - wanted.left, wanted.bottom - wanted.top, SWP_NOMOVE);

  // A menu bar that wraps onto more rows takes height from the client area; give
  // it back. When the rows take more than the whole client area, the client
  // height reads 0 and one correction is not enough, so repeat until the image
  // fits or the window stops growing.
  RECT frame, client;
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  while (client.bottom < height) {
    LONG grown = frame.bottom - frame.top + height - client.bottom;
    SetWindowPos(window, HWND_TOP, 0, 0, frame.right - frame.left, grown, SWP_NOMOVE);
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    if (frame.bottom - frame.top != grown) break;
  }
}
