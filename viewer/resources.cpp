// The viewer's resources: the menu bar MENU_MAIN, the keys MOVIE_KEYS and the
// program icon Movie, looked up by name by the platform as a resource script's would be.
#include <array>

#include "viewer/viewer.h"

static const PlatformMenuItemResource MainMenuItems[] = {
    {IDM_OPEN, "&Open..."},      {IDM_SAVE, "&Save..."},   {IDM_SPLIT, "Spli&t to Files"},
    {IDM_START, "Sta&rt"},       {IDM_STEP, "S&tep"},      {IDM_PAUSE, "&Pause"},
    {IDM_CONTINUE, "&Continue"}, {IDM_FASTER, "&Faster"},  {IDM_SLOWER, "S&lower"},
    {IDM_FORWARD, "For&ward"},   {IDM_REVERSE, "Re&verse"}, {IDM_EXIT, "E&xit"},
};
static const PlatformMenuResource Menus[] = {{"MENU_MAIN", MainMenuItems, 12}};

// Keys beside the menu bar's underlined letters. A key of a greyed item does nothing.
static const ACCEL MovieKeys[] = {
    {FVIRTKEY, VK_SPACE, IDM_PLAY_OR_PAUSE},
    {FVIRTKEY, VK_RIGHT, IDM_NEXT_PAGE},       {FVIRTKEY, VK_NEXT, IDM_NEXT_PAGE},
    {FVIRTKEY, VK_LEFT, IDM_PREVIOUS_PAGE},    {FVIRTKEY, VK_PRIOR, IDM_PREVIOUS_PAGE},
    {FVIRTKEY, VK_HOME, IDM_FIRST_PAGE},       {FVIRTKEY, VK_END, IDM_LAST_PAGE},
    // + is Shift with the = key on many layouts, a key of its own on others.
    {FVIRTKEY | FSHIFT, VK_OEM_PLUS, IDM_FASTER}, {FVIRTKEY, VK_OEM_PLUS, IDM_FASTER}, {FVIRTKEY, VK_ADD, IDM_FASTER},
    {FVIRTKEY, VK_OEM_MINUS, IDM_SLOWER},      {FVIRTKEY, VK_SUBTRACT, IDM_SLOWER},
    {FVIRTKEY | FCONTROL, 'O', IDM_OPEN},      {FVIRTKEY | FCONTROL, 'S', IDM_SAVE},
    {FVIRTKEY, VK_ESCAPE, IDM_EXIT},           {FVIRTKEY | FCONTROL, 'Q', IDM_EXIT},
};
static const PlatformAcceleratorResource Accelerators[] = {
    {"MOVIE_KEYS", MovieKeys, static_cast<int>(sizeof MovieKeys / sizeof MovieKeys[0])}};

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

const PlatformResources MovieResources{Menus, 1, Icons, 1, Accelerators, 1};
