// The viewer's resources: the menu bar MENU_MAIN, the keys MOVIE_KEYS and the
// program icon Movie, looked up by name by the platform as a resource script's would be.
#include <array>

#include "viewer/desktop/film_strip.h"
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
    // The view: Ctrl+0 the fit, Ctrl+1 1:1, Ctrl with + (or =) and - zoom; Up and Down scroll.
    {FVIRTKEY | FCONTROL, '0', IDM_ZOOM_FIT},  {FVIRTKEY | FCONTROL, '1', IDM_ZOOM_ACTUAL},
    {FVIRTKEY | FCONTROL | FSHIFT, VK_OEM_PLUS, IDM_ZOOM_IN}, {FVIRTKEY | FCONTROL, VK_OEM_PLUS, IDM_ZOOM_IN},
    {FVIRTKEY | FCONTROL, VK_ADD, IDM_ZOOM_IN},
    {FVIRTKEY | FCONTROL, VK_OEM_MINUS, IDM_ZOOM_OUT}, {FVIRTKEY | FCONTROL, VK_SUBTRACT, IDM_ZOOM_OUT},
    {FVIRTKEY, VK_UP, IDM_SCROLL_UP},          {FVIRTKEY, VK_DOWN, IDM_SCROLL_DOWN},
    {FVIRTKEY, VK_ESCAPE, IDM_EXIT},           {FVIRTKEY | FCONTROL, 'Q', IDM_EXIT},
};
static const PlatformAcceleratorResource Accelerators[] = {
    {"MOVIE_KEYS", MovieKeys, static_cast<int>(sizeof MovieKeys / sizeof MovieKeys[0])}};

// The icon at 16 pixels, as the desktop's and Windows' icon files show it.
static constexpr std::array<uint32_t, FILM_STRIP_SMALL * FILM_STRIP_SMALL> MovieIconPixels = FilmStripSmall();
static const PlatformIconResource Icons[] = {{"Movie", FILM_STRIP_SMALL, FILM_STRIP_SMALL, MovieIconPixels.data()}};

const PlatformResources MovieResources{Menus, 1, Icons, 1, Accelerators, 1};
