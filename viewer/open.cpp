// Opening a movie: from the command line at start-up, or through the open
// dialog. Both load one page, fit the window to it and set the menu for a
// stopped movie; they differ in the first page and in how a failure shows. A
// movie that cannot be opened changes nothing: the movie shown before stays.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "fileio/fileio.h"
#include "viewer/viewer.h"

// The folder of the movie opened last, where the open dialog starts.
static char MovieFolder[MAX_PATH] = "";

// The period a file asks for (a GIF's delay) lasts while its movie is open: the
// next movie that asks for none gets back the period from before; 0 while the
// period is the user's own.
static int32_t PeriodBeforeFile = 0;

// The period of playing (while a split runs, the one it gives back) for a movie
// whose file asks for `delay` ms between pages, 0 for none.
static void TakeFilePeriod(int32_t delay) {
  int32_t& period = SplitNaming ? SavedPeriod : TimerPeriod;
  if (delay > 0) {
    if (PeriodBeforeFile == 0) PeriodBeforeFile = period;
    period = std::clamp(delay, FASTEST_PERIOD, SLOWEST_PERIOD);
  } else if (PeriodBeforeFile != 0) {
    period = PeriodBeforeFile;
    PeriodBeforeFile = 0;
  }
}

// Opens `path` as the movie, showing page `firstPage`: the toolkit's result.
// Until the page has loaded, the movie shown before stays as it was.
static int32_t LoadFirstPage(HWND window, const char* path, int32_t firstPage) {
  SavedCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  // A file whose pages cannot be counted is no movie, even when a page of it
  // decodes (a TIFF whose chain of pages breaks after the first).
  FileInfoRecord info{};
  int32_t result = QueryFileInfo(path, &info, TK_INFO_PAGE_COUNT, nullptr);
  if (result == TK_SUCCESS) result = LoadPage(path, firstPage);
  SetCursor(SavedCursor);
  if (result != TK_SUCCESS) {
    if (result == TK_ERR_NO_MEMORY) ReportPageFailure(window, path, firstPage, result);
    return result;
  }
  // The path fits: the callers hand over at most MAX_PATH bytes with the terminator.
  std::snprintf(MovieFile, sizeof MovieFile, "%s", path);
  const char* name = fileio::PathFileName(MovieFile);
  std::snprintf(MovieFolder, sizeof MovieFolder, "%.*s", static_cast<int>(name - MovieFile), MovieFile);
  FileInfo = info;
  PageCount = FileInfo.PageCount;
  TakeFilePeriod(FileInfo.FrameDelay);
  DefaultLoadOptions(&LoadOptions);
  CurrentPage = firstPage;
  // Another movie: the fit again, in a window fitted to its page.
  ZoomStep = FIT;
  WindowSizedByUser = false;
  ShowLoadedPage(window, path, true);  // a page loaded is a movie opened, however far it could be shown
  ShowTitle(window, true);
  return result;
}

void StartupLoad(HWND window) {
  // A file that cannot be opened leaves the window empty, as it is, and one line
  // on standard error says why.
  if (CommandFile.size() >= sizeof MovieFile) {
    std::fprintf(stderr, "movie: %s: the path is longer than %d characters\n", CommandFile.c_str(), MAX_PATH - 1);
    return;
  }
  int32_t result = LoadFirstPage(window, CommandFile.c_str(), 1);
  if (result != TK_SUCCESS) {
    std::fprintf(stderr, "movie: %s: %s\n", CommandFile.c_str(), TkFailureText(result));
    return;
  }
  MainMenu = GetMenu(window);
  SetMenuRow(MainMenu, PageCount > 1 ? ROW_STARTUP_SEVERAL_PAGES : ROW_STARTUP_ONE_PAGE);
  DrawMenuBar(window);
}

// The filter list of the open dialog, description and pattern pairs each ended by
// a zero, from the codec table: every format the toolkit reads together, all
// files, then each format.
static std::string OpenFilters() {
  std::string all, each;
  for (int32_t i = 0; i < TkFormatCount(); ++i) {
    const TkFormatDescription* format = TkFormat(i);
    all.append(all.empty() ? "" : ";").append(format->Patterns);
    each.append(format->Name).append(1, '\0').append(format->Patterns).append(1, '\0');
  }
  std::string filters = "All images";
  filters.append(1, '\0').append(all).append(1, '\0');
  filters.append("ALL").append(1, '\0').append("*.*").append(1, '\0');
  return filters.append(each);  // the string's own terminator ends the list
}

int OpenMovie(HWND window) {
  static const std::string filters = OpenFilters();
  char path[MAX_PATH] = "";
  OpenDialogRecord record{};
  record.Option1 = 0;
  record.Option2 = 1;
  record.Option3 = 1;
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = filters.c_str();
  ofn.lpstrFile = path;
  ofn.nMaxFile = sizeof path;
  ofn.lpstrFileTitle = record.FileTitle;
  ofn.nMaxFileTitle = sizeof record.FileTitle;
  ofn.lpstrInitialDir = MovieFolder[0] ? MovieFolder : nullptr;  // else the folder of the file chosen last
  ofn.lpstrTitle = "Open a File";
  constexpr uint32_t OPEN_FLAGS = TK_DLG_SET_FILE_TITLE | TK_DLG_LAST_FOLDER | TK_DLG_USE_FILTERS | TK_DLG_SET_OFFSETS;
  static_assert(OPEN_FLAGS == 480);
  int32_t chosen = ShowOpenDialog(window, &ofn, &record, OPEN_FLAGS, 0, 0);
  int32_t result = chosen == TK_SUCCESS ? LoadFirstPage(window, path, 2) : chosen;
  if (result == TK_SUCCESS) {
    SetMenuRow(GetMenu(window), ROW_OPENED);
    DrawMenuBar(window);
  } else if (result != TK_ERR_CANCELLED && result != TK_ERR_NO_MEMORY) {
    // A path longer than the path buffer cannot be opened either; a cancel changes nothing.
    std::snprintf(MessageText, sizeof MessageText, "Cannot process file (DLL missing?)\n%s: %s",
                  fileio::PathFileName(path), TkFailureText(result));
    MessageBoxA(window, MessageText, "ERROR", MB_OK);
  }
  return 2;
}
