// movie-replay: the whole viewer on the headless backend, with the user played by
// a script read from standard input and what the user would see written to
// standard output as a trace. The arguments are the viewer's own command line.
//
// Script lines (blank lines and lines starting with # are ignored):
//   cmd N                  choose menu item N (a greyed item cannot be chosen)
//   wait MS                let MS milliseconds of virtual time pass
//   open PATH | open cancel                              answer of the next open dialog
//   save PATH FORMAT BPP QUALITY [MODE COUNT] | save cancel   answer of the next save dialog
//   move X Y               move the window's top-left corner to (X, Y)
//   close                  close the window
//   state                  print a state line now
// Trace lines: a state line after every cmd, wait, move and close and for every
// state; "box", "dialog" lines as modal calls open; "exit CODE" at the end.
// When the script ends with the window still open, the window is closed (without
// a state line). A bad script line is reported on standard error and ends the
// script there; the exit status is then 2, else the viewer's exit code.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "viewer/viewer.h"

struct Replay {
  int lineNumber = 0;
  bool statePending = false;  // the last action's state line is printed once it has run
  bool badScript = false;
  bool closedAtEnd = false;
};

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
  char image[32] = "none";
  if (HoldsImage()) std::snprintf(image, sizeof image, "%dx%d", Bitmap.Width, Bitmap.Height);
  std::printf("state menu=%s page=%d count=%d period=%d dir=%d timer=%s window=%d,%d,%dx%d client=%dx%d image=%s\n",
              menu, CurrentPage, PageCount, TimerPeriod, Direction,
              HeadlessTimerPeriod(window, PLAYBACK_TIMER) >= 0 ? "on" : "off", static_cast<int>(frame.left),
              static_cast<int>(frame.top), static_cast<int>(frame.right - frame.left),
              static_cast<int>(frame.bottom - frame.top), static_cast<int>(client.right),
              static_cast<int>(client.bottom), image);
}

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

// Runs one script line: true when it was a user action that the viewer must now
// handle, false when it only set something up (or was bad: see badScript).
static bool RunLine(Replay& replay, const std::string& line) {
  std::vector<Word> words = Words(line);
  if (words.empty() || words[0].text[0] == '#') return false;
  const std::string& command = words[0].text;
  HWND window = HeadlessTopWindow();
  long long a, b;
  if (command == "cmd" && words.size() == 2 && ParseInt(words[1].text, 0, UINT32_MAX, &a)) {
    HeadlessChooseMenuItem(window, static_cast<UINT>(a));
  } else if (command == "wait" && words.size() == 2 && ParseInt(words[1].text, 0, UINT32_MAX, &a)) {
    HeadlessWait(static_cast<uint32_t>(a));
  } else if (command == "move" && words.size() == 3 && ParseInt(words[1].text, INT32_MIN, INT32_MAX, &a) &&
             ParseInt(words[2].text, INT32_MIN, INT32_MAX, &b)) {
    HeadlessMoveWindow(window, static_cast<int>(a), static_cast<int>(b));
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
  if (replay.statePending) {
    PrintState();
    replay.statePending = false;
  }
  std::string line;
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
  static char noArgument[] = "";
  int code = WinMain(instance, nullptr, argc > 1 ? argv[1] : noArgument, SW_SHOWDEFAULT);
  if (replay.statePending) PrintState();
  std::printf("exit %d\n", code);
  std::fflush(stdout);
  return replay.badScript ? 2 : code;
}
