// Saving the shown page and splitting a movie into numbered files. Both go
// through SaveFrame; a split then saves one page per tick of the timer.
#include <cstdio>
#include <cstring>

#include "viewer/viewer.h"

static const SaveFormatEntry SaveFormats[] = {
    {TK_FORMAT_BMP, TK_OFFER_BITS | TK_OFFER_QUALITY},
    {TK_FORMAT_PCX, TK_OFFER_BITS | TK_OFFER_QUALITY},
    {TK_FORMAT_JPEG, TK_OFFER_BITS | TK_OFFER_QUALITY},
};

// Remembers the chosen path as base name and extension for the numbered names:
// the base ends at the first dot of the file name itself (a dot in a folder name
// does not count), and the extension keeps at most 4 characters from that dot.
static void RememberBaseName(const char* path) {
  const char* dot = std::strchr(PlatformFileName(path), '.');
  BaseLength = static_cast<int32_t>(dot ? dot - path : std::strlen(path));
  std::memcpy(BaseName, path, BaseLength);
  BaseName[BaseLength] = '\0';
  Extension[0] = '\0';
  if (dot) std::strncat(Extension, dot, sizeof Extension - 1);
}

// Composes the name of split file number SplitCounter + 1 into `name` and, when
// it fits a path buffer, into SplitFileName; false when it does not fit.
static bool BuildSplitFileName(char (&name)[MAX_PATH + 16]) {
  int length = std::snprintf(name, sizeof name, "%s%04i%s", BaseName, SplitCounter + 1, Extension);
  if (length < 0 || length >= MAX_PATH) return false;
  std::memcpy(SplitFileName, name, length + 1);
  return true;
}

int SaveFrame(HWND window, BitmapRecord* bitmap) {
  char path[MAX_PATH] = "";
  SaveDialog.Quality = 2;
  SaveFileName.lStructSize = sizeof SaveFileName;
  SaveFileName.lpstrFile = path;
  SaveFileName.nMaxFile = sizeof path;
  SaveFileName.lpstrFileTitle = SaveDialog.FileTitle;
  SaveFileName.nMaxFileTitle = sizeof SaveDialog.FileTitle;
  SaveFileName.lpstrInitialDir = "./";
  SaveFileName.lpstrTitle = SplitNaming ? "Specify Base Name" : "Save As";
  SaveFileName.Flags = 0;
  SaveFileName.nFileOffset = 0;
  if (!SplitRunning) {
    constexpr uint32_t SAVE_FLAGS = TK_DLG_OFFER_MODES | TK_DLG_SET_FILE_TITLE;
    static_assert(SAVE_FLAGS == 36);
    if (ShowSaveDialog(window, &SaveFileName, &SaveDialog, SAVE_FLAGS, SaveFormats, 3, 0, 0) != 1) return 2;
  }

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

  HCURSOR kept = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  SaveSettings settings{SaveDialog.Format, SaveDialog.BitsPerPixel, SaveDialog.Quality,
                        SaveDialog.BitsPerPixel > 4 || SaveDialog.BitsPerPixel == bitmap->BitsPerPixel
                            ? TK_SAVE_DIRECT : TK_SAVE_REDUCE};
  if (SplitRunning) {
    settings = LastSaveSettings;
    SaveOptions.Count = 1;
  } else {
    RememberBaseName(path);
    LastSaveSettings = settings;
  }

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
  if (result == 1) return 1;

  std::snprintf(MessageText, sizeof MessageText, "ERROR %d saving the file %s. \n DLL file may be missing",
                static_cast<int>(result), target);
  SplitErrorShowing = SplitRunning;
  MessageBoxA(window, MessageText, "ERROR", MB_OK);
  SplitErrorShowing = 0;
  return 2;
}

void SplitToFiles(HWND window) {
  SavedPeriod = TimerPeriod;
  SplitNaming = 1;
  TimerPeriod = 0;
  CurrentPage = 0;
  // Writes the page shown now as the first numbered file.
  int saved = SaveFrame(window, &Bitmap);
  SplitRunning = 1;
  if (saved == 2) {
    SplitNaming = 0;
    SplitRunning = 0;
    TimerPeriod = SavedPeriod;
    SetMenuRow(MainMenu, ROW_SPLIT_ENDED);
    DrawMenuBar(window);
    return;
  }
  SetMenuRow(MainMenu, ROW_SPLIT_STARTED);
  DrawMenuBar(window);
  // Period 0: the platform's shortest.
  if (!SetTimer(window, PLAYBACK_TIMER, static_cast<UINT>(TimerPeriod), nullptr)) {
    MessageBoxA(window, "Too many clocks or timers!", "KARVO Movie Viewer", MB_ICONWARNING | MB_OK);
  }
}

void SplitTick(HWND window, int32_t page) {
  CurrentPage = page;
  if (page > PageCount) {
    // The tick after the last page ends the split; the last page stays shown.
    SplitRunning = 0;
    SplitNaming = 0;
    CurrentPage = 1;
    TimerPeriod = SavedPeriod;
    KillTimer(window, PLAYBACK_TIMER);
    SetMenuRow(MainMenu, ROW_SPLIT_ENDED);
    DrawMenuBar(window);
    return;
  }
  SplitCounter = page;  // before the wrap: going backwards, page 0 and below name files too
  if (ShowPage(window, page < 1 ? PageCount : page) != 1) KillTimer(window, PLAYBACK_TIMER);
  // A failed write is reported by SaveFrame; the split goes on with the next tick.
  SaveFrame(window, &Bitmap);
}
