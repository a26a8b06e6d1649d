// The viewer's main window playing at the shortest period while a message box is
// open in front of it: the test watches the pages change behind the box. The menu
// offers no way to open a box while playing, so this program opens one itself,
// from its own code, the way the viewer's own boxes are opened.
//   movie-modal-probe MOVIE
#include <cstdio>

#include "viewer/viewer.h"

int main(int argc, char** argv) {
  HINSTANCE instance = PlatformStartup(&argc, &argv, &MovieResources);
  if (argc != 2) {
    std::fprintf(stderr, "usage: movie-modal-probe MOVIE\n");
    return 2;
  }
  CommandFile = argv[1];
  if (!RegisterMovieClass(instance)) return 1;
  HWND window = CreateWindowExA(0, "MovieClass", "HALVEX Movie Viewer 3.20", WS_OVERLAPPEDWINDOW, 0, 0, 550, 200,
                                nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOWDEFAULT);
  UpdateWindow(window);

  // Start, then Faster ten times: the period halves from 1000 ms down to 1 ms.
  SendMessageA(window, WM_COMMAND, IDM_START, 0);
  for (int i = 0; i < 10; ++i) SendMessageA(window, WM_COMMAND, IDM_FASTER, 0);
  MessageBoxA(window, "Playing behind this box", "Modal probe", MB_ICONWARNING | MB_OK);

  DestroyWindow(window);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0)) DispatchMessageA(&message);
  return TimerPeriod == FASTEST_PERIOD ? 0 : 1;
}
