// The Windows side of the file dialogs: comdlg32's open and save dialogs. The save
// dialog gets the choices below its file list from a dialog template made here in
// memory, and a hook procedure that fills them, keeps them consistent and reads
// them when the user saves.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/winapi_internal.h"

#include <commdlg.h>
#include <dlgs.h>

namespace {

enum WinApiChoiceId : WORD {
  ID_FORMAT = 1101,
  ID_BITS,
  ID_QUALITY,
  ID_DITHER,
  ID_MODE,
  ID_PAGE,
  ID_LABEL = 0xFFFF,  // labels need no identifier of their own
};

// ---- The template of the choices -----------------------------------------------
// A dialog template in memory: a DLGTEMPLATE, then each control's DLGITEMTEMPLATE
// on a 4-byte boundary, texts in UTF-16; positions in dialog units.

class WinApiTemplate {
 public:
  explicit WinApiTemplate(short width, short height) {
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_3DLOOK | DS_CONTROL | DS_SETFONT;
    Double(style);
    Double(0);           // extended style
    count_ = words_.size();
    Word(0);             // number of controls, set as they are added
    Word(0), Word(0), Word(static_cast<WORD>(width)), Word(static_cast<WORD>(height));
    Word(0), Word(0);    // no menu, the standard dialog class
    Text("");            // no caption
    Word(8);             // the dialog font's size in points, and its name
    Text("MS Shell Dlg");
  }

  // A control of a predefined class (0x80 button, 0x81 edit, 0x82 static, 0x85 combo box).
  void Control(WORD windowClass, WORD id, DWORD style, short x, short y, short width, short height, const char* text) {
    while (words_.size() % 2) Word(0);
    Double(WS_CHILD | WS_VISIBLE | style);
    Double(0);
    Word(static_cast<WORD>(x)), Word(static_cast<WORD>(y)), Word(static_cast<WORD>(width)), Word(static_cast<WORD>(height));
    Word(id);
    Word(0xFFFF), Word(windowClass);
    Text(text);
    Word(0);  // no creation data
    ++words_[count_];
  }

  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Word(WORD w) { words_.push_back(w); }
  void Double(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void Text(const char* text) {
    for (; *text; ++text) Word(static_cast<unsigned char>(*text));
    Word(0);
  }

  std::vector<WORD> words_;  // DLGTEMPLATE starts on a 4-byte boundary in a vector's storage
  size_t count_ = 0;
};

constexpr WORD BUTTON = 0x80, EDIT = 0x81, STATIC = 0x82, COMBOBOX = 0x85;

// Format and bits per pixel; quality and dither; page mode and page: three rows of
// a label and a field, twice.
WinApiTemplate WinApiChoicesTemplate() {
  WinApiTemplate t(280, 58);
  const DWORD label = SS_RIGHT, list = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
  const DWORD number = ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  t.Control(STATIC, ID_LABEL, label, 4, 6, 52, 8, "F&ormat:");
  t.Control(COMBOBOX, ID_FORMAT, list, 60, 4, 110, 80, "");
  t.Control(STATIC, ID_LABEL, label, 172, 6, 56, 8, "&Bits per pixel:");
  t.Control(COMBOBOX, ID_BITS, list, 232, 4, 40, 80, "");
  t.Control(STATIC, ID_LABEL, label, 4, 24, 52, 8, "&Quality:");
  t.Control(EDIT, ID_QUALITY, number, 60, 22, 40, 12, "");
  t.Control(BUTTON, ID_DITHER, BS_AUTOCHECKBOX | WS_TABSTOP, 232, 22, 44, 12, "&Dither");
  t.Control(STATIC, ID_LABEL, label, 4, 42, 52, 8, "&Pages:");
  t.Control(COMBOBOX, ID_MODE, list, 60, 40, 110, 80, "");
  t.Control(STATIC, ID_LABEL, label, 172, 42, 56, 8, "Pa&ge:");
  t.Control(EDIT, ID_PAGE, number, 232, 40, 40, 12, "");
  return t;
}

// ---- The hook that runs the choices ---------------------------------------------

const WinApiSaveFormat& WinApiChosenFormat(HWND dialog, const WinApiSaveChoices& choices) {
  auto index = static_cast<int>(SendDlgItemMessageA(dialog, ID_FORMAT, CB_GETCURSEL, 0, 0));
  return choices.formats[index >= 0 && index < choices.formatCount ? index : 0];
}

int32_t WinApiChosenBits(HWND dialog, const WinApiSaveChoices& choices) {
  const WinApiSaveFormat& format = WinApiChosenFormat(dialog, choices);
  auto index = static_cast<int>(SendDlgItemMessageA(dialog, ID_BITS, CB_GETCURSEL, 0, 0));
  return index >= 0 && index < format.bitsCount ? format.bitsPerPixel[index] : 0;
}

// Fills the depths of the chosen format, choosing `bits` or the least one above it
// that the format offers (its deepest when none is); quality is offered only
// where the format has one.
void WinApiFillBits(HWND dialog, const WinApiSaveChoices& choices, int32_t bits) {
  const WinApiSaveFormat& format = WinApiChosenFormat(dialog, choices);
  SendDlgItemMessageA(dialog, ID_BITS, CB_RESETCONTENT, 0, 0);
  int active = format.bitsCount - 1;
  for (int i = format.bitsCount - 1; i >= 0; --i) {
    if (format.bitsPerPixel[i] >= bits) active = i;  // fewest bits first
  }
  for (int i = 0; i < format.bitsCount; ++i) {
    std::string text = std::to_string(format.bitsPerPixel[i]);
    SendDlgItemMessageA(dialog, ID_BITS, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  SendDlgItemMessageA(dialog, ID_BITS, CB_SETCURSEL, active, 0);
  EnableWindow(GetDlgItem(dialog, ID_QUALITY), format.hasQuality);
}

const WinApiSaveMode& WinApiChosenMode(HWND dialog, const WinApiSaveChoices& choices) {
  auto index = static_cast<int>(SendDlgItemMessageA(dialog, ID_MODE, CB_GETCURSEL, 0, 0));
  return choices.modes[index >= 0 && index < choices.modeCount ? index : 0];
}

// The page is asked only by the modes that act on one.
void WinApiOfferPage(HWND dialog, const WinApiSaveChoices& choices) {
  EnableWindow(GetDlgItem(dialog, ID_PAGE), WinApiChosenMode(dialog, choices).namesPage);
}

bool WinApiEndsIn(const std::string& name, const char* extension) {
  size_t n = extension ? std::strlen(extension) : 0;
  return n > 0 && name.size() > n && lstrcmpiA(name.c_str() + name.size() - n, extension) == 0;
}

// What the hook keeps: the choices, and the format shown last.
struct WinApiSaveDialog {
  WinApiSaveChoices* choices;
  int shownFormat;
};

// Another format chosen: a typed name that ends in the last one's extension
// takes the new one's.
void WinApiRenameForFormat(HWND dialog, WinApiSaveDialog& state) {
  const WinApiSaveChoices& choices = *state.choices;
  const int last = state.shownFormat;
  const int now = static_cast<int>(SendDlgItemMessageA(dialog, ID_FORMAT, CB_GETCURSEL, 0, 0));
  state.shownFormat = now;
  if (last < 0 || last >= choices.formatCount || now < 0 || now >= choices.formatCount) return;
  HWND box = GetParent(dialog);
  char text[4 * MAX_PATH] = "";
  if (SendMessageA(box, CDM_GETSPEC, sizeof text, reinterpret_cast<LPARAM>(text)) <= 0) return;
  std::string name = text;
  const char* from = choices.formats[last].extension;
  const char* to = choices.formats[now].extension;
  if (to == nullptr || !WinApiEndsIn(name, from)) return;
  name.replace(name.size() - std::strlen(from), std::string::npos, to);
  for (int field : {cmb13, edt1}) SendMessageA(box, CDM_SETCONTROLTEXT, field, reinterpret_cast<LPARAM>(name.c_str()));
}

void WinApiShowChoices(HWND dialog, const WinApiSaveChoices& choices) {
  int format = 0;
  for (int i = 0; i < choices.formatCount; ++i) {
    SendDlgItemMessageA(dialog, ID_FORMAT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choices.formats[i].name));
    if (choices.formats[i].code == choices.format) format = i;
  }
  SendDlgItemMessageA(dialog, ID_FORMAT, CB_SETCURSEL, format, 0);
  WinApiFillBits(dialog, choices, choices.bitsPerPixel);
  SetDlgItemInt(dialog, ID_QUALITY, std::clamp(choices.quality, choices.bestQuality, choices.worstQuality), FALSE);
  CheckDlgButton(dialog, ID_DITHER, choices.dither ? BST_CHECKED : BST_UNCHECKED);
  int mode = 0;
  for (int i = 0; i < choices.modeCount; ++i) {
    SendDlgItemMessageA(dialog, ID_MODE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choices.modes[i].name));
    if (choices.modes[i].code == choices.mode) mode = i;
  }
  SendDlgItemMessageA(dialog, ID_MODE, CB_SETCURSEL, mode, 0);
  SetDlgItemInt(dialog, ID_PAGE, std::clamp(choices.count, 1, choices.mostPages), FALSE);
  WinApiOfferPage(dialog, choices);
}

// The numbers are held to their ranges, as a spin field would hold them.
void WinApiReadChoices(HWND dialog, WinApiSaveChoices& choices) {
  choices.format = WinApiChosenFormat(dialog, choices).code;
  choices.bitsPerPixel = WinApiChosenBits(dialog, choices);
  auto quality = static_cast<int32_t>(GetDlgItemInt(dialog, ID_QUALITY, nullptr, FALSE));
  choices.quality = std::clamp(quality, choices.bestQuality, choices.worstQuality);
  choices.dither = IsDlgButtonChecked(dialog, ID_DITHER) == BST_CHECKED ? 1 : 0;
  choices.mode = WinApiChosenMode(dialog, choices).code;
  auto page = static_cast<int32_t>(GetDlgItemInt(dialog, ID_PAGE, nullptr, FALSE));
  choices.count = std::clamp(page, 1, choices.mostPages);
}

// The hook of an Explorer-style dialog runs in the child dialog made from the
// template; the record's lCustData holds the hook's state.
UINT_PTR CALLBACK WinApiSaveHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* state = reinterpret_cast<WinApiSaveDialog*>(reinterpret_cast<OPENFILENAMEA*>(lParam)->lCustData);
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    WinApiShowChoices(dialog, *state->choices);
    state->shownFormat = static_cast<int>(SendDlgItemMessageA(dialog, ID_FORMAT, CB_GETCURSEL, 0, 0));
    return TRUE;
  }
  auto* state = reinterpret_cast<WinApiSaveDialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (state == nullptr) return FALSE;
  if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE) {
    if (LOWORD(wParam) == ID_FORMAT) {
      WinApiRenameForFormat(dialog, *state);
      WinApiFillBits(dialog, *state->choices, state->choices->imageBits);
      // "Files of type" lists the new format's files: its list (cmb1) takes the
      // format's place and the dialog hears of it as of the user's choice there,
      // which ends with CBN_SELENDOK (the notice Wine's dialog filters the files on).
      HWND box = GetParent(dialog);
      HWND types = GetDlgItem(box, cmb1);
      SendMessageA(types, CB_SETCURSEL, state->shownFormat, 0);
      for (WORD notice : {CBN_SELCHANGE, CBN_SELENDOK})
        SendMessageA(box, WM_COMMAND, MAKEWPARAM(cmb1, notice), reinterpret_cast<LPARAM>(types));
    }
    if (LOWORD(wParam) == ID_MODE) WinApiOfferPage(dialog, *state->choices);
  }
  if (message == WM_NOTIFY) {
    const auto* notice = reinterpret_cast<const OFNOTIFYA*>(lParam);
    if (notice->hdr.code == CDN_FILEOK) WinApiReadChoices(dialog, *state->choices);
    // Another file type chosen: its format, which the types list in the same order.
    const int type = notice->hdr.code == CDN_TYPECHANGE ? static_cast<int>(notice->lpOFN->nFilterIndex) - 1 : -1;
    if (type >= 0 && type < state->choices->formatCount && type != state->shownFormat) {
      SendDlgItemMessageA(dialog, ID_FORMAT, CB_SETCURSEL, type, 0);
      WinApiRenameForFormat(dialog, *state);
      WinApiFillBits(dialog, *state->choices, state->choices->imageBits);
    }
  }
  return FALSE;  // the dialog goes on as usual (and may close)
}

}  // namespace

bool WinApiRunFileDialog(const WinApiFileDialog& dialog, WinApiSaveChoices* choices, char* path, uint32_t size) {
  if (size == 0) return false;
  path[0] = '\0';
  if (dialog.initialPath != nullptr && std::strlen(dialog.initialPath) < size) std::strcpy(path, dialog.initialPath);

  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = static_cast<HWND>(dialog.owner);
  ofn.lpstrFilter = dialog.filter;
  ofn.nFilterIndex = dialog.filterIndex;
  ofn.lpstrFile = path;
  ofn.nMaxFile = size;
  ofn.lpstrInitialDir = dialog.initialFolder;
  ofn.lpstrTitle = dialog.title;
  // The program's current folder stays where it is, as on the other platforms.
  ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (choices == nullptr) {
    ofn.Flags |= OFN_FILEMUSTEXIST;
    return GetOpenFileNameA(&ofn) != FALSE;
  }

  // "Files of type": each format's patterns, in the formats' order, the one chosen listed.
  std::string types;
  int chosenType = 0;
  for (int i = 0; i < choices->formatCount; ++i) {
    const WinApiSaveFormat& format = choices->formats[i];
    types.append(format.name).append(1, '\0').append(format.patterns ? format.patterns : "*.*").append(1, '\0');
    if (format.code == choices->format) chosenType = i;
  }
  ofn.lpstrFilter = types.c_str();  // the string's own terminator ends the list
  ofn.nFilterIndex = static_cast<DWORD>(chosenType + 1);

  // A page may be added to an existing file, so saving over one is not questioned.
  WinApiTemplate choicesTemplate = WinApiChoicesTemplate();
  ofn.Flags |= OFN_ENABLEHOOK | OFN_ENABLETEMPLATEHANDLE;
  ofn.hInstance = reinterpret_cast<HINSTANCE>(const_cast<DLGTEMPLATE*>(choicesTemplate.Get()));
  WinApiSaveDialog state{choices, 0};
  ofn.lpfnHook = WinApiSaveHook;
  ofn.lCustData = reinterpret_cast<LPARAM>(&state);
  return GetSaveFileNameA(&ofn) != FALSE;
}
