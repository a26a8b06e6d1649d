// Imaging toolkit on the platform layer: everything of imaging.h, plus
// painting and the file dialogs, for programs with windows (the viewer).
//   IMDIS (display/)  display options, palettes, drawing onto a device context
//   IMDLG (dialogs/)  the open and save dialogs, through the platform layer
// Every operation returns 1 for success or a TkFailure number (MakeImagePalette
// returns a palette handle or nullptr). Nothing throws.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "toolkit/imaging.h"

// ---- Dialog and display records ------------------------------------------------

// Open-dialog record. The viewer sets the options 0, 1, 1.
struct OpenDialogRecord {
  char FileTitle[260];  // the chosen file's name without its folder
  int32_t Option1;      // nonzero = accept only files whose content the toolkit reads
  int32_t Option2;      // nonzero = fill PageCount for the chosen file
  int32_t Option3;      // nonzero = fill Format for the chosen file
  int32_t PageCount;    // with Option2: pages of the chosen file (0 if unreadable)
  int32_t Format;       // with Option3: TK_FORMAT_* of the chosen file's content (0 if unknown)
};

// The save-dialog modes, which decide SaveOptions Flags and Count (see SaveOptionsRecord).
constexpr int32_t TK_MODE_NEW = 0;      // write a new file holding this page
constexpr int32_t TK_MODE_APPEND = 1;   // append the page to a DCX file
constexpr int32_t TK_MODE_INSERT = 2;   // insert the page before page Count
constexpr int32_t TK_MODE_REPLACE = 3;  // replace page Count

// Save-dialog record: in, the values the dialog opens with; out, the user's choice.
struct SaveDialogRecord {
  char FileTitle[260];  // the chosen file's name without its folder
  int32_t BitsPerPixel;  // 1, 4, 8 or 24 (JPEG: 8 = grey, 24); 0 opens with 24
  int32_t Format;        // TK_FORMAT_*
  int32_t Quality;       // JPEG quality, 2 = best (see WriteImageFile)
  int32_t Mode;          // TK_MODE_*
  int32_t ExtraSwitch;   // the "Dither" switch: 1 = on
  int32_t ExtraValue;    // the dithering method while the switch is on: 1 = Floyd-Steinberg
  int32_t Count;         // the page for TK_MODE_INSERT and TK_MODE_REPLACE
};

constexpr int32_t TK_OFFER_BITS = 1;     // SaveFormatEntry option: let the user choose the bits per pixel
constexpr int32_t TK_OFFER_QUALITY = 2;  // SaveFormatEntry option: let the user choose the quality (JPEG only)

struct SaveFormatEntry {
  int32_t Format;   // TK_FORMAT_*
  int32_t Options;  // TK_OFFER_* bits
};

// Dialog flags (the viewer calls ShowOpenDialog with 480, ShowSaveDialog with 548 to save, 36 to split).
constexpr uint32_t TK_DLG_OFFER_MODES = 4;       // save: offer new file, append, insert or replace page
constexpr uint32_t TK_DLG_SET_FILE_TITLE = 32;   // write the name without folder to ofn->lpstrFileTitle and the record
constexpr uint32_t TK_DLG_LAST_FOLDER = 64;      // open: start in the folder of the file chosen last, unless the caller names one
constexpr uint32_t TK_DLG_USE_FILTERS = 128;     // open: offer ofn->lpstrFilter instead of the toolkit's own list
constexpr uint32_t TK_DLG_SET_OFFSETS = 256;     // set ofn->nFileOffset and ofn->nFileExtension for the chosen path
constexpr uint32_t TK_DLG_CONFIRM_REPLACE = 512; // save: ask before a new file replaces one of the chosen name

// SetDisplayOptions option and values.
constexpr int32_t TK_DISPLAY_ORIENTATION = 1;  // option: whether DrawImage turns the image by its orientation code
constexpr int32_t TK_OFF = 0;                  // value: draw as stored
constexpr int32_t TK_ON = 1;                   // value: turn by the orientation code (the default)

// ---- IMDIS -------------------------------------------------------------------

// Sets a display option for all later drawing (TK_DISPLAY_ORIENTATION with TK_ON or TK_OFF).
int32_t SetDisplayOptions(int32_t option, int32_t value);

// A new logical palette of the image's colours for images of 8 bits or fewer;
// nullptr for 24-bit images or an empty bitmap. The caller deletes it.
HPALETTE MakeImagePalette(HDC dc, BitmapRecord* bitmap);

// Draws the whole image (or the part source names, in displayed coordinates;
// sourceClip must be null) into target, turned by its orientation code and
// stretched to the target's size, clipped to clip (null = no clip) and to the
// surface. rop must be SRCCOPY.
int32_t DrawImage(HDC dc, BitmapRecord* bitmap, const RECT* source, const RECT* sourceClip,
                  const RECT* target, const RECT* clip, DWORD rop);

// ---- IMDLG -------------------------------------------------------------------

// The open dialog; 1 with the chosen path in ofn->lpstrFile, TK_ERR_CANCELLED, or
// TK_ERR_OPEN for a chosen path longer than ofn->nMaxFile (left cut to fit) and
// the other failures. flags: TK_DLG_* bits; the two last arguments are reserved (0).
int32_t ShowOpenDialog(HWND owner, OPENFILENAMEA* ofn, OpenDialogRecord* record, uint32_t flags, int32_t, int32_t);

// The save dialog offering formatCount formats; 1 with the chosen path in
// ofn->lpstrFile and the choices in the record, TK_ERR_CANCELLED, or TK_ERR_CREATE
// for a chosen path longer than ofn->nMaxFile (left cut to fit, or too long for
// the extension it gets). flags: TK_DLG_* bits. It opens with the record's format,
// and the record's depth (the image's) or else the least one above it that the
// format writes (else the deepest); a name in ofn->lpstrFile that ends in no
// offered format's extension gets that format's. Another format chosen in the
// dialog, or named by the chosen name's extension, is written at the record's
// depth or the least one above it; a chosen name with an extension of no offered
// format gets the chosen format's added ("page.png" as JPEG: "page.png.jpg").
// With TK_DLG_CONFIRM_REPLACE, a new file of the name of one that exists is
// written only once the user says so in a box; otherwise the dialog comes back.
int32_t ShowSaveDialog(HWND owner, OPENFILENAMEA* ofn, SaveDialogRecord* record, uint32_t flags,
                       const SaveFormatEntry* formats, int32_t formatCount, int32_t, int32_t);
