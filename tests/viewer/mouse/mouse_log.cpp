/*
 * Turns one window's mouse messages into lines of text. The maker stores the callback, registers
 * the class and shows the window; the procedure then formats each message as the caller's loop
 * dispatches it. The callback is file-wide, so a later call replaces it for earlier windows too.
 */
#include "tests/viewer/mouse/mouse_log.h"

namespace {

void (*Write)(const std::string& line) = nullptr;

// Letters come in a fixed order: MK_CONTROL with MK_LBUTTON gives "LC".
std::string Keys(WPARAM keys) {
  std::string held;
  if (keys & MK_LBUTTON) held += 'L';
  if (keys & MK_SHIFT) held += 'S';
  if (keys & MK_CONTROL) held += 'C';
  return held.empty() ? "-" : held;
}

std::string At(int x, int y) { return std::to_string(x) + " " + std::to_string(y) + " "; }

LRESULT MouseLogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Read as signed, since a captured drag can leave the client area: 5 pixels left of it is -5,
  // not 65531.
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  switch (message) {
    case WM_LBUTTONDOWN:
      SetCapture(window);
      Write("down " + At(x, y) + Keys(wParam));
      return 0;
    case WM_LBUTTONUP:
      ReleaseCapture();
      Write("up " + At(x, y) + Keys(wParam));
      return 0;
    case WM_MOUSEMOVE:
      if (wParam & MK_LBUTTON) Write("move " + At(x, y) + Keys(wParam));
      return 0;
    case WM_MOUSEWHEEL: {
      // Wheel messages carry screen coordinates, unlike the others here, so they are converted
      // first.
      POINT point{x, y};
      ScreenToClient(window, &point);
      Write("wheel " + std::to_string(GET_WHEEL_DELTA_WPARAM(wParam)) + " " + At(point.x, point.y) +
            Keys(GET_KEYSTATE_WPARAM(wParam)));
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

HWND MakeMouseLogWindow(HINSTANCE instance, int x, int y, void (*write)(const std::string& line)) {
  // Set before the window exists, because the procedure calls it without a check.
  Write = write;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = MouseLogProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = "MouseLog";
  if (!RegisterClassA(&windowClass)) return nullptr;
  HWND window = CreateWindowExA(0, "MouseLog", "Mouse log", WS_OVERLAPPEDWINDOW, x, y, 400, 300, nullptr, nullptr,
                                instance, nullptr);
  if (window == nullptr) return nullptr;
  ShowWindow(window, SW_SHOWDEFAULT);
  UpdateWindow(window);
  return window;
}
