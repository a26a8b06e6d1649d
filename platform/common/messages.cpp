// Posted messages and the quit message, the order in which GetMessageA and the
// modal loops take what is pending, dispatching and sending. How a loop waits while
// nothing is pending is each backend's own (a virtual clock, the GLib main loop).
#include "platform/common/platform_common.h"

void MessagePost(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Platform.posted.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
}

void MessagePostKey(HWND window, WORD virtualKey, BYTE modifiers) {
  Platform.keyModifiers = modifiers;
  MessagePost(window, WM_KEYDOWN, virtualKey, 1);  // lParam: a repeat count of 1
}

static LPARAM PointLParam(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(x)), static_cast<WORD>(static_cast<int16_t>(y)));
}

void MessagePostMouse(HWND window, UINT message, WPARAM keys, int x, int y) {
  MessagePost(window, message, keys, PointLParam(x, y));
}

void MessagePostWheel(HWND window, int delta, WPARAM keys, int x, int y) {
  POINT origin = WindowClientOrigin(window);
  MessagePost(window, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<WORD>(static_cast<int16_t>(delta))) << 16 | keys,
              PointLParam(origin.x + x, origin.y + y));
}

// The first shown window whose update rectangle is not empty, in creation order.
static HWND WindowToPaint() {
  for (const auto& w : Platform.windows) {
    if (w->visible && !w->destroyed && !RectEmpty(w->update)) return w.get();
  }
  return nullptr;
}

bool MessageTake(MSG* message, bool takeQuit) {
  if (!Platform.posted.empty()) {
    *message = Platform.posted.front();
    Platform.posted.pop_front();
  } else if (Platform.quitPosted) {
    if (!takeQuit) return false;
    Platform.quitPosted = false;
    *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(Platform.quitCode), 0, 0, {0, 0}};
  } else if (HWND window = WindowToPaint()) {
    *message = MSG{window, WM_PAINT, 0, 0, 0, {0, 0}};
  } else if (!BackendTakeTimerTick(message)) {
    return false;
  }
  message->time = BackendMessageTime();
  return true;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* message) {
  if (message == nullptr || !WindowIsLive(message->hwnd)) return 0;
  return message->hwnd->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!WindowIsLive(window)) return 0;
  return window->procedure(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
  Platform.quitPosted = true;
  Platform.quitCode = exitCode;
}
