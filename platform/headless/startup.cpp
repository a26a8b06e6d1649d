// Start-up and reset of the headless backend, the program's resources and the
// system cursors.
#include <cstring>

#include "platform/headless/headless_internal.h"

HeadlessState Headless;

static PlatformCursor HeadlessArrowCursor{IDC_ARROW};
static PlatformCursor HeadlessWaitCursor{IDC_WAIT};

// Icons handed out by LoadIconA; they live as long as the program's resources.
static std::vector<std::unique_ptr<PlatformIcon>> HeadlessIcons;

HINSTANCE PlatformStartup(int*, char***, const PlatformResources* resources) {
  Platform.instance.resources = resources;
  // The pointer rests on a window, which shows its class cursor: the arrow.
  Headless.cursor = &HeadlessArrowCursor;
  return &Platform.instance;
}

void HeadlessReset() {
  Platform = PlatformState{};
  Headless = HeadlessState{};
  HeadlessIcons.clear();
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (instance != nullptr || name == nullptr) return nullptr;
  if (std::strcmp(name, IDC_ARROW) == 0) return &HeadlessArrowCursor;
  if (std::strcmp(name, IDC_WAIT) == 0) return &HeadlessWaitCursor;
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous = Headless.cursor;
  Headless.cursor = cursor;
  return previous;
}

const char* HeadlessCursorName() { return Headless.cursor ? Headless.cursor->name : nullptr; }

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  if (instance == nullptr || instance->resources == nullptr || name == nullptr) return nullptr;
  const PlatformResources& resources = *instance->resources;
  for (int i = 0; i < resources.iconCount; ++i) {
    if (std::strcmp(resources.icons[i].name, name) == 0) {
      HeadlessIcons.push_back(std::make_unique<PlatformIcon>(PlatformIcon{&resources.icons[i]}));
      return HeadlessIcons.back().get();
    }
  }
  return nullptr;
}
