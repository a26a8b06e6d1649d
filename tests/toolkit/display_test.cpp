// Drawing: orientation codes into the swapped rectangle, clipping, stretching,
// and DrawImage and MakeImagePalette on a headless device context.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/headless/headless.h"
#include "toolkit/display/draw.h"

namespace {

// The stored 3 x 2 image:   a b c
//                           d e f
constexpr uint32_t a = 0xA, b = 0xB, c = 0xC, d = 0xD, e = 0xE, f = 0xF;

// Gives the caller an image to release. The checks are EXPECT because gtest's ASSERT macros can
// only be used in functions returning void.
BitmapRecord Stored(int32_t orientation) {
  BitmapRecord image{};
  EXPECT_EQ(AllocateImage(&image, 3, 2, 24), TK_SUCCESS);
  const uint32_t cells[6] = {a, b, c, d, e, f};
  // Writes only the third byte of each pixel, the blue one, so a cell reads back as 0x00000A to
  // 0x00000F. The single index over both rows relies on 9-byte rows without padding: d is cell 3
  // and goes to byte 11, which is 9 + 2.
  for (int i = 0; i < 6; ++i) image.Pixels[3 * i + 2] = uint8_t(cells[i]);
  image.Orientation = orientation;
  return image;
}

// A drawing target in plain memory. The fill differs from all six cell values, so a pixel that was
// not painted shows up in a comparison.
struct Canvas {
  int width, height;
  std::vector<uint32_t> pixels;
  Canvas(int w, int h, uint32_t fill = 0x777777) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  // The surface borrows `pixels`, so the canvas must outlive it. Its last value is the stride,
  // counted in pixels and not bytes.
  PlatformSurface Surface() { return {pixels.data(), width, height, width}; }
};

// The canvas has the displayed size, so each cell covers one pixel and only the turning is tested.
// For TK_ORIENT_ROTATE_90 the left column read upwards, d a, becomes the top row. The four codes
// that exchange rows and columns need a 2 x 3 target.
TEST(Display, OrientationCodesTurnIntoTheSwappedRectangle) {
  struct Case {
    int32_t orientation;
    int width, height;             // displayed
    std::vector<uint32_t> shown;   // row by row
  } cases[] = {
      {0, 3, 2, {a, b, c, d, e, f}},
      {TK_ORIENT_NORMAL, 3, 2, {a, b, c, d, e, f}},
      {TK_ORIENT_MIRROR, 3, 2, {c, b, a, f, e, d}},
      {TK_ORIENT_ROTATE_180, 3, 2, {f, e, d, c, b, a}},
      {TK_ORIENT_ROTATE_90, 2, 3, {d, a, e, b, f, c}},
      {TK_ORIENT_TRANSPOSE, 2, 3, {a, d, b, e, c, f}},
      {TK_ORIENT_FLIP, 3, 2, {d, e, f, a, b, c}},
      {TK_ORIENT_TRANSVERSE, 2, 3, {f, c, e, b, d, a}},
      {TK_ORIENT_ROTATE_270, 2, 3, {c, f, b, e, a, d}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.orientation);
    BitmapRecord image = Stored(k.orientation);
    Canvas canvas(k.width, k.height);
    ASSERT_EQ(DrawImageOnSurface(canvas.Surface(), image, nullptr, RECT{0, 0, k.width, k.height}, nullptr, true), TK_SUCCESS);
    EXPECT_EQ(canvas.pixels, k.shown);
    // Turning switched off draws the pixels as stored.
    Canvas plain(3, 2);
    ASSERT_EQ(DrawImageOnSurface(plain.Surface(), image, nullptr, RECT{0, 0, 3, 2}, nullptr, false), TK_SUCCESS);
    EXPECT_EQ(plain.pixels, (std::vector<uint32_t>{a, b, c, d, e, f}));
    ReleaseImage(&image);
  }
}

TEST(Display, ClipsAndStretches) {
  BitmapRecord image = Stored(TK_ORIENT_NORMAL);
  const uint32_t o = 0x777777;
  // Target (1,1)-(7,5) is twice the image; only the clip (2,2)-(6,9) and the surface (7 x 6) are painted.
  Canvas canvas(7, 6);
  // The clip reaches below the 6-row surface on purpose. The target is 6 x 4, so x = 2 to 5 show
  // source columns (x - 1) * 3 / 6 = 0, 1, 1, 2, and y = 2 to 4 show rows (y - 1) * 2 / 4 = 0, 1,
  // 1.
  RECT clip{2, 2, 6, 9};
  ASSERT_EQ(DrawImageOnSurface(canvas.Surface(), image, nullptr, RECT{1, 1, 7, 5}, &clip, true), TK_SUCCESS);
  const std::vector<uint32_t> expected = {
      o, o, o, o, o, o, o,  //
      o, o, o, o, o, o, o,  //
      o, o, a, b, b, c, o,  //
      o, o, d, e, e, f, o,  //
      o, o, d, e, e, f, o,  //
      o, o, o, o, o, o, o,  //
  };
  EXPECT_EQ(canvas.pixels, expected);
  // A target partly off the surface is cut at its edges.
  Canvas corner(2, 2);
  // Same size as the image but shifted by one up and left, so canvas pixel (0, 0) shows stored
  // pixel (1, 1), which is e. The bottom edge 1 is exclusive and leaves the second row unpainted.
  ASSERT_EQ(DrawImageOnSurface(corner.Surface(), image, nullptr, RECT{-1, -1, 2, 1}, nullptr, true), TK_SUCCESS);
  EXPECT_EQ(corner.pixels, (std::vector<uint32_t>{e, f, o, o}));
  // A source rectangle picks part of the image.
  Canvas part(2, 2);
  // Right and bottom are exclusive: this takes columns 1 and 2 of both rows.
  RECT right{1, 0, 3, 2};
  ASSERT_EQ(DrawImageOnSurface(part.Surface(), image, &right, RECT{0, 0, 2, 2}, nullptr, true), TK_SUCCESS);
  EXPECT_EQ(part.pixels, (std::vector<uint32_t>{b, c, e, f}));
  ReleaseImage(&image);
}

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The order matters: the reset clears the headless state before startup supplies the instance, and
// the class must be registered under the name that CreateWindowExA uses. A failed registration
// shows up as a null window.
HWND MakeWindow() {
  HeadlessReset();
  HINSTANCE instance = PlatformStartup(nullptr, nullptr, nullptr);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "ToolkitTest";
  RegisterClassA(&windowClass);
  return CreateWindowExA(0, "ToolkitTest", "test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr, nullptr, instance, nullptr);
}

TEST(Display, DrawsThroughADeviceContext) {
  HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  HDC dc = GetDC(window);
  BitmapRecord image = Stored(TK_ORIENT_ROTATE_270);
  RECT target{0, 0, 2, 3};
  EXPECT_EQ(DrawImage(dc, &image, nullptr, nullptr, &target, nullptr, SRCCOPY), TK_SUCCESS);
  PlatformSurface surface{};
  ASSERT_TRUE(HeadlessWindowSurface(window, &surface));
  EXPECT_EQ(surface.pixels[0], c);
  // Row 2, column 1 is the last cell of the turned picture c f / b e / a d.
  EXPECT_EQ(surface.pixels[surface.stride * 2 + 1], d);

  // The option takes no image or device context: it applies to the toolkit as a whole and stays
  // set until changed. It is switched on again below, or later drawing would come out unturned.
  ASSERT_EQ(SetDisplayOptions(TK_DISPLAY_ORIENTATION, TK_OFF), TK_SUCCESS);
  EXPECT_EQ(DrawImage(dc, &image, nullptr, nullptr, &target, nullptr, SRCCOPY), TK_SUCCESS);
  // `surface` is not fetched again, since it refers to the window's own pixels and shows the new
  // drawing.
  EXPECT_EQ(surface.pixels[0], a);
  ASSERT_EQ(SetDisplayOptions(TK_DISPLAY_ORIENTATION, TK_ON), TK_SUCCESS);
  EXPECT_EQ(SetDisplayOptions(2, 1), TK_ERR_ARGUMENT);

  EXPECT_EQ(DrawImage(dc, &image, nullptr, nullptr, &target, nullptr, 0x00EE0086), TK_ERR_ARGUMENT);
  EXPECT_EQ(DrawImage(dc, &image, nullptr, &target, &target, nullptr, SRCCOPY), TK_ERR_ARGUMENT);
  ReleaseImage(&image);
  // The released record may still be passed in, and is reported as holding no image.
  EXPECT_EQ(DrawImage(dc, &image, nullptr, nullptr, &target, nullptr, SRCCOPY), TK_ERR_NO_IMAGE);
  ReleaseDC(window, dc);
}

TEST(Display, PalettesForIndexedImagesOnly) {
  HWND window = MakeWindow();
  HDC dc = GetDC(window);
  for (int32_t bits : {1, 4, 8, 24}) {
    SCOPED_TRACE(bits);
    BitmapRecord image = MakeImage(4, 4, bits);
    HPALETTE palette = MakeImagePalette(dc, &image);
    if (bits == 24) {
      EXPECT_EQ(palette, nullptr);
    } else {
      ASSERT_NE(palette, nullptr);
      SelectPalette(dc, palette, FALSE);
      // The count returned is the number of palette entries, 2 to the power of the depth: 2, 16
      // and 256.
      EXPECT_EQ(RealizePalette(dc), UINT(1) << bits);
      // The caller owns the palette. The live count at the end of the test is zero only if each
      // one was deleted.
      DeleteObject(palette);
    }
    ReleaseImage(&image);
  }
  BitmapRecord empty{};
  EXPECT_EQ(MakeImagePalette(dc, &empty), nullptr);
  EXPECT_EQ(HeadlessLivePalettes(), 0);
  ReleaseDC(window, dc);
}

}  // namespace
