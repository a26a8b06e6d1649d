// The program's resources, looked up by name as a resource script's would be.
#include <cstring>

#include "platform/common/platform_common.h"

const PlatformMenuResource* MenuResourceFind(HINSTANCE instance, LPCSTR name) {
  if (instance == nullptr || instance->resources == nullptr || name == nullptr) return nullptr;
  const PlatformResources& resources = *instance->resources;
  for (int i = 0; i < resources.menuCount; ++i) {
    if (std::strcmp(resources.menus[i].name, name) == 0) return &resources.menus[i];
  }
  return nullptr;
}

const PlatformAcceleratorResource* AcceleratorResourceFind(HINSTANCE instance, LPCSTR name) {
  if (instance == nullptr || instance->resources == nullptr || name == nullptr) return nullptr;
  const PlatformResources& resources = *instance->resources;
  for (int i = 0; i < resources.acceleratorCount; ++i) {
    if (std::strcmp(resources.accelerators[i].name, name) == 0) return &resources.accelerators[i];
  }
  return nullptr;
}

const PlatformIconResource* IconFind(HINSTANCE instance, LPCSTR name) {
  if (instance == nullptr || instance->resources == nullptr || name == nullptr) return nullptr;
  const PlatformResources& resources = *instance->resources;
  for (int i = 0; i < resources.iconCount; ++i) {
    if (std::strcmp(resources.icons[i].name, name) == 0) return &resources.icons[i];
  }
  return nullptr;
}
