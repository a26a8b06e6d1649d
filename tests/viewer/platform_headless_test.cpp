// The headless backend as a window procedure meets it: timer ticks on the virtual
// clock, the order of messages, modal loops that keep dispatching, painting and
// erasing, the menu bar's rows, scripted dialogs and palettes.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "tests/viewer/mouse/mouse_log.h"

namespace {

// What the test window's procedure saw: "timer@3", "paint", "command 7", ...
std::vector<std::string> Seen;
std::function<void(UINT)> OnMessage;  // extra behaviour of a test, run after recording

LRESULT TestWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER: Seen.push_back("timer@" + std::to_string(HeadlessNow())); break;
    case WM_COMMAND:
      Seen.push_back("command " + std::to_string(LOWORD(wParam)) + (HIWORD(wParam) == 1 ? " by key" : ""));
      break;
    case WM_KEYDOWN:
      Seen.push_back("key " + std::to_string(wParam) + (GetKeyState(VK_CONTROL) < 0 ? " ctrl" : "") +
                     (GetKeyState(VK_SHIFT) < 0 ? " shift" : ""));
      break;
    case WM_DESTROY: Seen.push_back("destroy"); PostQuitMessage(7); break;
    case WM_SIZE: Seen.push_back("size " + std::to_string(LOWORD(lParam)) + "x" + std::to_string(HIWORD(lParam))); break;
    case WM_HSCROLL:
    case WM_VSCROLL:
      Seen.push_back((message == WM_HSCROLL ? "hscroll " : "vscroll ") + std::to_string(LOWORD(wParam)) + " " +
                     std::to_string(HIWORD(wParam)));
      break;
    case WM_PAINT: {
      Seen.push_back("paint@" + std::to_string(HeadlessNow()));
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      break;
    }
    default: break;
  }
  if (OnMessage) OnMessage(message);
  if (message == WM_PAINT || message == WM_TIMER || message == WM_COMMAND || message == WM_DESTROY) return 0;
  return DefWindowProcA(window, message, wParam, lParam);
}

const PlatformMenuItemResource Items[] = {{1, "&Open the file"}, {2, "Two"}, {3, "&Three times"}};  // 86, 26, 74 pixels
// An item wider than the least width of a window.
const PlatformMenuItemResource WideItems[] = {{1, "One"}, {2, "&Twenty-eight characters wide"}};  // 26, 176 pixels
const PlatformMenuResource Menus[] = {{"BAR", Items, 3}, {"WIDE", WideItems, 2}};
// Ctrl+O chooses item 1, Ctrl+T item 2, Space item 3 and Shift+Space command 9, which is no item.
const ACCEL Keys[] = {{FVIRTKEY | FCONTROL, 'O', 1}, {FVIRTKEY | FCONTROL, 'T', 2}, {FVIRTKEY, VK_SPACE, 3},
                      {FVIRTKEY | FSHIFT, VK_SPACE, 9}};
const PlatformAcceleratorResource Accelerators[] = {{"KEYS", Keys, 4}};
const PlatformResources Resources{Menus, 2, nullptr, 0, Accelerators, 1};

// The user's actions, one each time the loop runs dry.
std::vector<std::function<void()>> Actions;
bool NextAction(void*) {
  if (Actions.empty()) return false;
  auto action = Actions.front();
  Actions.erase(Actions.begin());
  action();
  return true;
}

class HeadlessTest : public testing::Test {
 protected:
  void SetUp() override {
    HeadlessReset();
    Seen.clear();
    OnMessage = nullptr;
    Actions.clear();
    instance = PlatformStartup(nullptr, nullptr, &Resources);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = TestWndProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszMenuName = "BAR";
    windowClass.lpszClassName = "Test";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    window = CreateWindowExA(0, "Test", "test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, instance,
                             nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWDEFAULT);
    UpdateWindow(window);
    Seen.clear();
    HeadlessSetInputSource(NextAction, nullptr);
  }

  // The program's message loop, translating keys by `keys` when given; returns the exit code.
  int Run(HACCEL keys = nullptr) {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0)) {
      if (!TranslateAcceleratorA(window, keys, &message)) DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
  }

  HINSTANCE instance = nullptr;
  HWND window = nullptr;
};

TEST_F(HeadlessTest, TimersTickOnePeriodApartFromOnePeriodAfterSetTimer) {
  struct Case { UINT period; uint32_t wait; std::vector<std::string> ticks; };
  const Case cases[] = {
      {0, 3, {"timer@1", "timer@2", "timer@3"}},
      {1, 3, {"timer@1", "timer@2", "timer@3"}},
      {5, 12, {"timer@5", "timer@10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    SetUp();
    SetTimer(window, 1, c.period, nullptr);
    EXPECT_EQ(HeadlessTimerPeriod(window, 1), c.period);
    Actions = {[&] { HeadlessWait(c.wait); }};
    Run();
    EXPECT_EQ(Seen, c.ticks);
    EXPECT_EQ(HeadlessNow(), c.wait);
  }
}

TEST_F(HeadlessTest, KilledOrRestartedTimerKeepsNoOldPhase) {
  SetTimer(window, 1, 5, nullptr);
  Actions = {[] { HeadlessWait(3); }, [&] { SetTimer(window, 1, 5, nullptr); HeadlessWait(10); },
             [&] { KillTimer(window, 1); HeadlessWait(20); }};
  Run();
  EXPECT_EQ(Seen, (std::vector<std::string>{"timer@8", "timer@13"}));
  EXPECT_EQ(HeadlessTimerPeriod(window, 1), -1);
}

TEST_F(HeadlessTest, PostedMessagesComeBeforePaintsAndPaintsBeforeTicks) {
  SetTimer(window, 1, 1, nullptr);
  Actions = {[&] {
    HeadlessWait(1);
    InvalidateRect(window, nullptr, FALSE);
    HeadlessChooseMenuItem(window, 2);
  }};
  Run();
  EXPECT_EQ(Seen, (std::vector<std::string>{"command 2", "paint@0", "timer@1"}));
}

// A box held open for 5 ms: its loop still delivers ticks and paints, one tick a
// millisecond, and the backlog does not burst out when it closes.
TEST_F(HeadlessTest, ModalLoopKeepsDispatchingTicksAndPaintsOneAtATime) {
  HeadlessHoldModals(5);
  SetTimer(window, 1, 1, nullptr);
  bool boxShown = false;
  OnMessage = [&](UINT message) {
    if (message != WM_TIMER || boxShown) return;
    boxShown = true;
    InvalidateRect(window, nullptr, FALSE);
    Seen.push_back("box");
    MessageBoxA(window, "text", "title", MB_ICONWARNING);
    Seen.push_back("box closed");
  };
  Actions = {[] { HeadlessWait(8); }};
  Run();
  EXPECT_EQ(Seen, (std::vector<std::string>{"timer@1", "box", "paint@1", "timer@2", "timer@3", "timer@4",
                                            "timer@5", "timer@6", "box closed", "timer@7", "timer@8"}));
  ASSERT_EQ(HeadlessModals().size(), 1u);
  EXPECT_EQ(HeadlessModals()[0].text, "text");
  EXPECT_EQ(HeadlessModals()[0].title, "title");
  EXPECT_EQ(HeadlessModals()[0].type, MB_ICONWARNING);
}

TEST_F(HeadlessTest, BeginPaintHandsOutTheUpdateRectangleAndErasesOnlyWhenAsked) {
  PlatformSurface surface;
  ASSERT_TRUE(HeadlessWindowSurface(window, &surface));
  auto pixel = [&](int x, int y) { return surface.pixels[y * surface.stride + x]; };
  EXPECT_EQ(pixel(0, 0), 0xFFFFFFu);  // the first paint erased the whole client area

  surface.pixels[0] = 0x123456;
  surface.pixels[10 * surface.stride + 10] = 0x123456;
  RECT a{10, 10, 20, 15}, b{30, 5, 40, 12};
  Actions = {[&] { InvalidateRect(window, &a, FALSE); InvalidateRect(window, &b, FALSE); },
             [&] { InvalidateRect(window, &a, TRUE); }};
  Run();
  const std::vector<HeadlessPaint>& paints = HeadlessPaints();
  ASSERT_EQ(paints.size(), 3u);
  EXPECT_EQ(paints[1].rect.left, 10);
  EXPECT_EQ(paints[1].rect.top, 5);
  EXPECT_EQ(paints[1].rect.right, 40);
  EXPECT_EQ(paints[1].rect.bottom, 15);
  EXPECT_FALSE(paints[1].erased);
  EXPECT_TRUE(paints[2].erased);
  EXPECT_EQ(pixel(10, 10), 0xFFFFFFu);  // inside the erased rectangle
  EXPECT_EQ(pixel(0, 0), 0x123456u);    // outside it
}

TEST_F(HeadlessTest, MenuBarWrapsOntoRowsAndAdjustedWindowGivesTheClientSize) {
  struct Case { int clientWidth; int rows; };
  const Case cases[] = {{186, 1}, {185, 2}, {128, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clientWidth);
    RECT wanted{0, 0, c.clientWidth, 50};
    AdjustWindowRect(&wanted, WS_OVERLAPPEDWINDOW, TRUE);
    SetWindowPos(window, HWND_TOP, 0, 0, wanted.right - wanted.left, wanted.bottom - wanted.top, SWP_NOMOVE);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(HeadlessMenuRows(window), c.rows);
    EXPECT_EQ(client.right, c.clientWidth);
    EXPECT_EQ(client.bottom, 50 - (c.rows - 1) * HEADLESS_MENU_ROW_HEIGHT);
  }
}

// However small a window is asked to be, it is at least 136 pixels wide (or its
// frame and widest item: 8 + 176) and as high as its caption, borders and the
// bar's rows at that width (20 + 4 + 4 and 20 a row).
TEST_F(HeadlessTest, WindowsAreNeverSmallerThanTheirMinimumTrackingSize) {
  WNDCLASSA wideClass{};
  wideClass.lpfnWndProc = TestWndProc;
  wideClass.hInstance = instance;
  wideClass.lpszMenuName = "WIDE";
  wideClass.lpszClassName = "Wide";
  ASSERT_NE(RegisterClassA(&wideClass), 0);
  HWND wide = CreateWindowExA(0, "Wide", "wide", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, instance, nullptr);
  ASSERT_NE(wide, nullptr);
  struct Case { const char* menu; int width, height; const char* window; };
  const Case cases[] = {
      {"BAR", 10, 10, "136x68 client 128x0 rows 2"},      // rows: Open the file + Two, Three times
      {"BAR", 137, 200, "137x200 client 129x132 rows 2"},
      {"BAR", 300, 10, "300x68 client 292x20 rows 1"},      // as high as the most rows, the 2 at 136
      {"WIDE", 10, 10, "184x68 client 176x0 rows 2"},
  };
  HMENU wideMenu = GetMenu(wide);
  ASSERT_EQ(GetMenuState(wideMenu, 2, MF_BYCOMMAND), MF_ENABLED);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.menu) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    HWND w = std::string(c.menu) == "BAR" ? window : wide;
    EXPECT_TRUE(SetWindowPos(w, HWND_TOP, 0, 0, c.width, c.height, SWP_NOMOVE));
    RECT frame, client;
    GetWindowRect(w, &frame);
    GetClientRect(w, &client);
    EXPECT_EQ(std::to_string(frame.right - frame.left) + "x" + std::to_string(frame.bottom - frame.top) + " client " +
                  std::to_string(client.right) + "x" + std::to_string(client.bottom) + " rows " +
                  std::to_string(HeadlessMenuRows(w)),
              c.window);
  }
}

TEST_F(HeadlessTest, GreyedItemsCannotBeChosenAndTheBarShowsStatesWhenDrawn) {
  HMENU menu = GetMenu(window);
  EXPECT_EQ(EnableMenuItem(menu, 2, MF_GRAYED | MF_DISABLED), static_cast<BOOL>(MF_ENABLED));
  EXPECT_EQ(EnableMenuItem(menu, 9, MF_GRAYED), -1);
  EXPECT_EQ(HeadlessShownMenuItemState(window, 2), static_cast<int>(MF_ENABLED));
  DrawMenuBar(window);
  EXPECT_EQ(HeadlessShownMenuItemState(window, 2), static_cast<int>(MF_GRAYED | MF_DISABLED));
  EXPECT_FALSE(HeadlessChooseMenuItem(window, 2));
  EXPECT_FALSE(HeadlessChooseMenuItem(window, 9));
  EXPECT_TRUE(HeadlessChooseMenuItem(window, 1));
}

// A key of the table with its modifiers exactly is its command (high word 1); a
// greyed item's key is taken and does nothing; other keys and modifiers come as
// WM_KEYDOWN with the state of Ctrl and Shift.
TEST_F(HeadlessTest, AcceleratorsTurnKeysIntoCommandsOfItemsThatAreOffered) {
  HACCEL keys = LoadAcceleratorsA(instance, "KEYS");
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(LoadAcceleratorsA(instance, "NONE"), nullptr);
  EnableMenuItem(GetMenu(window), 2, MF_GRAYED | MF_DISABLED);
  Actions = {[&] { HeadlessPressKey(window, 'O', FCONTROL); }, [&] { HeadlessPressKey(window, 'O', 0); },
             [&] { HeadlessPressKey(window, 'O', FCONTROL | FSHIFT); }, [&] { HeadlessPressKey(window, 'T', FCONTROL); },
             [&] { HeadlessPressKey(window, VK_SPACE, 0); }, [&] { HeadlessPressKey(window, VK_SPACE, FSHIFT); },
             [&] { HeadlessPressKey(window, VK_RIGHT, 0); }};
  Run(keys);
  EXPECT_EQ(Seen, (std::vector<std::string>{"command 1 by key", "key 79", "key 79 ctrl shift", "command 3 by key",
                                            "command 9 by key", "key 39"}));
}

TEST_F(HeadlessTest, MonitorIsTheScreenThatWasSet) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info));
  EXPECT_EQ(info.rcWork.right, HEADLESS_SCREEN_WIDTH);
  EXPECT_EQ(info.rcWork.bottom, HEADLESS_SCREEN_HEIGHT);
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  RECT panelAbove{0, 30, 800, 600};
  HeadlessSetScreen(800, 600, &panelAbove);
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info));
  EXPECT_EQ(std::vector<LONG>({info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom,
                               info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom}),
            std::vector<LONG>({0, 0, 800, 600, 0, 30, 800, 600}));
  info.cbSize = 0;
  EXPECT_FALSE(GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info));
}

// With memory gone a window cannot grow (it keeps its size and pixels) and no
// palette can be made; both work again once memory is back.
TEST_F(HeadlessTest, OutOfMemoryFailsSizingAndPalettesWithoutThrowing) {
  LOGPALETTE logical{0x300, 2, {}};
  HeadlessRunOutOfMemory(true);
  EXPECT_FALSE(SetWindowPos(window, HWND_TOP, 0, 0, 400, 300, SWP_NOMOVE));
  RECT frame;
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.right - frame.left, 200);
  PlatformSurface surface;
  ASSERT_TRUE(HeadlessWindowSurface(window, &surface));
  EXPECT_EQ(surface.width, 192);
  EXPECT_EQ(CreatePalette(&logical), nullptr);
  HeadlessRunOutOfMemory(false);
  EXPECT_TRUE(SetWindowPos(window, HWND_TOP, 0, 0, 400, 300, SWP_NOMOVE));
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.right - frame.left, 400);
  EXPECT_NE(CreatePalette(&logical), nullptr);
}

TEST_F(HeadlessTest, ClosingDestroysTheWindowAndEndsItsTimers) {
  SetTimer(window, 1, 1, nullptr);
  Actions = {[&] { HeadlessCloseWindow(window); }};
  EXPECT_EQ(Run(), 7);
  EXPECT_EQ(Seen, (std::vector<std::string>{"destroy"}));
  EXPECT_FALSE(HeadlessWindowExists(window));
  EXPECT_EQ(HeadlessTimerPeriod(window, 1), -1);
}

TEST_F(HeadlessTest, LoopEndsWhenTheUserHasNothingMoreToDo) {
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(HeadlessWindowExists(window));
}

TEST_F(HeadlessTest, DialogsAnswerInOrderAndRefuseWhatDoesNotFit) {
  HeadlessAnswerOpenDialog("/a/b.dcx");
  HeadlessCancelOpenDialog();
  HeadlessAnswerOpenDialog("/a/much-too-long.dcx");
  HeadlessAnswerSaveDialog({"/out/f.bmp", 45, 8, 2, 3, 4});

  char file[16] = "";
  const char filters[] = "DCX \0*.dcx\0ALL\0*.*\0";
  OPENFILENAMEA ofn{};
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrFilter = filters;
  ofn.lpstrTitle = "Open";
  EXPECT_TRUE(PlatformOpenFileDialog(window, &ofn));
  EXPECT_STREQ(file, "/a/b.dcx");
  EXPECT_FALSE(PlatformOpenFileDialog(window, &ofn));  // cancelled
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_FALSE(PlatformOpenFileDialog(window, &ofn));  // 20 bytes do not fit 16
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  EXPECT_STREQ(file, "/a/much-too-lon");               // cut to fit
  EXPECT_FALSE(PlatformOpenFileDialog(window, &ofn));  // no answer left
  EXPECT_EQ(CommDlgExtendedError(), 0u);

  PlatformSaveChoices choices{};
  choices.dither = 1;
  ofn.lpstrTitle = "Save";
  EXPECT_TRUE(PlatformSaveFileDialog(window, &ofn, &choices));
  EXPECT_STREQ(file, "/out/f.bmp");
  EXPECT_EQ(choices.format, 45);
  EXPECT_EQ(choices.bitsPerPixel, 8);
  EXPECT_EQ(choices.quality, 2);
  EXPECT_EQ(choices.mode, 3);
  EXPECT_EQ(choices.count, 4);
  EXPECT_EQ(choices.dither, 1);

  const std::vector<HeadlessModal>& modals = HeadlessModals();
  ASSERT_EQ(modals.size(), 5u);
  EXPECT_EQ(modals[0].kind, HEADLESS_OPEN_DIALOG);
  EXPECT_EQ(modals[0].title, "Open");
  EXPECT_EQ(modals[0].filters, (std::vector<std::string>{"DCX ", "*.dcx", "ALL", "*.*"}));
  EXPECT_EQ(modals[4].kind, HEADLESS_SAVE_DIALOG);
  EXPECT_EQ(modals[4].title, "Save");
}

// A box with one button is answered OK; a Yes/No box its default button (the
// second with MB_DEFBUTTON2) unless an answer waits.
TEST_F(HeadlessTest, MessageBoxesAnswerWithTheirDefaultButtonOrTheAnswerWaiting) {
  EXPECT_EQ(MessageBoxA(window, "a", "t", MB_OK), IDOK);
  EXPECT_EQ(MessageBoxA(window, "b", "t", MB_YESNO), IDYES);
  EXPECT_EQ(MessageBoxA(window, "c", "t", MB_YESNO | MB_DEFBUTTON2), IDNO);
  HeadlessAnswerMessageBox(IDYES);
  HeadlessAnswerMessageBox(IDNO);
  EXPECT_EQ(MessageBoxA(window, "d", "t", MB_OK), IDOK);  // takes no answer
  EXPECT_EQ(MessageBoxA(window, "e", "t", MB_YESNO | MB_DEFBUTTON2), IDYES);
  EXPECT_EQ(MessageBoxA(window, "f", "t", MB_YESNO), IDNO);
  EXPECT_EQ(HeadlessModals().back().answer, IDNO);
}

// The window of 400 x 300 has 392 x 252 inside its frame and menu bar; each bar
// shown takes 16 of it. Windows shows them at first, with a range of 0 to 100.
TEST_F(HeadlessTest, ScrollBarsTakeRoomWhileTheirRangeHoldsMorePagesThanOne) {
  HWND bars = CreateWindowExA(0, "Test", "bars", WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL, 0, 0, 400, 300,
                              nullptr, nullptr, instance, nullptr);
  ASSERT_NE(bars, nullptr);
  auto client = [&] {
    RECT rect;
    GetClientRect(bars, &rect);
    return std::to_string(rect.right) + "x" + std::to_string(rect.bottom) + " " +
           (HeadlessScrollBarShown(bars, SB_HORZ) ? "H" : "-") + (HeadlessScrollBarShown(bars, SB_VERT) ? "V" : "-");
  };
  EXPECT_EQ(client(), "376x236 HV");
  Seen.clear();
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 999, 236, 900, 0};
  EXPECT_EQ(SetScrollInfo(bars, SB_VERT, &info, TRUE), 764);  // held to the last page: 999 - 236 + 1
  info = SCROLLINFO{sizeof info, SIF_RANGE | SIF_PAGE, 0, 99, 376, 0, 0};
  SetScrollInfo(bars, SB_HORZ, &info, TRUE);  // a page holds the range: the bar goes
  EXPECT_EQ(client(), "376x252 -V");
  info = SCROLLINFO{sizeof info, SIF_PAGE, 0, 0, 1000, 0, 0};
  EXPECT_EQ(SetScrollInfo(bars, SB_VERT, &info, TRUE), 0);
  EXPECT_EQ(client(), "392x252 --");
  EXPECT_EQ(Seen, (std::vector<std::string>{"size 376x252", "size 392x252"}));

  info = SCROLLINFO{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 1999, 392, 100, 0};
  SetScrollInfo(bars, SB_HORZ, &info, TRUE);
  EXPECT_EQ(client(), "392x236 H-");
  SCROLLINFO read{sizeof read, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(bars, SB_HORZ, &read));
  EXPECT_EQ(std::vector<int>({read.nMin, read.nMax, static_cast<int>(read.nPage), read.nPos, read.nTrackPos}),
            std::vector<int>({0, 1999, 392, 100, 100}));

  // Using a bar tells the window, and moves nothing until it sets the position.
  Seen.clear();
  EXPECT_FALSE(HeadlessUseScrollBar(bars, SB_VERT, SB_LINEDOWN, 0));  // not shown
  EXPECT_TRUE(HeadlessUseScrollBar(bars, SB_HORZ, SB_PAGEDOWN, 0));
  EXPECT_TRUE(HeadlessUseScrollBar(bars, SB_HORZ, SB_THUMBTRACK, 1500));
  Actions = {[] {}};
  Run();
  EXPECT_EQ(Seen, (std::vector<std::string>{"hscroll 3 0", "hscroll 5 1500"}));
  ASSERT_TRUE(GetScrollInfo(bars, SB_HORZ, &read));
  EXPECT_EQ(read.nPos, 100);
  EXPECT_EQ(read.nTrackPos, 1500);
}

TEST_F(HeadlessTest, TitleAndClockAreWhatWasSet) {
  EXPECT_TRUE(SetWindowTextA(window, "a - page 1 of 2"));
  EXPECT_STREQ(HeadlessWindowTitle(window), "a - page 1 of 2");
  Actions = {[] { HeadlessWait(25); }};
  Run();
  EXPECT_EQ(GetTickCount(), 25u);
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), HEADLESS_SCROLL_BAR);
}

TEST_F(HeadlessTest, PalettesRealiseTheirEntriesAndAreDeletedOnce) {
  LOGPALETTE logical{0x300, 3, {}};
  HPALETTE palette = CreatePalette(&logical);
  ASSERT_NE(palette, nullptr);
  logical.palNumEntries = 0;
  EXPECT_EQ(CreatePalette(&logical), nullptr);
  EXPECT_EQ(HeadlessLivePalettes(), 1);

  HDC dc = GetDC(window);
  EXPECT_EQ(RealizePalette(dc), 0u);  // the default palette
  HPALETTE previous = SelectPalette(dc, palette, FALSE);
  EXPECT_EQ(RealizePalette(dc), 3u);
  EXPECT_EQ(SelectPalette(dc, previous, FALSE), palette);
  PlatformSurface surface;
  EXPECT_TRUE(PlatformGetSurface(dc, &surface));
  ReleaseDC(window, dc);
  EXPECT_FALSE(PlatformGetSurface(dc, &surface));  // a released context no longer reaches the pixels

  EXPECT_TRUE(DeleteObject(palette));
  EXPECT_FALSE(DeleteObject(palette));
  EXPECT_FALSE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(HeadlessLivePalettes(), 0);
}

}  // namespace

namespace {

// The actions of the "do" lines of a mouse_messages.txt, each step one action of
// the user, and the lines the window must write.
struct MouseScript {
  std::vector<std::function<void(HWND)>> steps;
  std::vector<std::string> expected;
};

MouseScript ReadMouseScript(const char* path) {
  MouseScript script;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string first, action;
    words >> first;
    if (first != "do") {
      script.expected.push_back(line);
      continue;
    }
    words >> action;
    int x = 0, y = 0, x2 = 0, y2 = 0, notches = 0;
    auto moveTo = [&script](int px, int py) { script.steps.push_back([=](HWND w) { HeadlessMovePointer(w, px, py); }); };
    auto press = [&script](bool down) { script.steps.push_back([=](HWND w) { HeadlessPressButton(w, down); }); };
    if (action == "click" && words >> x >> y) {
      moveTo(x, y);
      press(true);
      press(false);
    } else if (action == "drag" && words >> x >> y >> x2 >> y2) {
      moveTo(x, y);
      press(true);
      moveTo(x2, y2);
      press(false);
    } else if (action == "wheel" && words >> notches >> x >> y) {
      std::string modifier;
      words >> modifier;
      BYTE held = modifier == "ctrl" ? FCONTROL : 0;
      moveTo(x, y);
      script.steps.push_back([=](HWND w) { HeadlessTurnWheel(w, notches, held); });
    } else {
      ADD_FAILURE() << "not a mouse action: " << line;
    }
  }
  return script;
}

std::vector<std::string> MouseLines;

// The same file drives the GTK and the Win32 backends (tests/viewer/desktop/mouse_test.py,
// tests/windows/mouse_exe_test.py), so the three give one program the same messages.
TEST(HeadlessMouse, MessagesAreThoseOfTheDesktopBackends) {
  HeadlessReset();
  MouseLines.clear();
  HINSTANCE instance = PlatformStartup(nullptr, nullptr, &Resources);
  HWND window = MakeMouseLogWindow(instance, 200, 150, [](const std::string& line) { MouseLines.push_back(line); });
  ASSERT_NE(window, nullptr);
  MouseScript script = ReadMouseScript(MOUSE_MESSAGES);
  ASSERT_FALSE(script.steps.empty());
  static size_t next;
  static MouseScript* steps;
  static HWND target;
  next = 0, steps = &script, target = window;
  HeadlessSetInputSource([](void*) {
    if (next == steps->steps.size()) return false;
    steps->steps[next++](target);
    return true;
  }, nullptr);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0)) DispatchMessageA(&message);
  EXPECT_EQ(MouseLines, script.expected);
  EXPECT_EQ(GetCapture(), nullptr);
}

}  // namespace
