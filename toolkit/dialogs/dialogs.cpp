// The open and save dialogs: the platform's file dialogs, with the toolkit's
// filter list, the save choices of format, depth, quality, page mode and
// dithering, and the checks and record fields the dialog flags ask for.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <iterator>
#include <string>

#include "fileio/fileio.h"
#include "toolkit/toolkit.h"

namespace {

// The filter list used unless the caller's is asked for (TK_DLG_USE_FILTERS):
// all images, each format of the codec table, all files.
const char* ToolkitFilters() {
  static const std::string filters = [] {
    std::string all, each;
    for (int32_t i = 0; i < TkFormatCount(); ++i) {
      const TkFormatDescription* d = TkFormat(i);
      all.append(all.empty() ? "" : ";").append(d->Patterns);
      each.append(d->Name).append(1, '\0').append(d->Patterns).append(1, '\0');
    }
    std::string list = "Images";
    list.append(1, '\0').append(all).append(1, '\0').append(each);
    return list.append("All files").append(1, '\0').append("*.*").append(1, '\0');  // c_str() adds the last zero
  }();
  return filters.c_str();
}

constexpr int32_t kDefaultBits[] = {24};
constexpr int kMostSaveFormats = 8;  // at least the rows of the codec table

// The page modes, in the order the dialog offers them.
constexpr PlatformSaveMode kModes[] = {
    {TK_MODE_NEW, "New file", FALSE},
    {TK_MODE_APPEND, "Append page", FALSE},
    {TK_MODE_INSERT, "Insert before page", TRUE},
    {TK_MODE_REPLACE, "Replace page", TRUE},
};

// A format of the save dialog: the codec table's single-file row for its code
// (or its container's, when the format is written as a container only), named
// with the containers that share the code ("PCX (DCX for a .dcx name)"), the
// extension its files get (the first of its patterns: ".pcx") and the patterns of
// all its rows.
struct SaveFormat {
  const TkFormatDescription* row = nullptr;
  std::string name, extension, patterns;
};

SaveFormat DescribeForSaving(int32_t format) {
  SaveFormat f;
  std::string containers;
  const TkFormatDescription* only = nullptr;  // a format that is only a container (TIFF)
  for (int32_t i = 0; i < TkFormatCount(); ++i) {
    const TkFormatDescription* d = TkFormat(i);
    if (d->Format != format || d->WritableBitsCount == 0) continue;
    if (!d->HoldsPages && !f.row) f.row = d;
    if (d->HoldsPages && !only) only = d;
    // The pattern "*.dcx" less its "*" is the extension that picks the container.
    if (d->HoldsPages) containers += std::string(containers.empty() ? "" : ", ") + d->Name + " for a " + (d->Patterns + 1) + " name";
  }
  if (!f.row && only) {
    f.row = only;
    containers.clear();
  }
  if (f.row) {
    f.name = containers.empty() ? f.row->Name : std::string(f.row->Name) + " (" + containers + ")";
    const char* first = f.row->Patterns;  // "*.jpg" of "*.jpg;*.jpeg", less its "*"
    f.extension.assign(first + 1, std::strcspn(first, ";") - 1);
    for (int32_t i = 0; i < TkFormatCount(); ++i) {
      const TkFormatDescription* d = TkFormat(i);
      if (d->Format == format && (d == f.row || d->HoldsPages)) f.patterns.append(f.patterns.empty() ? "" : ";").append(d->Patterns);
    }
  }
  return f;
}

// The file name's extension, from its last dot on (none for a name that is all
// extension, as ".profile"); empty when there is none.
std::string ExtensionOf(const char* path) {
  const char* name = fileio::PathFileName(path);
  const char* dot = std::strrchr(name, '.');
  return dot && dot != name ? std::string(dot) : std::string();
}

// The name part of the chosen path into the file-title buffers, and its offsets.
void ReportPath(OPENFILENAMEA* ofn, char* recordTitle, uint32_t flags) {
  const char* path = ofn->lpstrFile;
  const char* name = fileio::PathFileName(path);
  if (flags & TK_DLG_SET_FILE_TITLE) {
    char title[260];
    std::snprintf(title, sizeof title, "%s", name);
    std::memcpy(recordTitle, title, sizeof title);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0 && ofn->lpstrFileTitle != recordTitle)
      std::snprintf(ofn->lpstrFileTitle, ofn->nMaxFileTitle, "%s", title);
  }
  if (flags & TK_DLG_SET_OFFSETS) {
    const char* dot = std::strrchr(name, '.');
    ofn->nFileOffset = static_cast<WORD>(name - path);
    ofn->nFileExtension = static_cast<WORD>(dot ? dot + 1 - path : std::strlen(path));
  }
}

bool Contains(const int32_t* values, int count, int32_t value) {
  return std::find(values, values + count, value) != values + count;
}

// `bits` when the format writes it, else the least depth above it that it writes, else its deepest.
int32_t DepthFor(const PlatformSaveFormat& format, int32_t bits) {
  for (int i = 0; i < format.bitsCount; ++i)
    if (format.bitsPerPixel[i] >= bits) return format.bitsPerPixel[i];  // fewest bits first
  return format.bitsPerPixel[format.bitsCount - 1];
}

// The offered format whose codec rows' extensions end the chosen name, or null.
const PlatformSaveFormat* FormatNamedBy(const char* path, const PlatformSaveFormat* offered, int count) {
  const char* name = fileio::PathFileName(path);
  for (int32_t i = 0; i < TkFormatCount(); ++i) {
    const TkFormatDescription* d = TkFormat(i);
    if (!TkNameHasExtensionOf(name, d)) continue;
    for (int k = 0; k < count; ++k)
      if (offered[k].code == d->Format) return &offered[k];
  }
  return nullptr;
}

// Whether something of that name is there already (a link that leads nowhere too).
bool Exists(const char* path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

int32_t ShowOpenDialog(HWND owner, OPENFILENAMEA* ofn, OpenDialogRecord* record, uint32_t flags, int32_t, int32_t) {
  if (!ofn || !record || !ofn->lpstrFile || ofn->nMaxFile == 0) return TK_ERR_ARGUMENT;
  // The folder of the file chosen last, for the next open dialog.
  static char lastFolder[MAX_PATH];
  const char* callerFilters = ofn->lpstrFilter;
  const char* callerFolder = ofn->lpstrInitialDir;
  if (!(flags & TK_DLG_USE_FILTERS)) ofn->lpstrFilter = ToolkitFilters();
  if ((flags & TK_DLG_LAST_FOLDER) && !callerFolder && lastFolder[0]) ofn->lpstrInitialDir = lastFolder;
  BOOL chosen = PlatformOpenFileDialog(owner, ofn);
  ofn->lpstrFilter = callerFilters;
  ofn->lpstrInitialDir = callerFolder;
  if (!chosen) return CommDlgExtendedError() == FNERR_BUFFERTOOSMALL ? TK_ERR_OPEN : TK_ERR_CANCELLED;
  if (const char* name = fileio::PathFileName(ofn->lpstrFile); name != ofn->lpstrFile) {
    size_t length = static_cast<size_t>(name - 1 - ofn->lpstrFile);  // up to the separator
    if (length < sizeof lastFolder) std::snprintf(lastFolder, sizeof lastFolder, "%.*s", static_cast<int>(length), ofn->lpstrFile);
  }

  // A file that cannot be read is still the user's choice: the caller's load reports it.
  int32_t format = 0, pageCount = 0;
  int32_t probe = ProbeImageFile(ofn->lpstrFile, &format, &pageCount);
  if (record->Option1 && probe != TK_SUCCESS) return probe;
  if (record->Option2) record->PageCount = pageCount;
  if (record->Option3) record->Format = format;
  ReportPath(ofn, record->FileTitle, flags);
  return TK_SUCCESS;
}

int32_t ShowSaveDialog(HWND owner, OPENFILENAMEA* ofn, SaveDialogRecord* record, uint32_t flags,
                       const SaveFormatEntry* formats, int32_t formatCount, int32_t, int32_t) {
  if (!ofn || !record || !ofn->lpstrFile || ofn->nMaxFile == 0 || !formats || formatCount < 1 ||
      formatCount > std::min(TkFormatCount(), kMostSaveFormats))
    return TK_ERR_ARGUMENT;

  SaveFormat described[kMostSaveFormats];
  PlatformSaveFormat offered[kMostSaveFormats];
  for (int i = 0; i < formatCount; ++i) {
    described[i] = DescribeForSaving(formats[i].Format);
    const TkFormatDescription* d = described[i].row;
    if (!d) return TK_ERR_ARGUMENT;
    const bool offerBits = formats[i].Options & TK_OFFER_BITS;
    offered[i] = {d->Format, described[i].name.c_str(), offerBits ? d->WritableBits : kDefaultBits,
                  offerBits ? d->WritableBitsCount : 1, (formats[i].Options & TK_OFFER_QUALITY) && d->HasQuality,
                  described[i].extension.c_str(), described[i].patterns.c_str()};
  }
  const PlatformSaveFormat* start = &offered[0];
  for (int i = 0; i < formatCount; ++i)
    if (offered[i].code == record->Format) start = &offered[i];

  const bool offerModes = flags & TK_DLG_OFFER_MODES;
  PlatformSaveChoices choices{};
  choices.formats = offered;
  choices.formatCount = formatCount;
  choices.format = start->code;
  choices.bitsPerPixel = DepthFor(*start, record->BitsPerPixel);
  // A name that ends in no format's extension gets the one of the format the dialog opens with.
  if (*fileio::PathFileName(ofn->lpstrFile) && !FormatNamedBy(ofn->lpstrFile, offered, formatCount) &&
      std::strlen(ofn->lpstrFile) + std::strlen(start->extension) < ofn->nMaxFile)
    std::strcat(ofn->lpstrFile, start->extension);
  choices.quality = record->Quality;
  choices.modes = kModes;
  choices.modeCount = offerModes ? static_cast<int>(std::size(kModes)) : 1;
  choices.mode = offerModes ? record->Mode : TK_MODE_NEW;
  choices.count = record->Count >= 1 ? record->Count : 1;
  choices.dither = record->ExtraSwitch ? 1 : 0;
  choices.bestQuality = TK_BEST_QUALITY;
  choices.worstQuality = TK_WORST_QUALITY;
  choices.mostPages = TK_MAX_PAGES;
  choices.imageBits = record->BitsPerPixel;
  const PlatformSaveFormat* chosen = nullptr;
  for (;;) {
    if (!PlatformSaveFileDialog(owner, ofn, &choices))
      return CommDlgExtendedError() == FNERR_BUFFERTOOSMALL ? TK_ERR_CREATE : TK_ERR_CANCELLED;
    chosen = nullptr;
    for (int i = 0; i < formatCount; ++i)
      if (offered[i].code == choices.format) chosen = &offered[i];
    if (!chosen) return TK_ERR_ARGUMENT;
    // What is saved matches its name: an extension of a format offered chooses
    // it, at the image's own depth or the least above it; any other extension
    // gets the chosen format's ("page.png" saved as JPEG is "page.png.jpg").
    if (const PlatformSaveFormat* named = FormatNamedBy(ofn->lpstrFile, offered, formatCount); named && named != chosen) {
      chosen = named;
      choices.format = named->code;
      choices.bitsPerPixel = DepthFor(*named, choices.imageBits);
    } else if (!named && !ExtensionOf(ofn->lpstrFile).empty()) {
      if (std::strlen(ofn->lpstrFile) + std::strlen(chosen->extension) >= ofn->nMaxFile) return TK_ERR_CREATE;
      std::strcat(ofn->lpstrFile, chosen->extension);
    }
    if (!(flags & TK_DLG_CONFIRM_REPLACE) || choices.mode != TK_MODE_NEW || !Exists(ofn->lpstrFile)) break;
    char question[MAX_PATH + 64];
    std::snprintf(question, sizeof question, "%s already exists.\nDo you want to replace it?",
                  fileio::PathFileName(ofn->lpstrFile));
    if (MessageBoxA(owner, question, ofn->lpstrTitle ? ofn->lpstrTitle : "Save As",
                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES)
      break;
  }
  if (!Contains(chosen->bitsPerPixel, chosen->bitsCount, choices.bitsPerPixel)) return TK_ERR_DEPTH;
  if (choices.mode < TK_MODE_NEW || choices.mode > TK_MODE_REPLACE) return TK_ERR_ARGUMENT;

  record->Format = choices.format;
  record->BitsPerPixel = choices.bitsPerPixel;
  record->Quality = choices.quality;
  record->Mode = offerModes ? choices.mode : TK_MODE_NEW;
  record->Count = choices.count;
  record->ExtraSwitch = choices.dither ? 1 : 0;
  record->ExtraValue = choices.dither ? 1 : 0;  // 1 = Floyd-Steinberg, the one method offered
  ReportPath(ofn, record->FileTitle, flags);
  return TK_SUCCESS;
}
