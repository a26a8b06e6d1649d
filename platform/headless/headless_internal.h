// The headless backend's own state: its windows' framebuffers and timers, the
// structs behind the handles that the shared part (platform/common/) leaves to the
// backend, and the one process-wide HeadlessState that every source of the backend
// shares.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/platform_common.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

struct PlatformCursor {
  LPCSTR name;
};
struct PlatformIcon {
  const PlatformIconResource* resource;
};
struct PlatformMonitor {
  RECT screen, workArea;
};

struct HeadlessTimer {
  UINT_PTR id;
  UINT period;
  uint64_t due;  // virtual time of the next tick
};

struct HeadlessWindow final : PlatformWindow {
  std::vector<uint32_t> pixels;  // clientWidth x clientHeight, 0x00RRGGBB
  std::vector<HeadlessTimer> timers;
};
inline HeadlessWindow* HeadlessWindowOf(HWND window) { return static_cast<HeadlessWindow*>(window); }

struct HeadlessState {
  uint64_t now = 0;
  uint64_t waitUntil = 0;
  HeadlessInputSource input = nullptr;
  void* inputContext = nullptr;
  bool refuseTimers = false;
  bool outOfMemory = false;
  PlatformMonitor monitor{{0, 0, HEADLESS_SCREEN_WIDTH, HEADLESS_SCREEN_HEIGHT},
                          {0, 0, HEADLESS_SCREEN_WIDTH, HEADLESS_SCREEN_HEIGHT}};

  uint32_t modalHold = 0;
  int modalDepth = 0;
  std::deque<std::string> openAnswers;          // an empty path stands for a cancel
  std::deque<HeadlessSaveAnswer> saveAnswers;   // likewise
  std::deque<int> boxAnswers;
  std::vector<HeadlessModal> modals;
  HeadlessModalObserver modalObserver = nullptr;
  void* modalContext = nullptr;
  std::vector<HeadlessPaint> paints;
  POINT pointer{0, 0};  // client coordinates of the window it was last moved over
  bool buttonDown = false;
};
extern HeadlessState Headless;

void HeadlessMeasureMenu(PlatformMenu& menu);  // each item's width from its text
// Runs a modal loop for HeadlessHoldModals' time: dispatches paints, timer ticks
// and posted messages, but asks no input.
void HeadlessRunModalLoop();
