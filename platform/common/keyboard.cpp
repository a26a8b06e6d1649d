// The keyboard: the modifier keys' state as of the key posted last, and accelerator
// tables, which turn keys into the commands of the program's resources.
#include "platform/common/platform_common.h"

short GetKeyState(int virtualKey) {
  BYTE modifier = virtualKey == VK_SHIFT ? FSHIFT : virtualKey == VK_CONTROL ? FCONTROL : virtualKey == VK_MENU ? FALT : 0;
  return (Platform.keyModifiers & modifier) ? static_cast<short>(0x8000) : 0;
}

HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name) {
  static std::vector<std::unique_ptr<PlatformAccelerators>> loaded;  // they live as long as the resources
  const PlatformAcceleratorResource* resource = AcceleratorResourceFind(instance, name);
  if (resource == nullptr) return nullptr;
  loaded.push_back(std::make_unique<PlatformAccelerators>(PlatformAccelerators{resource}));
  return loaded.back().get();
}

int TranslateAcceleratorA(HWND window, HACCEL accelerators, MSG* message) {
  if (accelerators == nullptr || message == nullptr || message->message != WM_KEYDOWN || !WindowIsLive(window)) return 0;
  constexpr BYTE MODIFIERS = FSHIFT | FCONTROL | FALT;
  const PlatformAcceleratorResource& table = *accelerators->resource;
  for (int i = 0; i < table.entryCount; ++i) {
    const ACCEL& entry = table.entries[i];
    if (!(entry.fVirt & FVIRTKEY) || entry.key != message->wParam ||
        (entry.fVirt & MODIFIERS) != (Platform.keyModifiers & MODIFIERS)) {
      continue;
    }
    const MenuItem* item = MenuFindItem(window->menu.get(), entry.cmd);
    if (item == nullptr || item->state == MF_ENABLED) SendMessageA(window, WM_COMMAND, uintptr_t{1} << 16 | entry.cmd, 0);
    return 1;
  }
  return 0;
}
