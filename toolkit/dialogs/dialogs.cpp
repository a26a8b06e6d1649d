// The open and save dialogs: the platform's file dialogs, with the toolkit's
// filter list, the save choices of format, depth, quality, page mode and
// dithering, and the checks and record fields the dialog flags ask for.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "toolkit/files/codec.h"

namespace {

// The filter list used unless the caller's is asked for (TK_DLG_USE_FILTERS).
constexpr char kToolkitFilters[] =
    "Images\0*.dcx;*.pcx;*.bmp;*.jpg;*.jpeg\0DCX\0*.dcx\0PCX\0*.pcx\0Windows BMP\0*.bmp\0JPEG JFIF\0*.jpg;*.jpeg\0All files\0*.*\0";

constexpr int32_t kBmpBits[] = {1, 4, 8, 24};
constexpr int32_t kPcxBits[] = {1, 4, 8, 24};
constexpr int32_t kJpegBits[] = {8, 24};
constexpr int32_t kDefaultBits[] = {24};

struct FormatDescription {
  int32_t format;
  const char* name;
  const int32_t* bits;
  int bitsCount;
};
constexpr FormatDescription kFormats[] = {
    {TK_FORMAT_BMP, "Windows BMP", kBmpBits, 4},
    {TK_FORMAT_PCX, "PCX (DCX for a .dcx name)", kPcxBits, 4},
    {TK_FORMAT_JPEG, "JPEG JFIF", kJpegBits, 2},
};

const FormatDescription* Describe(int32_t format) {
  for (const FormatDescription& d : kFormats)
    if (d.format == format) return &d;
  return nullptr;
}

// The name part of the chosen path into the file-title buffers, and its offsets.
void ReportPath(OPENFILENAMEA* ofn, char* recordTitle, uint32_t flags) {
  const char* path = ofn->lpstrFile;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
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

}  // namespace

int32_t ShowOpenDialog(HWND owner, OPENFILENAMEA* ofn, OpenDialogRecord* record, uint32_t flags, int32_t, int32_t) {
  if (!ofn || !record || !ofn->lpstrFile || ofn->nMaxFile == 0) return TK_ERR_ARGUMENT;
  // The folder of the file chosen last, for the next open dialog.
  static char lastFolder[MAX_PATH];
  const char* callerFilters = ofn->lpstrFilter;
  const char* callerFolder = ofn->lpstrInitialDir;
  if (!(flags & TK_DLG_USE_FILTERS)) ofn->lpstrFilter = kToolkitFilters;
  if ((flags & TK_DLG_LAST_FOLDER) && !callerFolder && lastFolder[0]) ofn->lpstrInitialDir = lastFolder;
  BOOL chosen = PlatformOpenFileDialog(owner, ofn);
  ofn->lpstrFilter = callerFilters;
  ofn->lpstrInitialDir = callerFolder;
  if (!chosen) return TK_ERR_CANCELLED;
  if (const char* slash = std::strrchr(ofn->lpstrFile, '/')) {
    size_t length = static_cast<size_t>(slash - ofn->lpstrFile);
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
  constexpr int kMostFormats = static_cast<int>(std::size(kFormats));
  if (!ofn || !record || !ofn->lpstrFile || ofn->nMaxFile == 0 || !formats || formatCount < 1 ||
      formatCount > kMostFormats)
    return TK_ERR_ARGUMENT;

  PlatformSaveFormat offered[kMostFormats];
  for (int i = 0; i < formatCount; ++i) {
    const FormatDescription* d = Describe(formats[i].Format);
    if (!d) return TK_ERR_ARGUMENT;
    const bool offerBits = formats[i].Options & TK_OFFER_BITS;
    offered[i] = {d->format, d->name, offerBits ? d->bits : kDefaultBits, offerBits ? d->bitsCount : 1,
                  (formats[i].Options & TK_OFFER_QUALITY) && d->format == TK_FORMAT_JPEG};
  }
  const PlatformSaveFormat* start = &offered[0];
  for (int i = 0; i < formatCount; ++i)
    if (offered[i].code == record->Format) start = &offered[i];

  PlatformSaveChoices choices{};
  choices.formats = offered;
  choices.formatCount = formatCount;
  choices.format = start->code;
  choices.bitsPerPixel = Contains(start->bitsPerPixel, start->bitsCount, record->BitsPerPixel)
                             ? record->BitsPerPixel
                             : start->bitsPerPixel[start->bitsCount - 1];
  choices.quality = record->Quality;
  choices.mode = (flags & TK_DLG_OFFER_MODES) ? record->Mode : TK_MODE_NEW;
  choices.count = record->Count >= 1 ? record->Count : 1;
  choices.dither = record->ExtraSwitch ? 1 : 0;
  if (!PlatformSaveFileDialog(owner, ofn, &choices)) return TK_ERR_CANCELLED;

  const PlatformSaveFormat* chosen = nullptr;
  for (int i = 0; i < formatCount; ++i)
    if (offered[i].code == choices.format) chosen = &offered[i];
  if (!chosen) return TK_ERR_ARGUMENT;
  if (!Contains(chosen->bitsPerPixel, chosen->bitsCount, choices.bitsPerPixel)) return TK_ERR_DEPTH;
  if (choices.mode < TK_MODE_NEW || choices.mode > TK_MODE_REPLACE) return TK_ERR_ARGUMENT;

  record->Format = choices.format;
  record->BitsPerPixel = choices.bitsPerPixel;
  record->Quality = choices.quality;
  record->Mode = (flags & TK_DLG_OFFER_MODES) ? choices.mode : TK_MODE_NEW;
  record->Count = choices.count;
  record->ExtraSwitch = choices.dither ? 1 : 0;
  record->ExtraValue = choices.dither ? 1 : 0;  // 1 = Floyd-Steinberg, the one method offered
  ReportPath(ofn, record->FileTitle, flags);
  return TK_SUCCESS;
}
