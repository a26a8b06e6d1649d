// movie-replay: the whole viewer on the headless backend, with the user played by
// a script read from standard input and what the user would see written to
// standard output as a trace. The arguments are the viewer's own command line.
//
// Script lines (blank lines and lines starting with # are ignored):
//   cmd N                  choose menu item N (a greyed item cannot be chosen)
//   key NAME               press a key: a letter or digit, space, escape, left, right, up,
//                          down, home, end, pageup, pagedown, +, -, keypad+, keypad-, =;
//                          ctrl+ and shift+ before the name hold those too (ctrl+o)
//   wait MS                let MS milliseconds of virtual time pass
//   open PATH | open cancel                              answer of the next open dialog
//   answer yes | answer no  answer of the next message box that asks (the default button otherwise)
//   save PATH FORMAT BPP QUALITY [MODE COUNT] | save cancel   answer of the next save dialog
//   click X Y              click the left button at (X, Y) of the client area
//   drag X1 Y1 X2 Y2       press the left button at (X1, Y1), move to (X2, Y2), let go
//   wheel N [ctrl]         turn the wheel N notches where the pointer is (away from the
//                          user: positive), Ctrl held with "ctrl"
//   scrollbar h|v ACTION   use a scroll bar: lineup, linedown, pageup, pagedown, top,
//                          bottom, or thumb POS (the thumb dragged to POS)
//   move X Y               move the window's top-left corner to (X, Y)
//   size W H               size the window to W x H, frame included, as by dragging its border
//   screen W H [L T R B]   the screen becomes W x H, its work area (L, T)-(R, B) or all of it;
//                          screen lines before any other take effect before the viewer starts
//   close                  close the window
//   state                  print a state line now
// Trace lines: a state line after every cmd, key, click, drag, wheel, scrollbar, wait,
// move, size and close and for every state; "box", "dialog" lines as modal calls
// open; "exit CODE" at the end.
// When the script ends with the window still open, the window is closed (without
// a state line). A bad script line is reported on standard error and ends the
// script there; the exit status is then 2, else the viewer's exit code.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "viewer/viewer.h"

struct Replay {
  int lineNumber = 0;
  std::string firstAction;    // read ahead of the viewer's start, behind the leading screen lines
  bool hasFirstAction = false;
  bool statePending = false;  // the last action's state line is printed once it has run
  bool badScript = false;
  bool closedAtEnd = false;
  std::deque<std::function<void()>> steps;  // the rest of a line's actions, one each time the viewer is idle
};

// A text in double quotes, with backslash, quote and line ends escaped so that
// every trace entry stays on one line.
static std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

static void PrintState() {
  HWND window = HeadlessTopWindow();
  char menu[13];
  for (int i = 0; i < 12; ++i) {
    int state = HeadlessShownMenuItemState(window, IDM_OPEN + 100 * i);
    menu[i] = state == static_cast<int>(MF_ENABLED) ? 'E' : 'G';
  }
  menu[12] = '\0';
  RECT frame{}, client{};
  if (window != nullptr) {
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
  }
  char image[64] = "none";
  if (HoldsImage()) {
    int length = std::snprintf(image, sizeof image, "%dx%d", Bitmap.Width, Bitmap.Height);
    int32_t width, height;
    DisplayedSize(&width, &height);
    if (ShownWidth != width || ShownHeight != height) {
      std::snprintf(image + length, sizeof image - length, " shown=%dx%d", ShownWidth, ShownHeight);
    }
  }
  std::string view;
  if (HoldsImage()) {
    view = " zoom=" + (ZoomStep == FIT ? std::string("fit") : std::to_string(ZoomPercent()));
    // The page's pixel at the client area's top-left, when the page is not shown whole.
    if (HeadlessScrollBarShown(window, SB_HORZ) || HeadlessScrollBarShown(window, SB_VERT)) {
      int32_t width, height;
      DisplayedSize(&width, &height);
      view += " scroll=" + std::to_string(int64_t{ScrollX} * width / ShownWidth) + "," +
              std::to_string(int64_t{ScrollY} * height / ShownHeight);
    }
  }
  std::printf("state menu=%s page=%d count=%d period=%d dir=%d timer=%s window=%d,%d,%dx%d client=%dx%d image=%s%s "
              "title=%s\n",
              menu, CurrentPage, PageCount, TimerPeriod, Direction,
              HeadlessTimerPeriod(window, PLAYBACK_TIMER) >= 0 ? "on" : "off", static_cast<int>(frame.left),
              static_cast<int>(frame.top), static_cast<int>(frame.right - frame.left),
              static_cast<int>(frame.bottom - frame.top), static_cast<int>(client.right),
              static_cast<int>(client.bottom), image, view.c_str(), Quoted(HeadlessWindowTitle(window)).c_str());
}

static void PrintModal(const HeadlessModal& modal, void*) {
  switch (modal.kind) {
    case HEADLESS_MESSAGE_BOX:
      std::printf("box %s %s %s\n", Quoted(modal.text).c_str(), Quoted(modal.title).c_str(),
                  (modal.type & MB_ICONMASK) == MB_ICONWARNING ? "warning" : "none");
      break;
    case HEADLESS_OPEN_DIALOG:
      std::printf("dialog open %s\n", Quoted(modal.title).c_str());
      break;
    case HEADLESS_SAVE_DIALOG:
      std::printf("dialog save %s\n", Quoted(modal.title).c_str());
      break;
  }
}

static bool ParseInt(const std::string& word, long long low, long long high, long long* value) {
  const char* end = word.data() + word.size();
  auto [stop, error] = std::from_chars(word.data(), end, *value);
  return error == std::errc() && stop == end && *value >= low && *value <= high;
}

// The blank-separated words of a line, each with where it begins and ends.
struct Word {
  std::string text;
  size_t begin, end;
};
static std::vector<Word> Words(const std::string& line) {
  std::vector<Word> words;
  size_t end = 0;
  for (;;) {
    size_t begin = line.find_first_not_of(" \t\r", end);
    if (begin == std::string::npos) return words;
    end = std::min(line.find_first_of(" \t\r", begin), line.size());
    words.push_back({line.substr(begin, end - begin), begin, end});
  }
}

// The text from word `first` to word `last`, blanks inside kept.
static std::string Span(const std::string& line, const std::vector<Word>& words, size_t first, size_t last) {
  return line.substr(words[first].begin, words[last].end - words[first].begin);
}

// "save PATH FORMAT BPP QUALITY [MODE COUNT]": the path may hold blanks, so the
// numbers are taken from the end of the line, five of them when there are.
static bool ParseSaveAnswer(const std::string& line, const std::vector<Word>& words, HeadlessSaveAnswer* answer) {
  long long v[5];
  auto numbersAtEnd = [&](size_t count) {
    if (words.size() < count + 2) return false;  // "save", a path, the numbers
    for (size_t i = 0; i < count; ++i) {
      if (!ParseInt(words[words.size() - count + i].text, INT32_MIN, INT32_MAX, &v[i])) return false;
    }
    return true;
  };
  size_t count = numbersAtEnd(5) ? 5 : 3;
  if (count == 3 && !numbersAtEnd(3)) return false;
  answer->path = Span(line, words, 1, words.size() - count - 1);
  answer->format = static_cast<int32_t>(v[0]);
  answer->bitsPerPixel = static_cast<int32_t>(v[1]);
  answer->quality = static_cast<int32_t>(v[2]);
  if (count == 5) {
    answer->mode = static_cast<int32_t>(v[3]);
    answer->count = static_cast<int32_t>(v[4]);
  }
  return true;
}

// "key NAME": the key's code and the modifiers held with it; false for a name not known.
static bool ParseKey(std::string name, WORD* key, BYTE* modifiers) {
  *modifiers = 0;
  for (;;) {
    if (name.rfind("ctrl+", 0) == 0 && name.size() > 5) {
      *modifiers |= FCONTROL;
      name.erase(0, 5);
    } else if (name.rfind("shift+", 0) == 0 && name.size() > 6) {
      *modifiers |= FSHIFT;
      name.erase(0, 6);
    } else {
      break;
    }
  }
  struct Named { const char* name; WORD key; BYTE modifiers; };
  static const Named keys[] = {
      {"space", VK_SPACE, 0},     {"escape", VK_ESCAPE, 0},     {"left", VK_LEFT, 0},
      {"right", VK_RIGHT, 0},     {"up", VK_UP, 0},             {"down", VK_DOWN, 0},
      {"home", VK_HOME, 0},       {"end", VK_END, 0},           {"pageup", VK_PRIOR, 0},
      {"pagedown", VK_NEXT, 0},   {"keypad+", VK_ADD, 0},       {"keypad-", VK_SUBTRACT, 0},
      {"=", VK_OEM_PLUS, 0},      {"+", VK_OEM_PLUS, FSHIFT},   {"-", VK_OEM_MINUS, 0},
  };
  for (const Named& k : keys) {
    if (name == k.name) {
      *key = k.key;
      *modifiers |= k.modifiers;
      return true;
    }
  }
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    *key = static_cast<WORD>(std::toupper(static_cast<unsigned char>(name[0])));
    return true;
  }
  return false;
}

// "scrollbar h|v ACTION [POS]": the bar, the code of the action, and the thumb's position.
static bool ParseScrollBar(const std::vector<Word>& words, WORD* code, long long* bar, long long* position) {
  if (words.size() < 3 || (words[1].text != "h" && words[1].text != "v")) return false;
  *bar = words[1].text == "h" ? SB_HORZ : SB_VERT;
  *position = 0;
  struct Named { const char* name; WORD code; };
  static const Named actions[] = {{"lineup", SB_LINEUP}, {"linedown", SB_LINEDOWN}, {"pageup", SB_PAGEUP},
                                  {"pagedown", SB_PAGEDOWN}, {"top", SB_TOP}, {"bottom", SB_BOTTOM}};
  for (const Named& action : actions) {
    if (words.size() == 3 && words[2].text == action.name) {
      *code = action.code;
      return true;
    }
  }
  *code = SB_THUMBTRACK;
  return words.size() == 4 && words[2].text == "thumb" && ParseInt(words[3].text, 0, INT16_MAX, position);
}

// "screen W H [L T R B]".
struct Screen {
  int width = 0, height = 0;
  bool hasWorkArea = false;
  RECT workArea{0, 0, 0, 0};
};
static bool ParseScreen(const std::vector<Word>& words, Screen* screen) {
  if (words.size() != 3 && words.size() != 7) return false;
  long long v[6];
  for (size_t i = 1; i < words.size(); ++i) {
    if (!ParseInt(words[i].text, i < 3 ? 1 : INT32_MIN, INT32_MAX, &v[i - 1])) return false;
  }
  screen->width = static_cast<int>(v[0]);
  screen->height = static_cast<int>(v[1]);
  screen->hasWorkArea = words.size() == 7;
  if (screen->hasWorkArea) {
    screen->workArea = RECT{static_cast<LONG>(v[2]), static_cast<LONG>(v[3]), static_cast<LONG>(v[4]),
                            static_cast<LONG>(v[5])};
  }
  return true;
}

// Runs one script line: true when it was a user action that the viewer must now
// handle, false when it only set something up (or was bad: see badScript).
static bool RunLine(Replay& replay, const std::string& line) {
  std::vector<Word> words = Words(line);
  if (words.empty() || words[0].text[0] == '#') return false;
  const std::string& command = words[0].text;
  HWND window = HeadlessTopWindow();
  long long a, b;
  Screen screen;
  WORD key;
  BYTE modifiers;
  long long c, d;
  if (command == "click" && words.size() == 3 && ParseInt(words[1].text, INT16_MIN, INT16_MAX, &a) &&
      ParseInt(words[2].text, INT16_MIN, INT16_MAX, &b)) {
    replay.steps = {[=] { HeadlessMovePointer(window, static_cast<int>(a), static_cast<int>(b)); },
                    [=] { HeadlessPressButton(window, true); }, [=] { HeadlessPressButton(window, false); }};
  } else if (command == "drag" && words.size() == 5 && ParseInt(words[1].text, INT16_MIN, INT16_MAX, &a) &&
             ParseInt(words[2].text, INT16_MIN, INT16_MAX, &b) && ParseInt(words[3].text, INT16_MIN, INT16_MAX, &c) &&
             ParseInt(words[4].text, INT16_MIN, INT16_MAX, &d)) {
    replay.steps = {[=] { HeadlessMovePointer(window, static_cast<int>(a), static_cast<int>(b)); },
                    [=] { HeadlessPressButton(window, true); },
                    [=] { HeadlessMovePointer(window, static_cast<int>(c), static_cast<int>(d)); },
                    [=] { HeadlessPressButton(window, false); }};
  } else if (command == "wheel" && (words.size() == 2 || (words.size() == 3 && words[2].text == "ctrl")) &&
             ParseInt(words[1].text, -1000, 1000, &a)) {
    HeadlessTurnWheel(window, static_cast<int>(a), words.size() == 3 ? FCONTROL : 0);
  } else if (command == "scrollbar" && ParseScrollBar(words, &key, &a, &b)) {
    HeadlessUseScrollBar(window, static_cast<int>(a), key, static_cast<int>(b));
  } else if (command == "cmd" && words.size() == 2 && ParseInt(words[1].text, 0, UINT32_MAX, &a)) {
    HeadlessChooseMenuItem(window, static_cast<UINT>(a));
  } else if (command == "key" && words.size() == 2 && ParseKey(words[1].text, &key, &modifiers)) {
    HeadlessPressKey(window, key, modifiers);
  } else if (command == "screen" && ParseScreen(words, &screen)) {
    HeadlessSetScreen(screen.width, screen.height, screen.hasWorkArea ? &screen.workArea : nullptr);
    return false;
  } else if (command == "wait" && words.size() == 2 && ParseInt(words[1].text, 0, UINT32_MAX, &a)) {
    HeadlessWait(static_cast<uint32_t>(a));
  } else if (command == "move" && words.size() == 3 && ParseInt(words[1].text, INT32_MIN, INT32_MAX, &a) &&
             ParseInt(words[2].text, INT32_MIN, INT32_MAX, &b)) {
    HeadlessMoveWindow(window, static_cast<int>(a), static_cast<int>(b));
  } else if (command == "size" && words.size() == 3 && ParseInt(words[1].text, 0, INT32_MAX, &a) &&
             ParseInt(words[2].text, 0, INT32_MAX, &b)) {
    HeadlessSizeWindow(window, static_cast<int>(a), static_cast<int>(b));
  } else if (command == "close" && words.size() == 1) {
    HeadlessCloseWindow(window);
  } else if (command == "state" && words.size() == 1) {
    PrintState();
    return false;
  } else if (command == "open" && words.size() >= 2) {
    std::string path = Span(line, words, 1, words.size() - 1);
    if (path == "cancel") {
      HeadlessCancelOpenDialog();
    } else {
      HeadlessAnswerOpenDialog(path);
    }
    return false;
  } else if (command == "answer" && words.size() == 2 && (words[1].text == "yes" || words[1].text == "no")) {
    HeadlessAnswerMessageBox(words[1].text == "yes" ? IDYES : IDNO);
    return false;
  } else if (command == "save" && words.size() == 2 && words[1].text == "cancel") {
    HeadlessCancelSaveDialog();
    return false;
  } else if (HeadlessSaveAnswer answer; command == "save" && ParseSaveAnswer(line, words, &answer)) {
    HeadlessAnswerSaveDialog(answer);
    return false;
  } else {
    std::fprintf(stderr, "movie-replay: line %d: not a script line: %s\n", replay.lineNumber, line.c_str());
    replay.badScript = true;
    return false;
  }
  replay.statePending = true;
  return true;
}

// The headless backend's input source: asked whenever the viewer is idle, so the
// previous action has run to its end and its state line can be printed.
static bool NextAction(void* context) {
  Replay& replay = *static_cast<Replay*>(context);
  if (!replay.steps.empty()) {
    auto step = replay.steps.front();
    replay.steps.pop_front();
    step();
    return true;
  }
  if (replay.statePending) {
    PrintState();
    replay.statePending = false;
  }
  std::string line;
  if (replay.hasFirstAction) {
    replay.hasFirstAction = false;
    if (RunLine(replay, replay.firstAction)) return true;
  }
  while (!replay.badScript && std::getline(std::cin, line)) {
    ++replay.lineNumber;
    if (RunLine(replay, line)) return true;
  }
  // The script is over: the user closes the window if it is still open.
  if (!replay.closedAtEnd && HeadlessWindowExists(HeadlessTopWindow())) {
    replay.closedAtEnd = true;
    HeadlessCloseWindow(HeadlessTopWindow());
    return true;
  }
  return false;
}

int main(int argc, char** argv) {
  HINSTANCE instance = PlatformStartup(&argc, &argv, &MovieResources);
  Replay replay;
  HeadlessSetInputSource(NextAction, &replay);
  HeadlessSetModalObserver(PrintModal, nullptr);
  // The screen the viewer starts on: the screen lines before the first action.
  std::string line;
  while (!replay.badScript && std::getline(std::cin, line)) {
    ++replay.lineNumber;
    std::vector<Word> words = Words(line);
    if (!words.empty() && words[0].text != "screen" && words[0].text[0] != '#') {
      replay.firstAction = line;
      replay.hasFirstAction = true;
      break;
    }
    RunLine(replay, line);
  }
  static char noArgument[] = "";
  int code = WinMain(instance, nullptr, argc > 1 ? argv[1] : noArgument, SW_SHOWDEFAULT);
  if (replay.statePending) PrintState();
  std::printf("exit %d\n", code);
  std::fflush(stdout);
  return replay.badScript ? 2 : code;
}
