// The program's start, the window class and the main window, the window
// procedure's dispatch, and what happens at creation and destruction.
#include <cstring>

#include "viewer/viewer.h"

static bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR arguments, int showCommand) {
  SaveFileName = OPENFILENAMEA{};
  SaveDialog = SaveDialogRecord{};
  if (previousInstance == nullptr && !RegisterMovieClass(instance)) return 0;

  // The argument is one path, blanks and all; only leading white space is dropped.
  const char* name = arguments;
  while (IsWhiteSpace(*name)) ++name;
  CommandFile = name;

  if (!CreateMovieWindow(instance, showCommand)) return 0;
  HACCEL keys = LoadAcceleratorsA(instance, "MOVIE_KEYS");
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0)) {
    if (TranslateAcceleratorA(message.hwnd, keys, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}

ATOM RegisterMovieClass(HINSTANCE instance) {
  WNDCLASSA windowClass{};
  windowClass.style = 0;
  windowClass.lpfnWndProc = MovieWndProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, "Movie");
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszMenuName = "MENU_MAIN";
  windowClass.lpszClassName = "MovieClass";
  return RegisterClassA(&windowClass);
}

int CreateMovieWindow(HINSTANCE instance, int showCommand) {
  // The scroll bars come up while a page is zoomed larger than the client area.
  HWND window = CreateWindowExA(0, "MovieClass", "HALVEX Movie Viewer 3.20", WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL,
                                0, 0, 550, 200, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 0;
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  return 1;
}

LRESULT MovieWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate(window);
      return 0;
    case WM_DESTROY:
      OnDestroy(window);
      return 0;
    case WM_PAINT:
      OnPaint(window);
      return 0;
    case WM_SIZE:
      OnSize(window, LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
      return 0;
    case WM_COMMAND:
      OnCommand(window, LOWORD(wParam));
      return 0;
    case WM_TIMER:
      if (wParam == TITLE_TIMER) OnTitleTimer(window);
      else OnTimer(window);
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      OnScrollBar(window, message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL:
      OnMouseWheel(window, wParam, lParam);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      OnLeftButton(window, message == WM_LBUTTONDOWN, lParam);
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(window, wParam, lParam);
      return 0;
    case WM_QUERYNEWPALETTE:
      return LOWORD(OnQueryNewPalette(window));
    case WM_PALETTECHANGED:
      OnPaletteChanged(window, reinterpret_cast<HWND>(wParam));
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

void OnCreate(HWND window) {
  MainMenu = GetMenu(window);
  // No image is held yet: every item but Open and Exit comes out greyed. The
  // window is not shown yet, so the menu bar is not redrawn.
  SetMenuRow(MainMenu, ROW_CREATED);
  HideScrollBars(window);  // the page fits the window until it is zoomed
  Palette = nullptr;
  SetDisplayOptions(TK_DISPLAY_ORIENTATION, TK_ON);
  if (!CommandFile.empty()) StartupLoad(window);
}

void OnDestroy(HWND) {
  if (HoldsImage()) ReleaseImage(&Bitmap);
  ReleaseScaledPage();
  if (Palette != nullptr) {
    DeleteObject(Palette);
    Palette = nullptr;
  }
  // A running timer ends with the window.
  PostQuitMessage(0);
}
