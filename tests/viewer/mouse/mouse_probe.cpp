// movie-mouse-probe: the window of mouse_log.cpp on the desktop's own backend
// (GTK, or Win32 under Wine), each line on standard output as it comes. First it
// writes "origin X Y", the client area's top-left corner on the screen, so that
// its driver knows where to point.
#include <cstdio>

#include "tests/viewer/mouse/mouse_log.h"

int main(int argc, char** argv) {
  static const PlatformResources none{nullptr, 0, nullptr, 0};
  HINSTANCE instance = PlatformStartup(&argc, &argv, &none);
  HWND window = MakeMouseLogWindow(instance, 200, 150, [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  });
  if (window == nullptr) return 1;
  POINT origin{0, 0};
  ScreenToClient(window, &origin);
  std::printf("origin %d %d\n", static_cast<int>(-origin.x), static_cast<int>(-origin.y));
  std::fflush(stdout);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0)) DispatchMessageA(&message);
  return 0;
}
