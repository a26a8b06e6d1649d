// Pages larger than the screen: scaled down by area averaging, checked against a
// plain second scaler (floating-point area integration) and against small cases
// worked out by hand; and what a refit to a page of a new size leaves on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/headless/headless.h"
#include "tests/viewer/fixtures.h"
#include "viewer/viewer.h"

namespace {

// The client area's pixels, as a user would see them.
Picture Screen() {
  PlatformSurface surface;
  HeadlessWindowSurface(HeadlessTopWindow(), &surface);
  Picture shown{surface.width, surface.height, {}};
  for (int y = 0; y < surface.height; ++y) {
    shown.pixels.insert(shown.pixels.end(), surface.pixels + static_cast<size_t>(y) * surface.stride,
                        surface.pixels + static_cast<size_t>(y) * surface.stride + surface.width);
  }
  return shown;
}

// The second scaler: every new pixel integrates the old ones over the rectangle
// it covers, in floating point, one pixel at a time.
Picture AreaAverage(const Picture& page, int width, int height) {
  Picture scaled{width, height, {}};
  const double sx = double(page.width) / width, sy = double(page.height) / height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
      double sum[3] = {0, 0, 0};
      for (int v = int(y0); v < std::ceil(y1); ++v) {
        double dy = std::min(y1, v + 1.0) - std::max(y0, double(v));
        for (int u = int(x0); u < std::ceil(x1); ++u) {
          double weight = dy * (std::min(x1, u + 1.0) - std::max(x0, double(u)));
          uint32_t c = page.pixels[static_cast<size_t>(v) * page.width + u];
          for (int i = 0; i < 3; ++i) sum[i] += weight * (c >> (16 - 8 * i) & 0xFF);
        }
      }
      uint32_t colour = 0;
      for (int i = 0; i < 3; ++i) colour = colour << 8 | static_cast<uint32_t>(std::lround(sum[i] / (sx * sy)));
      scaled.pixels.push_back(colour);
    }
  }
  return scaled;
}

// "ok", or where and how far (in any colour) `shown` at (left, top) is off `expected`
// by more than `tolerance`, or the first pixel of the rest of `shown` that is not white.
std::string Compare(const Picture& shown, const Picture& expected, int tolerance) {
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      uint32_t s = shown.pixels[static_cast<size_t>(y) * shown.width + x];
      bool inside = x < expected.width && y < expected.height;
      uint32_t e = inside ? expected.pixels[static_cast<size_t>(y) * expected.width + x] : 0xFFFFFF;
      for (int i = 0; i < 24; i += 8) {
        if (std::abs(int(s >> i & 0xFF) - int(e >> i & 0xFF)) > (inside ? tolerance : 0)) {
          return "differs at " + std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
  }
  return "ok";
}

BitmapRecord GreyPage(int width, int height, const std::vector<uint8_t>& pixels) {
  BitmapRecord page{};
  page.Width = width;
  page.Height = height;
  page.BitsPerPixel = 8;
  page.Flags = TK_BITMAP_HOLDS_IMAGE;
  page.Stride = width;
  page.Pixels = const_cast<uint8_t*>(pixels.data());
  page.PaletteSize = 256;
  for (uint32_t i = 0; i < 256; ++i) page.Palette[i] = i * 0x010101;
  return page;
}

TEST(Scaling, AveragesTheAreaEachNewPixelCovers) {
  struct Case { int width, height; std::vector<uint8_t> pixels; int toWidth, toHeight; std::vector<uint8_t> grey; };
  const Case cases[] = {
      // 0 100 200 50 250 into two: [0, 2.5) holds 0 + 100 + half of 200 = 200 over 2.5
      // pixels, 80; [2.5, 5) holds half of 200 + 50 + 250 = 400, 160.
      {5, 1, {0, 100, 200, 50, 250}, 2, 1, {80, 160}},
      // White with a black centre, 3 x 3 into 2 x 2: each new pixel covers 1.5 x 1.5
      // old ones, a quarter of the centre among them: 255 x 2 / 2.25 = 226.7.
      {3, 3, {255, 255, 255, 255, 0, 255, 255, 255, 255}, 2, 2, {227, 227, 227, 227}},
      // A line one pixel high halved in height: it shows as grey, not dropped or doubled.
      {2, 4, {255, 255, 0, 0, 255, 255, 255, 255}, 1, 2, {128, 255}},
      {2, 2, {10, 20, 30, 40}, 2, 2, {10, 20, 30, 40}},  // the same size: a copy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    BitmapRecord scaled{};
    std::vector<uint8_t> pixels;
    ASSERT_EQ(ScaleImageDown(GreyPage(c.width, c.height, c.pixels), c.toWidth, c.toHeight, &scaled, &pixels),
              TK_SUCCESS);
    EXPECT_EQ(scaled.BitsPerPixel, 24);
    std::vector<uint8_t> grey;
    for (int i = 0; i < c.toWidth * c.toHeight; ++i) {
      EXPECT_EQ(scaled.Pixels[3 * i], scaled.Pixels[3 * i + 2]);
      grey.push_back(scaled.Pixels[3 * i]);
    }
    EXPECT_EQ(grey, c.grey);
  }
  BitmapRecord scaled{};
  std::vector<uint8_t> pixels;
  EXPECT_EQ(ScaleImageDown(GreyPage(2, 2, {1, 2, 3, 4}), 3, 1, &scaled, &pixels), TK_ERR_ARGUMENT);  // no enlarging
}

// The fax page on the 1920 x 1080 screen, drawn 810 x 1032 (see the trace test of
// that name), then its strip and nothing else.
TEST(Scaling, PageLargerThanTheScreenIsShownWholeByAreaAveraging) {
  std::string path = WithDir("$DIR/fax.dcx");
  Picture page = DecodePage(path, 1);
  ASSERT_EQ(page.width, 1728);
  std::string report = RunViewerInChild(path, {}, [&] { return Compare(Screen(), AreaAverage(page, 810, 1032), 1); });
  EXPECT_EQ(report, "ok");
}

// Turned a quarter clockwise, then scaled: stored (x, y) is shown at (h - 1 - y, x).
TEST(Scaling, SidewaysPageIsTurnedThenScaled) {
  std::string path = WithDir("$DIR/photo6.jpg");
  Picture stored = DecodePage(path, 1);
  ASSERT_EQ(stored.width, 2400);
  Picture turned{stored.height, stored.width, std::vector<uint32_t>(stored.pixels.size())};
  for (int y = 0; y < stored.height; ++y) {
    for (int x = 0; x < stored.width; ++x) {
      turned.pixels[static_cast<size_t>(x) * turned.width + (stored.height - 1 - y)] =
          stored.pixels[static_cast<size_t>(y) * stored.width + x];
    }
  }
  std::string report = RunViewerInChild(path, {}, [&] { return Compare(Screen(), AreaAverage(turned, 774, 1032), 1); });
  EXPECT_EQ(report, "ok");
}

// The user makes the window of a 320 x 240 page smaller: the page shrinks to the
// 122 x 92 the client area holds (see the trace test of that name), nothing else drawn.
TEST(Scaling, PageShrinksWithTheWindow) {
  std::string path = FixtureDir() + "/three.dcx";
  Picture page = DecodePage(path, 1);
  std::string report = RunViewerInChild(path, {[] { HeadlessSizeWindow(HeadlessTopWindow(), 200, 200); }},
                                        [&] { return Compare(Screen(), AreaAverage(page, 122, 92), 1); });
  EXPECT_EQ(report, "ok");
}

// The 100 x 1 page, then the 1 x 1 page in the same least window: nothing of the
// last page is left beside the new one.
TEST(Scaling, SmallerPageLeavesNothingOfTheLastOne) {
  std::string path = WithDir("$DIR/mixed.dcx");
  Picture dot = DecodePage(path, 4);
  ASSERT_EQ(dot.width, 1);
  std::string report = RunViewerInChild(
      path, {[] { HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_STEP); },
             [] { HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_STEP); },
             [] { HeadlessChooseMenuItem(HeadlessTopWindow(), IDM_STEP); }},
      [&] {
        Picture shown = Screen();
        return std::to_string(shown.width) + "x" + std::to_string(shown.height) + " " + Compare(shown, dot, 0);
      });
  EXPECT_EQ(report, "128x1 ok");
}

}  // namespace

namespace {

// Zoomed in from the 1:1 fit of a 640 x 480 page to 3/2 (Ctrl+=), around the
// page's middle: 960 x 720 scrolled by 160 and 120 into a client area of 627 x 464
// (the bars take 16). Each page pixel becomes a block of one or two screen pixels
// a side, whole: screen (x, y) shows page pixel ((x + 160) / 1.5, (y + 120) / 1.5).
TEST(Scaling, ZoomedInPageIsDrawnInWholePixels) {
  std::string path = FixtureDir() + "/page640.pcx";
  Picture page = DecodePage(path, 1);
  ASSERT_EQ(page.width, 640);
  std::string report = RunViewerInChild(path, {[] { HeadlessPressKey(HeadlessTopWindow(), VK_OEM_PLUS, FCONTROL); }}, [&] {
    Picture shown = Screen();
    Picture expected{shown.width, shown.height, {}};
    for (int y = 0; y < shown.height; ++y) {
      for (int x = 0; x < shown.width; ++x) {
        expected.pixels.push_back(page.pixels[static_cast<size_t>((y + 120) * 2 / 3) * 640 + (x + 160) * 2 / 3]);
      }
    }
    return std::to_string(shown.width) + "x" + std::to_string(shown.height) + " " + Compare(shown, expected, 0);
  });
  EXPECT_EQ(report, "627x464 ok");
}

// Zoomed out to 2/3 (Ctrl+-): 426 x 320 by area averaging, the rest of the client area white.
TEST(Scaling, ZoomedOutPageIsAveraged) {
  std::string path = FixtureDir() + "/page640.pcx";
  Picture page = DecodePage(path, 1);
  std::string report = RunViewerInChild(path, {[] { HeadlessPressKey(HeadlessTopWindow(), VK_OEM_MINUS, FCONTROL); }},
                                        [&] { return Compare(Screen(), AreaAverage(page, 426, 320), 1); });
  EXPECT_EQ(report, "ok");
}

}  // namespace
