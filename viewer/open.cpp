// Opening a movie: from the command line at start-up, or through the open
// dialog. Both load one page, fit the window to it and set the menu for a
// stopped movie; they differ in the first page and in how a failure shows.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "viewer/viewer.h"

// Loads page `firstPage` of `path` as the first page of a movie; the toolkit's result.
static int32_t LoadFirstPage(HWND window, const char* path, int32_t firstPage) {
  if (HoldsImage()) ReleaseImage(&Bitmap);
  ReleaseScaledPage();
  SavedCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  QueryFileInfo(path, &FileInfo, TK_INFO_PAGE_COUNT, nullptr);  // a failure leaves PageCount 0
  PageCount = FileInfo.PageCount;
  // A file that says how long its pages are shown (GIF) starts at that period.
  if (FileInfo.FrameDelay > 0) TimerPeriod = std::clamp(FileInfo.FrameDelay, FASTEST_PERIOD, SLOWEST_PERIOD);
  DefaultLoadOptions(&LoadOptions);
  CurrentPage = firstPage;
  int32_t result = LoadImagePage(path, &Bitmap, TK_BITS_AS_STORED, TK_ORDER_RGB, TK_LOAD_ALLOCATE | TK_LOAD_STORE,
                                 nullptr, nullptr, &LoadOptions);
  SetCursor(SavedCursor);
  if (result == TK_SUCCESS) {
    ShowLoadedPage(window, path, true);  // a page loaded is a movie opened, however far it could be shown
  } else if (result == TK_ERR_NO_MEMORY) {
    ReportPageFailure(window, path, result);
  }
  return result;
}

void StartupLoad(HWND window) {
  // A file that cannot be opened leaves the window empty, as it is, and one line
  // on standard error says why.
  if (CommandFile.size() >= sizeof MovieFile) {
    std::fprintf(stderr, "movie: %s: the path is longer than %d characters\n", CommandFile.c_str(), MAX_PATH - 1);
    return;
  }
  std::memcpy(MovieFile, CommandFile.c_str(), CommandFile.size() + 1);
  int32_t result = LoadFirstPage(window, MovieFile, 1);
  if (result != TK_SUCCESS) {
    std::fprintf(stderr, "movie: %s: %s\n", MovieFile, TkFailureText(result));
    return;
  }
  MainMenu = GetMenu(window);
  SetMenuRow(MainMenu, PageCount > 1 ? ROW_STARTUP_SEVERAL_PAGES : ROW_STARTUP_ONE_PAGE);
  DrawMenuBar(window);
}

int OpenMovie(HWND window) {
  // The filter list: description and pattern pairs, each ended by a zero, the list by two.
  char filters[1024];
  std::strcpy(filters, "DCX |*.dcx|ALL|*.*|JPEG JFIF|*.jpg;*.jpeg;*.jpe;*.jfif|Windows BMP|*.bmp|PCX|*.pcx|"
                       "TIFF|*.tif;*.tiff|PNG|*.png|GIF|*.gif|");
  for (char* c = filters; *c; ++c) {
    if (*c == '|') *c = '\0';
  }

  char path[MAX_PATH] = "";
  OpenDialogRecord record{};
  record.Option1 = 0;
  record.Option2 = 1;
  record.Option3 = 1;
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = filters;
  ofn.lpstrFile = path;
  ofn.nMaxFile = sizeof path;
  ofn.lpstrFileTitle = record.FileTitle;
  ofn.nMaxFileTitle = sizeof record.FileTitle;
  ofn.lpstrTitle = "Open a File";
  constexpr uint32_t OPEN_FLAGS = TK_DLG_SET_FILE_TITLE | TK_DLG_LAST_FOLDER | TK_DLG_USE_FILTERS | TK_DLG_SET_OFFSETS;
  static_assert(OPEN_FLAGS == 480);
  int32_t chosen = ShowOpenDialog(window, &ofn, &record, OPEN_FLAGS, 0, 0);
  if (chosen != TK_SUCCESS) {
    // A path longer than the path buffer cannot be opened; a cancel changes nothing.
    if (chosen != TK_ERR_CANCELLED) MessageBoxA(window, "Cannot process file (DLL missing?)", "ERROR", MB_OK);
    return 2;
  }

  // The dialog writes at most sizeof path bytes, so the path fits MovieFile.
  std::memcpy(MovieFile, path, sizeof MovieFile);
  int32_t result = LoadFirstPage(window, path, 2);
  if (result != TK_SUCCESS) {
    if (result != TK_ERR_NO_MEMORY) MessageBoxA(window, "Cannot process file (DLL missing?)", "ERROR", MB_OK);
    return 2;
  }
  SetMenuRow(GetMenu(window), ROW_OPENED);
  DrawMenuBar(window);
  return 2;
}
