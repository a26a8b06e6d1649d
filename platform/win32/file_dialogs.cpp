// The file dialogs: the program's record and save choices handed to comdlg32's
// dialogs (winapi_dialogs.cpp), and the chosen path back by the platform's rule.
#include <vector>

#include "platform/common/platform_common.h"
#include "platform/win32/winapi.h"

namespace {

WinApiFileDialog Win32DialogOf(HWND owner, const OPENFILENAMEA& ofn) {
  return {owner, ofn.lpstrFilter, ofn.nFilterIndex, ofn.lpstrTitle, ofn.lpstrInitialDir, ofn.lpstrFile};
}

// The dialog's path is taken whole and then given to the record by the rule every
// backend keeps (a path too long for the record's buffer is cut to fit, and
// CommDlgExtendedError says FNERR_BUFFERTOOSMALL).
BOOL Win32RunDialog(HWND owner, OPENFILENAMEA* ofn, WinApiSaveChoices* choices) {
  char path[4 * MAX_PATH];
  bool chosen = WinApiRunFileDialog(Win32DialogOf(owner, *ofn), choices, path, sizeof path);
  return DialogReturnPath(ofn, chosen ? path : nullptr);  // a cancel returns no path
}

}  // namespace

BOOL PlatformOpenFileDialog(HWND owner, OPENFILENAMEA* ofn) {
  if (ofn == nullptr) return FALSE;
  return Win32RunDialog(owner, ofn, nullptr);
}

BOOL PlatformSaveFileDialog(HWND owner, OPENFILENAMEA* ofn, PlatformSaveChoices* choices) {
  if (ofn == nullptr || choices == nullptr || choices->formats == nullptr || choices->formatCount < 1 ||
      choices->modes == nullptr || choices->modeCount < 1)
    return FALSE;
  std::vector<WinApiSaveFormat> formats;
  for (int i = 0; i < choices->formatCount; ++i) {
    const PlatformSaveFormat& f = choices->formats[i];
    formats.push_back({f.code, f.name, f.bitsPerPixel, f.bitsCount, f.hasQuality != FALSE, f.extension, f.patterns});
  }
  std::vector<WinApiSaveMode> modes;
  for (int i = 0; i < choices->modeCount; ++i) {
    const PlatformSaveMode& m = choices->modes[i];
    modes.push_back({m.code, m.name, m.namesPage != FALSE});
  }
  WinApiSaveChoices asked{formats.data(),        choices->formatCount, choices->format,     choices->bitsPerPixel,
                         choices->quality,      choices->mode,        choices->count,      choices->dither,
                         modes.data(),          choices->modeCount,   choices->bestQuality, choices->worstQuality,
                         choices->mostPages,    choices->imageBits};
  if (!Win32RunDialog(owner, ofn, &asked)) return FALSE;
  choices->format = asked.format;
  choices->bitsPerPixel = asked.bitsPerPixel;
  choices->quality = asked.quality;
  choices->mode = asked.mode;
  choices->count = asked.count;
  choices->dither = asked.dither;
  return TRUE;
}
