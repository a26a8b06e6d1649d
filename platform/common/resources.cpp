// The program's resources, looked up by name as a resource script's would be.
#include <cstring>

#include "platform/common/platform_common.h"

// The resource of that name in one of the program's lists, or null.
template <class Resource>
static const Resource* FindByName(HINSTANCE instance, const Resource* PlatformResources::*list,
                                  int PlatformResources::*count, LPCSTR name) {
  if (instance == nullptr || instance->resources == nullptr || name == nullptr) return nullptr;
  const PlatformResources& resources = *instance->resources;
  for (int i = 0; i < resources.*count; ++i) {
    if (std::strcmp((resources.*list)[i].name, name) == 0) return &(resources.*list)[i];
  }
  return nullptr;
}

const PlatformMenuResource* MenuResourceFind(HINSTANCE instance, LPCSTR name) {
  return FindByName(instance, &PlatformResources::menus, &PlatformResources::menuCount, name);
}

const PlatformAcceleratorResource* AcceleratorResourceFind(HINSTANCE instance, LPCSTR name) {
  return FindByName(instance, &PlatformResources::accelerators, &PlatformResources::acceleratorCount, name);
}

const PlatformIconResource* IconFind(HINSTANCE instance, LPCSTR name) {
  return FindByName(instance, &PlatformResources::icons, &PlatformResources::iconCount, name);
}
