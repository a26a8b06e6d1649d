// The viewer's resources: the menu bar MENU_MAIN and the program icon Movie,
// looked up by name by the platform as a resource script's would be.
#include <array>

#include "viewer/viewer.h"

static const PlatformMenuItemResource MainMenuItems[] = {
    {IDM_OPEN, "&Open..."},      {IDM_SAVE, "&Save..."},   {IDM_SPLIT, "Spli&t to Files"},
    {IDM_START, "Sta&rt"},       {IDM_STEP, "S&tep"},      {IDM_PAUSE, "&Pause"},
    {IDM_CONTINUE, "&Continue"}, {IDM_FASTER, "&Faster"},  {IDM_SLOWER, "S&lower"},
    {IDM_FORWARD, "For&ward"},   {IDM_REVERSE, "Re&verse"}, {IDM_EXIT, "E&xit"},
};
static const PlatformMenuResource Menus[] = {{"MENU_MAIN", MainMenuItems, 12}};

// A strip of film: dark frame, sprocket holes, two light frames.
constexpr int ICON_SIZE = 16;
constexpr const char* MovieIconPicture[ICON_SIZE] = {
    "................", ".##############.", ".#o#o#o#o#o#o##.", ".##############.",
    ".#            #.", ".#            #.", ".#            #.", ".##############.",
    ".#            #.", ".#            #.", ".#            #.", ".##############.",
    ".#o#o#o#o#o#o##.", ".##############.", "................", "................",
};

// '.' transparent, '#' the film, 'o' a sprocket hole, ' ' a lit frame.
constexpr uint32_t IconColour(char c) {
  switch (c) {
    case '#': return 0xFF202020;
    case 'o': return 0xFFFFFFFF;
    case ' ': return 0xFFF0D080;
    default: return 0x00000000;
  }
}

constexpr std::array<uint32_t, ICON_SIZE * ICON_SIZE> IconPixels() {
  std::array<uint32_t, ICON_SIZE * ICON_SIZE> pixels{};
  for (int y = 0; y < ICON_SIZE; ++y) {
    for (int x = 0; x < ICON_SIZE; ++x) pixels[y * ICON_SIZE + x] = IconColour(MovieIconPicture[y][x]);
  }
  return pixels;
}
static constexpr std::array<uint32_t, ICON_SIZE * ICON_SIZE> MovieIconPixels = IconPixels();
static const PlatformIconResource Icons[] = {{"Movie", ICON_SIZE, ICON_SIZE, MovieIconPixels.data()}};

const PlatformResources MovieResources{Menus, 1, Icons, 1};
