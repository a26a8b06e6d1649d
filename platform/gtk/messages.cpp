// The message queue over the GLib main loop. GTK's events (clicks, the close box,
// exposure) run as GLib callbacks that post messages here; GetMessageA and the
// modal loops take the next message in the platform's order of priority and run
// the main loop only while nothing is pending. Timers are GLib timeouts that only
// mark their timer due, so that pending ticks merge into one WM_TIMER, which
// comes only when nothing else is pending.
#include <algorithm>

#include "platform/gtk/gtk_internal.h"

static uint64_t GtkPlatformTimersDue = 0;  // timers that became due so far

// The timer due the longest, so that one always due (playing at 1 ms) leaves the
// others their turn.
bool BackendTakeTimerTick(MSG* message) {
  GtkPlatformTimer* first = nullptr;
  for (const auto& w : Platform.windows) {
    for (const auto& t : GtkPlatformWindowOf(w.get())->timers) {
      if (t->due && (first == nullptr || t->dueSince < first->dueSince)) first = t.get();
    }
  }
  if (first == nullptr) return false;
  first->due = false;
  *message = MSG{first->window, WM_TIMER, first->id, 0, 0, {0, 0}};
  return true;
}

DWORD BackendMessageTime() { return static_cast<DWORD>(g_get_monotonic_time() / 1000); }

BOOL GetMessageA(MSG* message, HWND, UINT, UINT) {
  while (!MessageTake(message, true)) g_main_context_iteration(nullptr, TRUE);
  return message->message != WM_QUIT;
}

void GtkPlatformRunModalLoop(const bool* answered) {
  MSG message;
  while (!*answered && !Platform.quitPosted) {
    if (MessageTake(&message, false)) {
      DispatchMessageA(&message);
    } else {
      g_main_context_iteration(nullptr, TRUE);
    }
  }
}

static gboolean GtkPlatformOnTimeout(gpointer data) {
  auto* timer = static_cast<GtkPlatformTimer*>(data);
  if (!timer->due) timer->dueSince = ++GtkPlatformTimersDue;
  timer->due = true;
  return G_SOURCE_CONTINUE;
}

// Below GTK's resizing and redrawing, so that a timer that is always due cannot
// keep the window from being laid out and shown.
constexpr int GTK_PLATFORM_TIMER_PRIORITY = G_PRIORITY_DEFAULT_IDLE;

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC procedure) {
  if (!WindowIsLive(window) || procedure != nullptr || id == 0) return 0;
  std::vector<std::unique_ptr<GtkPlatformTimer>>& timers = GtkPlatformWindowOf(window)->timers;
  GtkPlatformTimer* timer = nullptr;
  for (const auto& t : timers) {
    if (t->id == id) timer = t.get();
  }
  if (timer == nullptr) {
    timers.push_back(std::make_unique<GtkPlatformTimer>(GtkPlatformTimer{window, id, 0, false, 0}));
    timer = timers.back().get();
  } else {
    g_source_remove(timer->source);
  }
  // Restarting forgets a tick that was waiting; 0 asks for the shortest period, 1 ms.
  timer->due = false;
  timer->source = g_timeout_add_full(GTK_PLATFORM_TIMER_PRIORITY, std::max<UINT>(period, 1), GtkPlatformOnTimeout,
                                     timer, nullptr);
  return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  if (!WindowIsLive(window)) return FALSE;
  return std::erase_if(GtkPlatformWindowOf(window)->timers, [id](const auto& t) {
           if (t->id != id) return false;
           g_source_remove(t->source);
           return true;
         }) > 0;
}

void GtkPlatformStopTimers(GtkPlatformWindow* window) {
  for (const auto& t : window->timers) g_source_remove(t->source);
  window->timers.clear();
}
