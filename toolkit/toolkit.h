// Imaging toolkit: decoding, encoding, painting and file dialogs for PCX, DCX,
// BMP and JPEG images. Four libraries stand behind this one header:
//   IMKRN (kernel/)   the in-memory image, its release, failure texts, colour reduction
//   IMFIL (files/)    page counts, loading and writing files, one source per format
//   IMDIS (display/)  display options, palettes, drawing onto a device context
//   IMDLG (dialogs/)  the open and save dialogs, through the platform layer
// Every operation returns 1 for success or a TkFailure number (MakeImagePalette
// returns a palette handle or nullptr). Nothing throws.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// ---- Results ---------------------------------------------------------------

// Failure numbers; TkFailureText gives the text of each.
enum TkFailure : int32_t {
  TK_SUCCESS = 1,                  // the operation did what was asked
  TK_ERR_ARGUMENT = -1,            // a null record, an unknown constant or a value out of range
  TK_ERR_OPEN = -2,                // the file could not be opened or read
  TK_ERR_CREATE = -3,              // the file could not be created or written
  TK_ERR_UNKNOWN_FORMAT = -4,      // the content is none of PCX, DCX, BMP, JPEG
  TK_ERR_TRUNCATED = -5,           // the file ends before its image data does
  TK_ERR_CORRUPT = -6,             // a header or table field contradicts the file
  TK_ERR_UNSUPPORTED = -7,         // a valid layout or compression this toolkit does not read
  TK_ERR_TOO_LARGE = -8,           // dimensions above TK_MAX_SIDE or TK_MAX_PIXELS, or a file above TK_MAX_FILE_BYTES
  TK_ERR_NO_MEMORY = -9,           // an allocation failed
  TK_ERR_NO_PAGE = -10,            // the page number is below 1, or the page table entry is unusable
  TK_ERR_NO_IMAGE = -11,           // the bitmap holds no image
  TK_ERR_DEPTH = -12,              // the format cannot be written at that many bits per pixel
  TK_ERR_SINGLE_PAGE_FORMAT = -13, // appending, inserting or replacing pages needs a DCX file
  TK_ERR_PAGE_TABLE_FULL = -14,    // a DCX file holds at most TK_MAX_PAGES pages
  TK_ERR_CANCELLED = -15,          // the user cancelled the dialog
  TK_ERR_NO_SURFACE = -16,         // the device context has no pixels to draw on
};

// The text of a result, e.g. "file ends before its image data"; never null.
const char* TkFailureText(int32_t result);

// ---- Limits for untrusted files ----------------------------------------------

constexpr int32_t TK_MAX_SIDE = 16384;                        // widest and tallest image decoded
constexpr int64_t TK_MAX_PIXELS = int64_t{TK_MAX_SIDE} * TK_MAX_SIDE;  // most pixels in one image
constexpr int64_t TK_MAX_FILE_BYTES = int64_t{1} << 30;       // largest file read whole
constexpr int32_t TK_MAX_PAGES = 1023;                        // most pages in a DCX file

// ---- Format codes ----------------------------------------------------------

constexpr int32_t TK_FORMAT_BMP = 45;   // Windows BMP
constexpr int32_t TK_FORMAT_PCX = 73;   // PCX; a path ending in .dcx (any case) gets the DCX container
constexpr int32_t TK_FORMAT_JPEG = 80;  // JPEG JFIF

// ---- Orientation codes -------------------------------------------------------
// How the stored pixels must be turned to be seen upright. The codes 4, 5, 7 and
// 8 stand the picture on its side (displayed width = stored height); the others
// keep width and height. EXIF orientation values map onto them by TkOrientationFromExif.

constexpr int32_t TK_ORIENT_NORMAL = 1;          // as stored (0 is drawn the same way)
constexpr int32_t TK_ORIENT_MIRROR = 2;          // mirrored left to right
constexpr int32_t TK_ORIENT_ROTATE_180 = 3;      // turned half round
constexpr int32_t TK_ORIENT_ROTATE_90 = 4;       // turned a quarter clockwise (EXIF 6)
constexpr int32_t TK_ORIENT_TRANSPOSE = 5;       // mirrored about the top-left to bottom-right diagonal
constexpr int32_t TK_ORIENT_FLIP = 6;            // mirrored top to bottom (EXIF 4)
constexpr int32_t TK_ORIENT_TRANSVERSE = 7;      // mirrored about the top-right to bottom-left diagonal
constexpr int32_t TK_ORIENT_ROTATE_270 = 8;      // turned a quarter anticlockwise

// The orientation code for an EXIF orientation value; anything but 1-8 is normal.
int32_t TkOrientationFromExif(int32_t exifValue);
// True for the codes that swap width and height on screen (4, 5, 7, 8).
bool TkOrientationSwapsSides(int32_t orientation);

// ---- Records -------------------------------------------------------------------

constexpr uint8_t TK_BITMAP_HOLDS_IMAGE = 1;  // Flags bit: the record holds a decoded image

// One decoded page. The caller owns the record (zero it before first use); the
// toolkit fills and frees the image inside it.
// Pixel layout, shared by every codec, painting and saving: Height rows, top row
// first, each Stride bytes. BitsPerPixel 24: three bytes R, G, B per pixel.
// BitsPerPixel 1 to 8: one byte per pixel, an index into Palette (entries
// 0x00RRGGBB; PaletteSize = 2^BitsPerPixel, unused entries black).
struct BitmapRecord {
  int32_t Width, Height, BitsPerPixel, Orientation;  // Orientation: a TK_ORIENT_* code
  uint8_t Flags;                                     // TK_BITMAP_HOLDS_IMAGE
  int32_t Stride;                                    // bytes per row of Pixels
  uint8_t* Pixels;                                   // Height * Stride bytes, owned by the toolkit
  int32_t PaletteSize;                               // entries used in Palette; 0 for 24 bits
  uint32_t Palette[256];
};

constexpr int32_t TK_INFO_PAGE_COUNT = 1;  // QueryFileInfo flag: count the pages (from the DCX table, no decoding)

struct FileInfoRecord {
  int32_t PageCount;  // pages in the file: the DCX table's entries, 1 for the other formats, 0 after a failure
};

struct LoadOptionsRecord {
  int32_t PageNumber;  // 1-based page to load; DefaultLoadOptions sets 1
};

constexpr int32_t TK_BITS_AS_STORED = 0;  // LoadImagePage depth: keep the file's own depth (16 and 32 bits become 24)
constexpr int32_t TK_ORDER_RGB = 1;       // LoadImagePage colour order: R, G, B (the only order offered)
constexpr int32_t TK_LOAD_ALLOCATE = 1;   // LoadImagePage flag: the toolkit allocates the image in the bitmap
constexpr int32_t TK_LOAD_STORE = 2;      // LoadImagePage flag: decode the pixels into it (both flags are required)

// Save flags, for a write at a depth below the image's own. Both reduce colours
// for real (nearest colour, Floyd-Steinberg dithering when SaveOptions Value is
// nonzero); they differ in the palette the image is reduced to.
constexpr int32_t TK_SAVE_REDUCE = 1;  // the standard palette of the depth: black and white, 16 EGA colours, 6x6x6 cube + 40 greys
constexpr int32_t TK_SAVE_DIRECT = 2;  // a palette made from the image's own colours (exact when they fit, else median cut)

constexpr uint8_t TK_SAVE_INSERT_PAGE = 4;   // SaveOptions Flags bit: insert the page before page Count of a DCX file
constexpr uint8_t TK_SAVE_REPLACE_PAGE = 8;  // SaveOptions Flags bit: replace page Count of a DCX file

// What a write does with the file. Neither page bit: Count 1 = write a new file
// holding this page (replacing any old file); Count 2 = append the page to a DCX
// file, creating it when missing. With a page bit, Count is the 1-based page.
struct SaveOptionsRecord {
  uint8_t Flags;  // TK_SAVE_INSERT_PAGE or TK_SAVE_REPLACE_PAGE
  int32_t Value;  // nonzero = dither when colours are reduced
  int32_t Count;  // see above; DefaultSaveOptions sets 1
};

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

// Dialog flags (ShowOpenDialog is called with 480, ShowSaveDialog with 36).
constexpr uint32_t TK_DLG_OFFER_MODES = 4;       // save: offer new file, append, insert or replace page
constexpr uint32_t TK_DLG_SET_FILE_TITLE = 32;   // write the name without folder to ofn->lpstrFileTitle and the record
constexpr uint32_t TK_DLG_LAST_FOLDER = 64;      // open: start in the folder of the file chosen last, unless the caller names one
constexpr uint32_t TK_DLG_USE_FILTERS = 128;     // open: offer ofn->lpstrFilter instead of the toolkit's own list
constexpr uint32_t TK_DLG_SET_OFFSETS = 256;     // set ofn->nFileOffset and ofn->nFileExtension for the chosen path

// SetDisplayOptions option and values.
constexpr int32_t TK_DISPLAY_ORIENTATION = 1;  // option: whether DrawImage turns the image by its orientation code
constexpr int32_t TK_OFF = 0;                  // value: draw as stored
constexpr int32_t TK_ON = 1;                   // value: turn by the orientation code (the default)

// ---- IMKRN -------------------------------------------------------------------

// Frees the image held by the bitmap and clears TK_BITMAP_HOLDS_IMAGE; 1 also when none was held.
int32_t ReleaseImage(BitmapRecord* bitmap);

// ---- IMFIL -------------------------------------------------------------------

// Fills info->PageCount (flags must hold TK_INFO_PAGE_COUNT; reserved must be null).
int32_t QueryFileInfo(const char* path, FileInfoRecord* info, int32_t flags, void* reserved);

int32_t DefaultLoadOptions(LoadOptionsRecord* options);

// Decodes page options->PageNumber of the file into the bitmap (an image it
// already holds is released first). The format comes from the content, not the
// name. A page number past the last page loads the last page, so that a
// single-page file opens whichever page is asked for. bitsPerPixel is
// TK_BITS_AS_STORED or 1, 4, 8, 24 (converted as TK_SAVE_DIRECT would);
// callback and userData must be null.
int32_t LoadImagePage(const char* path, BitmapRecord* bitmap, int32_t bitsPerPixel, int32_t order,
                      int32_t flags, void* callback, void* userData, LoadOptionsRecord* options);

int32_t DefaultSaveOptions(SaveOptionsRecord* options);

// Writes the bitmap's image to path. Depths: BMP and PCX 1, 4, 8, 24; JPEG 8
// (grey) and 24; 0 = the image's own depth. saveFlags: TK_SAVE_REDUCE or
// TK_SAVE_DIRECT. JPEG quality q gives libjpeg quality 102 - q, clamped to 1-100
// (2 = 100, the best, also without chroma subsampling; 27 = 75; 101 and above = 1);
// other formats ignore it. options may be null (a new single-page file). The file
// is written beside the target and renamed over it, so a failed write leaves the
// old file as it was. callback and userData must be null.
int32_t WriteImageFile(const char* path, BitmapRecord* bitmap, int32_t format, int32_t bitsPerPixel,
                       int32_t quality, int32_t saveFlags, void* callback, void* userData, SaveOptionsRecord* options);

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

// The open dialog; 1 with the chosen path in ofn->lpstrFile, TK_ERR_CANCELLED or
// another failure otherwise. flags: TK_DLG_* bits; the two last arguments are reserved (0).
int32_t ShowOpenDialog(HWND owner, OPENFILENAMEA* ofn, OpenDialogRecord* record, uint32_t flags, int32_t, int32_t);

// The save dialog offering formatCount formats; 1 with the chosen path in
// ofn->lpstrFile and the choices in the record. flags: TK_DLG_* bits.
int32_t ShowSaveDialog(HWND owner, OPENFILENAMEA* ofn, SaveDialogRecord* record, uint32_t flags,
                       const SaveFormatEntry* formats, int32_t formatCount, int32_t, int32_t);
