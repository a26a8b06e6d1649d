// The message queue, the virtual clock and the timers: where GetMessageA and the
// modal loops find their next message, and where the user's input comes in.
#include <algorithm>

#include "platform/headless/headless_internal.h"

static HWND HeadlessWindowToPaint() {
  for (const auto& w : Platform.windows) {
    if (w->visible && !w->destroyed && !RectEmpty(w->update)) return w.get();
  }
  return nullptr;
}

// The timer that is due first, ties going to the window created first and then to
// the timer started first; null when none is due by `time`.
static HeadlessTimer* HeadlessFirstTimerDue(uint64_t time, HWND* owner) {
  HeadlessTimer* first = nullptr;
  for (const auto& w : Platform.windows) {
    for (HeadlessTimer& t : HeadlessWindowOf(w.get())->timers) {
      if (t.due <= time && (first == nullptr || t.due < first->due)) {
        first = &t;
        *owner = w.get();
      }
    }
  }
  return first;
}

static uint64_t HeadlessNextTimerDue() {
  uint64_t next = UINT64_MAX;
  for (const auto& w : Platform.windows) {
    for (const HeadlessTimer& t : HeadlessWindowOf(w.get())->timers) next = std::min(next, t.due);
  }
  return next;
}

static uint64_t HeadlessTickInterval(UINT period) { return std::max<UINT>(period, 1); }

// Fills `message` with what is pending, in the platform's order of priority, and
// lets the clock run up to `until`. False when nothing is pending by then.
static bool HeadlessPendingMessage(MSG* message, uint64_t until, bool takeQuit) {
  for (;;) {
    if (!Platform.posted.empty()) {
      *message = Platform.posted.front();
      Platform.posted.pop_front();
      return true;
    }
    if (Platform.quitPosted) {
      if (!takeQuit) return false;
      Platform.quitPosted = false;
      *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(Platform.quitCode), 0, 0, {0, 0}};
      return true;
    }
    if (HWND window = HeadlessWindowToPaint()) {
      *message = MSG{window, WM_PAINT, 0, 0, 0, {0, 0}};
      return true;
    }
    HWND owner = nullptr;
    if (HeadlessTimer* timer = HeadlessFirstTimerDue(Headless.now, &owner)) {
      timer->due = Headless.now + HeadlessTickInterval(timer->period);
      *message = MSG{owner, WM_TIMER, timer->id, 0, 0, {0, 0}};
      return true;
    }
    if (Headless.now >= until) return false;
    Headless.now = std::min(until, HeadlessNextTimerDue());
  }
}

BOOL GetMessageA(MSG* message, HWND, UINT, UINT) {
  for (;;) {
    if (HeadlessPendingMessage(message, std::max(Headless.now, Headless.waitUntil), true)) break;
    if (Headless.input && Headless.input(Headless.inputContext)) continue;
    // The user will do nothing more: end the loop as the quit message would.
    *message = MSG{nullptr, WM_QUIT, 0, 0, 0, {0, 0}};
    break;
  }
  message->time = static_cast<DWORD>(Headless.now);
  return message->message != WM_QUIT;
}

void HeadlessRunModalLoop() {
  uint64_t until = Headless.now + Headless.modalHold;
  MSG message;
  // A quit message ends the modal loop and stays posted for the main loop.
  while (HeadlessPendingMessage(&message, until, false)) {
    message.time = static_cast<DWORD>(Headless.now);
    DispatchMessageA(&message);
  }
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC procedure) {
  if (!WindowIsLive(window) || procedure != nullptr || id == 0 || Headless.refuseTimers) return 0;
  uint64_t due = Headless.now + HeadlessTickInterval(period);
  std::vector<HeadlessTimer>& timers = HeadlessWindowOf(window)->timers;
  for (HeadlessTimer& t : timers) {
    if (t.id == id) {
      t.period = period;
      t.due = due;
      return id;
    }
  }
  timers.push_back({id, period, due});
  return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  if (!WindowIsLive(window)) return FALSE;
  return std::erase_if(HeadlessWindowOf(window)->timers, [id](const HeadlessTimer& t) { return t.id == id; }) > 0;
}

int64_t HeadlessTimerPeriod(HWND window, UINT_PTR id) {
  if (window == nullptr) return -1;
  for (const HeadlessTimer& t : HeadlessWindowOf(window)->timers) {
    if (t.id == id) return t.period;
  }
  return -1;
}

void HeadlessRefuseTimers(bool refuse) { Headless.refuseTimers = refuse; }

void HeadlessSetInputSource(HeadlessInputSource source, void* context) {
  Headless.input = source;
  Headless.inputContext = context;
}

void HeadlessWait(uint32_t ms) { Headless.waitUntil = std::max(Headless.now, Headless.waitUntil) + ms; }

uint64_t HeadlessNow() { return Headless.now; }
