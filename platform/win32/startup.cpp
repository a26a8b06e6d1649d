// Start-up, the program's resources and its window classes on Windows. The menu,
// icon and accelerator resources are the program's data (PlatformResources), so
// the backend makes the real menu bar, icon and accelerator table from them;
// everything else a class and its windows do is Windows' own.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/platform_common.h"
#include "platform/win32/winapi.h"

namespace {

PlatformInstance Win32Instance{nullptr};

// A class the program registered: its window procedure and the menu resource its
// windows get.
struct Win32Class {
  std::string name;
  WNDPROC procedure;
  const PlatformMenuResource* menu;
};
std::vector<std::unique_ptr<Win32Class>> Win32Classes;  // the pointers are the classes' `program`

const Win32Class* Win32FindClass(LPCSTR name) {
  for (const auto& c : Win32Classes) {
    if (c->name == name) return c.get();
  }
  return nullptr;
}

WinApiHandle Win32MenuBarOf(const PlatformMenuResource& resource) {
  std::vector<WinApiMenuItem> items;
  for (int i = 0; i < resource.itemCount; ++i) items.push_back({resource.items[i].id, resource.items[i].text});
  return WinApiNewMenuBar(items.data(), resource.itemCount);
}

}  // namespace

HINSTANCE PlatformStartup(int*, char***, const PlatformResources* resources) {
  Win32Instance.resources = resources;
  return &Win32Instance;
}

intptr_t Win32ProgramProcedure(void* program, WinApiHandle window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) {
  return static_cast<const Win32Class*>(program)->procedure(static_cast<HWND>(window), message, wParam, lParam);
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
  if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr || windowClass->lpszClassName == nullptr) return 0;
  if (Win32FindClass(windowClass->lpszClassName) != nullptr) return 0;
  const PlatformMenuResource* menu = nullptr;
  if (windowClass->lpszMenuName != nullptr) {
    menu = MenuResourceFind(windowClass->hInstance, windowClass->lpszMenuName);
    if (menu == nullptr) return 0;
  }
  auto registered = std::make_unique<Win32Class>(
      Win32Class{windowClass->lpszClassName, windowClass->lpfnWndProc, menu});
  ATOM atom = WinApiRegisterClass(windowClass->lpszClassName, registered.get(), windowClass->hIcon,
                                 windowClass->hCursor, windowClass->hbrBackground);
  if (atom != 0) Win32Classes.push_back(std::move(registered));
  return atom;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE, void*) {
  if (className == nullptr) return nullptr;
  const Win32Class* windowClass = Win32FindClass(className);
  WinApiHandle bar = menu;
  if (bar == nullptr && windowClass != nullptr && windowClass->menu != nullptr) {
    bar = Win32MenuBarOf(*windowClass->menu);
    if (bar == nullptr) return nullptr;
  }
  WinApiHandle window = WinApiCreateWindow(exStyle, className, title, style, x, y, width, height, parent, bar);
  // A window that was not made does not own the class menu made for it.
  if (window == nullptr && bar != menu) WinApiDeleteMenu(bar);
  return static_cast<HWND>(window);
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (instance != nullptr || name == nullptr) return nullptr;
  if (std::strcmp(name, IDC_ARROW) == 0) return static_cast<HCURSOR>(WinApiLoadCursor(WIN32_CURSOR_ARROW));
  if (std::strcmp(name, IDC_WAIT) == 0) return static_cast<HCURSOR>(WinApiLoadCursor(WIN32_CURSOR_WAIT));
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) { return static_cast<HCURSOR>(WinApiSetCursor(cursor)); }

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  const PlatformIconResource* icon = IconFind(instance, name);
  if (icon == nullptr) return nullptr;
  return static_cast<HICON>(WinApiNewIcon(icon->width, icon->height, icon->pixels));
}

HGDIOBJ GetStockObject(int object) { return WinApiStockObject(object); }

HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name) {
  const PlatformAcceleratorResource* table = AcceleratorResourceFind(instance, name);
  if (table == nullptr) return nullptr;
  std::vector<WinApiAccelerator> entries;
  for (int i = 0; i < table->entryCount; ++i) {
    const ACCEL& e = table->entries[i];
    entries.push_back({e.fVirt, e.key, e.cmd});
  }
  return static_cast<HACCEL>(WinApiNewAccelerators(entries.data(), table->entryCount));
}
