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
  Platform.cursor = &HeadlessArrowCursor;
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

// The cursor is what HeadlessCursorName reads; there is no pointer to show it on.
void BackendShowCursor(HCURSOR) {}

const char* HeadlessCursorName() { return Platform.cursor ? Platform.cursor->name : nullptr; }

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  const PlatformIconResource* resource = IconFind(instance, name);
  if (resource == nullptr) return nullptr;
  HeadlessIcons.push_back(std::make_unique<PlatformIcon>(PlatformIcon{resource}));
  return HeadlessIcons.back().get();
}
