// The message queue, the virtual clock and the timers: where GetMessageA and the
// modal loops find their next message, and where the user's input comes in.
#include <algorithm>

#include "platform/headless/headless_internal.h"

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

bool BackendTakeTimerTick(MSG* message) {
  HWND owner = nullptr;
  HeadlessTimer* timer = HeadlessFirstTimerDue(Headless.now, &owner);
  if (timer == nullptr) return false;
  timer->due = Headless.now + HeadlessTickInterval(timer->period);
  *message = MSG{owner, WM_TIMER, timer->id, 0, 0, {0, 0}};
  return true;
}

DWORD BackendMessageTime() { return static_cast<DWORD>(Headless.now); }

// Fills `message` with what is pending, letting the clock run up to `until`. False
// when nothing is pending by then, or when the quit message is posted and not taken.
static bool HeadlessPendingMessage(MSG* message, uint64_t until, bool takeQuit) {
  for (;;) {
    if (MessageTake(message, takeQuit)) return true;
    if (Platform.quitPosted || Headless.now >= until) return false;
    Headless.now = std::min(until, HeadlessNextTimerDue());
  }
}

BOOL GetMessageA(MSG* message, HWND, UINT, UINT) {
  for (;;) {
    if (HeadlessPendingMessage(message, std::max(Headless.now, Headless.waitUntil), true)) break;
    if (Headless.input && Headless.input(Headless.inputContext)) continue;
    // The user will do nothing more: end the loop as the quit message would.
    *message = MSG{nullptr, WM_QUIT, 0, 0, BackendMessageTime(), {0, 0}};
    break;
  }
  return message->message != WM_QUIT;
}

void HeadlessRunModalLoop() {
  uint64_t until = Headless.now + Headless.modalHold;
  MSG message;
  // A quit message ends the modal loop and stays posted for the main loop.
  while (HeadlessPendingMessage(&message, until, false)) DispatchMessageA(&message);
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
