// The entry point of movie: the shell has already split and unquoted the
// arguments, so the first one is the path of the movie, blanks and all; the
// others are ignored.
#include "viewer/viewer.h"

int main(int argc, char** argv) {
  HINSTANCE instance = PlatformStartup(&argc, &argv, &MovieResources);
  static char noArgument[] = "";
  return WinMain(instance, nullptr, argc > 1 ? argv[1] : noArgument, SW_SHOWDEFAULT);
}
