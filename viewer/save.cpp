// Saving the shown page and splitting a movie into numbered files. Both go
// through SaveFrame; a split then saves one page per tick of the timer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "fileio/fileio.h"
#include "viewer/viewer.h"

// The formats the save dialog offers: BMP, PCX and JPEG, then every other format
// the toolkit writes, in the order of its codec table, each with its depths and,
// where it has one, its quality.
static const std::vector<SaveFormatEntry>& SaveFormats() {
  static const std::vector<SaveFormatEntry> formats = [] {
    constexpr int32_t OFFERED = TK_OFFER_BITS | TK_OFFER_QUALITY;
    std::vector<SaveFormatEntry> written{{TK_FORMAT_BMP, OFFERED}, {TK_FORMAT_PCX, OFFERED}, {TK_FORMAT_JPEG, OFFERED}};
    for (int32_t i = 0; i < TkFormatCount(); ++i) {
      const TkFormatDescription* row = TkFormat(i);
      bool listed = std::any_of(written.begin(), written.end(), [&](const SaveFormatEntry& f) { return f.Format == row->Format; });
      if (row->WritableBitsCount > 0 && !listed) written.push_back({row->Format, OFFERED});
    }
    return written;
  }();
  return formats;
}

// The folder where the last save dialog was answered, where the next one starts;
// the first starts in the movie's folder.
static char SaveFolder[MAX_PATH] = "";

// The folder part of `path`, up to its last separator and with it; "." for none.
static void FolderOf(const char* path, char (&folder)[MAX_PATH]) {
  const char* name = fileio::PathFileName(path);
  if (name == path) std::snprintf(folder, sizeof folder, ".");
  else std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(name - path), path);
}

// Remembers the chosen path as base name and extension for the numbered names:
// the base ends at the first dot of the file name itself (a dot in a folder name
// does not count), and the extension keeps at most 4 characters from that dot.
static void RememberBaseName(const char* path) {
  const char* dot = std::strchr(fileio::PathFileName(path), '.');
  BaseLength = static_cast<int32_t>(dot ? dot - path : std::strlen(path));
  std::memcpy(BaseName, path, BaseLength);
  BaseName[BaseLength] = '\0';
  Extension[0] = '\0';
  if (dot) std::strncat(Extension, dot, sizeof Extension - 1);
}

// The box of a write that failed. While it is open, the ticks of a split are held.
static void ReportSaveFailure(HWND window, int32_t result, const char* path) {
  std::snprintf(MessageText, sizeof MessageText, "ERROR %d saving the file %s. \n DLL file may be missing",
                static_cast<int>(result), path);
  SplitErrorShowing = SplitRunning;
  MessageBoxA(window, MessageText, "ERROR", MB_OK);
  SplitErrorShowing = 0;
}

// Composes the name of the split file of the shown page (page k is number k)
// into `name` and, when it fits a path buffer, into SplitFileName; false when it
// does not fit.
static bool BuildSplitFileName(char (&name)[MAX_PATH + 16]) {
  int length = std::snprintf(name, sizeof name, "%s%04i%s", BaseName, static_cast<int>(CurrentPage), Extension);
  if (length < 0 || length >= MAX_PATH) return false;
  std::memcpy(SplitFileName, name, length + 1);
  return true;
}

// Shows the save dialog ("Specify Base Name" while a split is being named) with
// the chosen path going into `path`, and remembers what a split needs of it: the
// base name, the extension and the settings. It opens with the name of the movie
// less its extension, the format and depth of the movie's own file and page, and
// libjpeg's own quality, 75; a Save asks before it replaces a file. 1 chosen, 2
// cancelled, or failed with its box shown.
static int ChooseSaveSettings(HWND window, const BitmapRecord& bitmap, char (&path)[MAX_PATH]) {
  const char* movieName = fileio::PathFileName(MovieFile);
  const char* extension = std::strrchr(movieName, '.');
  std::snprintf(path, sizeof path, "%.*s", static_cast<int>(extension ? extension - movieName : std::strlen(movieName)),
                movieName);
  int32_t format = 0, pages = 0;
  if (ProbeImageFile(MovieFile, &format, &pages) == TK_SUCCESS) SaveDialog.Format = format;
  SaveDialog.BitsPerPixel = bitmap.BitsPerPixel;
  SaveDialog.Quality = 27;  // 102 - 27: libjpeg's quality 75
  SaveFileName.lStructSize = sizeof SaveFileName;
  SaveFileName.lpstrFile = path;
  SaveFileName.nMaxFile = sizeof path;
  SaveFileName.lpstrFileTitle = SaveDialog.FileTitle;
  SaveFileName.nMaxFileTitle = sizeof SaveDialog.FileTitle;
  static char startFolder[MAX_PATH];
  if (SaveFolder[0]) std::memcpy(startFolder, SaveFolder, sizeof startFolder);
  else FolderOf(MovieFile, startFolder);
  SaveFileName.lpstrInitialDir = startFolder;
  SaveFileName.lpstrTitle = SplitNaming ? "Specify Base Name" : "Save As";
  SaveFileName.Flags = 0;
  SaveFileName.nFileOffset = 0;
  constexpr uint32_t SPLIT_FLAGS = TK_DLG_OFFER_MODES | TK_DLG_SET_FILE_TITLE;
  static_assert(SPLIT_FLAGS == 36);
  uint32_t flags = SplitNaming ? SPLIT_FLAGS : SPLIT_FLAGS | TK_DLG_CONFIRM_REPLACE;
  int32_t result = ShowSaveDialog(window, &SaveFileName, &SaveDialog, flags, SaveFormats().data(),
                                  static_cast<int32_t>(SaveFormats().size()), 0, 0);
  if (result != TK_SUCCESS) {
    // A path longer than the path buffer is refused as a write would be; a cancel is no failure.
    if (result != TK_ERR_CANCELLED) ReportSaveFailure(window, result, path);
    return 2;
  }
  FolderOf(path, SaveFolder);
  RememberBaseName(path);
  LastSaveSettings = SaveSettings{SaveDialog.Format, SaveDialog.BitsPerPixel, SaveDialog.Quality,
                                  SaveDialog.BitsPerPixel > 4 || SaveDialog.BitsPerPixel == bitmap.BitsPerPixel
                                      ? TK_SAVE_DIRECT : TK_SAVE_REDUCE};
  return 1;
}

int SaveFrame(HWND window, BitmapRecord* bitmap) {
  char path[MAX_PATH] = "";
  if (!SplitRunning && ChooseSaveSettings(window, *bitmap, path) != 1) return 2;

  DefaultSaveOptions(&SaveOptions);
  SaveOptions.Flags &= static_cast<uint8_t>(~(TK_SAVE_INSERT_PAGE | TK_SAVE_REPLACE_PAGE));
  switch (SaveDialog.Mode) {
    case TK_MODE_NEW: SaveOptions.Count = 1; break;
    case TK_MODE_APPEND: SaveOptions.Count = 2; break;
    case TK_MODE_INSERT:
      SaveOptions.Count = SaveDialog.Count;
      SaveOptions.Flags |= TK_SAVE_INSERT_PAGE;
      break;
    case TK_MODE_REPLACE:
      SaveOptions.Count = SaveDialog.Count;
      SaveOptions.Flags |= TK_SAVE_REPLACE_PAGE;
      break;
    default: break;
  }
  SaveOptions.Value = SaveDialog.ExtraSwitch ? SaveDialog.ExtraValue : 0;
  if (SplitRunning) SaveOptions.Count = 1;  // every page of a split is a file of its own

  HCURSOR kept = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  const SaveSettings& settings = LastSaveSettings;
  const char* target = path;
  char splitName[MAX_PATH + 16];
  int32_t result;
  if (SplitNaming && !BuildSplitFileName(splitName)) {
    target = splitName;
    result = TK_ERR_CREATE;  // refused rather than cut into another file's name
  } else {
    if (SplitNaming) target = SplitFileName;
    result = WriteImageFile(target, bitmap, settings.Format, settings.BitsPerPixel, settings.Quality,
                            settings.SaveFlags, nullptr, nullptr, &SaveOptions);
  }
  SetCursor(kept);
  if (result != 1) {
    ReportSaveFailure(window, result, target);
    return 2;
  }
  // A page added to the movie shown (appended or inserted) is one more to show;
  // one inserted before the page shown moves that page one on.
  std::error_code error;
  if (!SplitRunning && std::filesystem::equivalent(target, MovieFile, error)) {
    FileInfoRecord info{};
    if (QueryFileInfo(MovieFile, &info, TK_INFO_PAGE_COUNT, nullptr) == TK_SUCCESS && info.PageCount != PageCount) {
      if ((SaveOptions.Flags & TK_SAVE_INSERT_PAGE) && SaveOptions.Count <= ShownPage) {
        ++ShownPage;
        ++CurrentPage;
      }
      PageCount = info.PageCount;
      ShowTitle(window, true);
    }
  }
  return 1;
}

// Whether the split may write its files: when any of them exists already, the
// user is asked once, before the first is written ("f0001.pcx and 19 more files
// already exist."); No, the default, ends the split as a cancel does.
static bool MayReplaceSplitFiles(HWND window) {
  int32_t existing = 0;
  std::string first;
  const int32_t shown = CurrentPage;
  for (int32_t k = 1; k <= PageCount; ++k) {
    CurrentPage = Direction > 0 ? k : PageCount + 1 - k;  // in the order they are written
    char name[MAX_PATH + 16];
    std::error_code error;
    if (!BuildSplitFileName(name) || !std::filesystem::exists(std::filesystem::symlink_status(name, error))) continue;
    if (existing++ == 0) first = fileio::PathFileName(name);
  }
  CurrentPage = shown;
  if (existing == 0) return true;
  if (existing == 1) {
    std::snprintf(MessageText, sizeof MessageText, "%s already exists. Do you want to replace it?", first.c_str());
  } else {
    std::snprintf(MessageText, sizeof MessageText, "%s and %d more files already exist. Do you want to replace them?",
                  first.c_str(), static_cast<int>(existing - 1));
  }
  return MessageBoxA(window, MessageText, SaveFileName.lpstrTitle, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

// The split is over (or cancelled): the timer period it replaced comes back.
static void EndSplit(HWND window) {
  SplitNaming = 0;
  SplitRunning = 0;
  TimerPeriod = SavedPeriod;
  KillTimer(window, PLAYBACK_TIMER);
  SetMenuRow(MainMenu, ROW_SPLIT_ENDED);
  DrawMenuBar(window);
  ShowTitle(window, true);
}

void SplitToFiles(HWND window) {
  SavedPeriod = TimerPeriod;
  SplitNaming = 1;
  TimerPeriod = 0;
  char path[MAX_PATH] = "";
  if (ChooseSaveSettings(window, Bitmap, path) != 1 || !MayReplaceSplitFiles(window)) {
    EndSplit(window);
    return;
  }
  // Page 0: the first tick takes the first page in the direction of play.
  CurrentPage = 0;
  SplitRunning = 1;
  SetMenuRow(MainMenu, ROW_SPLIT_STARTED);
  DrawMenuBar(window);
  // Period 0: the platform's shortest.
  if (!SetTimer(window, PLAYBACK_TIMER, static_cast<UINT>(TimerPeriod), nullptr)) {
    MessageBoxA(window, "Too many clocks or timers!", "KARVO Movie Viewer", MB_ICONWARNING | MB_OK);
  }
}

void SplitTick(HWND window, int32_t page) {
  // From page 0 (the split or Start has just begun) the first page is the first
  // in the direction of play; past the last one the split ends, the page written
  // last staying shown.
  if (CurrentPage == 0) page = WrapPage(page);
  if (page < 1 || page > PageCount) return EndSplit(window);
  // A page that cannot be loaded or shown has had its box, and is not written;
  // a write that fails shows its own. Either way the split ends.
  if (ShowPage(window, page, true) != TK_SUCCESS || SaveFrame(window, &Bitmap) != 1) EndSplit(window);
}
