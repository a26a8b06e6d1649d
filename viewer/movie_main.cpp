// The entry point of movie: the shell has already split and unquoted the
// arguments, so the first one is the path of the movie, blanks and all; the
// others are ignored. --help and --version are answered before any window opens
// (a file of either name is opened as ./--help).
#include <cstdio>
#include <cstring>

#include "viewer/viewer.h"

// What viewer/movie.1 says at more length.
static const char Usage[] =
    "Usage: movie [MOVIE-FILE]\n"
    "Shows the pages of a multi-page DCX, TIFF or GIF file, or a PCX, PNG, BMP or\n"
    "JPEG file, one at a time and plays them as an animation. The menu bar is the\n"
    "whole interface; the title says which page of how many is shown.\n"
    "\n"
    "  MOVIE-FILE   the movie opened at start-up: one path, blanks and all\n"
    "  --help       print this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Keys, each while its menu item is offered, besides Alt with an item's\n"
    "underlined letter:\n"
    "  Space                 Pause, else Continue, else Start\n"
    "  Right, Page Down      the next page\n"
    "  Left, Page Up         the previous page\n"
    "  Home, End             the first and the last page\n"
    "  +, =, keypad +        Faster\n"
    "  -, keypad -           Slower\n"
    "  Ctrl+O, Ctrl+S        Open, Save\n"
    "  Escape, Ctrl+Q        Exit\n"
    "and, while a page is shown:\n"
    "  Ctrl+0, Ctrl+1        the fit, 1:1\n"
    "  Ctrl++, Ctrl+=, Ctrl+keypad +   zoom in a step (to 8 times)\n"
    "  Ctrl+-, Ctrl+keypad -           zoom out a step (to an eighth)\n"
    "  Up, Down              scroll a page larger than the window\n"
    "\n"
    "The mouse: the wheel scrolls a page larger than the window and otherwise\n"
    "turns the pages (towards you: the next); Ctrl with the wheel zooms around\n"
    "the pointer; dragging with the left button moves the page.\n"
    "A page larger than the screen is shown scaled down to fit it.\n";

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("movie (HALVEX Movie Viewer) " HALVEX_VERSION);
    return 0;
  }
  HINSTANCE instance = PlatformStartup(&argc, &argv, &MovieResources);
  static char noArgument[] = "";
  return WinMain(instance, nullptr, argc > 1 ? argv[1] : noArgument, SW_SHOWDEFAULT);
}
