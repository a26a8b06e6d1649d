// Imaging toolkit, the part without windows: the in-memory image, failure
// numbers and the file operations, for every program and library that reads or
// writes images (IMKRN, IMFIL, imgtool, the fuzz targets). toolkit.h adds
// painting and the file dialogs on the platform layer.
//   IMKRN (kernel/)   the in-memory image, its release, failure texts, colour reduction
//   IMFIL (files/)    the codec table, page counts, loading and writing files, one source per format
// Every operation returns 1 for success or a TkFailure number. Nothing throws.
#pragma once

#include <cstdint>

// ---- Results ---------------------------------------------------------------

// Failure numbers; TkFailureText gives the text of each.
enum TkFailure : int32_t {
  TK_SUCCESS = 1,                  // the operation did what was asked
  TK_ERR_ARGUMENT = -1,            // a null record, an unknown constant or a value out of range
  TK_ERR_OPEN = -2,                // the file could not be opened or read
  TK_ERR_CREATE = -3,              // the file could not be created or written
  TK_ERR_UNKNOWN_FORMAT = -4,      // the content is none of the formats of the codec table
  TK_ERR_TRUNCATED = -5,           // the file ends before its image data does
  TK_ERR_CORRUPT = -6,             // a header or table field contradicts the file
  TK_ERR_UNSUPPORTED = -7,         // a valid layout or compression this toolkit does not read
  TK_ERR_TOO_LARGE = -8,           // dimensions above TK_MAX_SIDE or TK_MAX_PIXELS, or a file above TK_MAX_FILE_BYTES
  TK_ERR_NO_MEMORY = -9,           // an allocation failed
  TK_ERR_NO_PAGE = -10,            // the page number is below 1, or the page table entry is unusable
  TK_ERR_NO_IMAGE = -11,           // the bitmap holds no image
  TK_ERR_DEPTH = -12,              // the format cannot be written at that many bits per pixel
  TK_ERR_SINGLE_PAGE_FORMAT = -13, // appending, inserting or replacing pages needs a DCX or TIFF file
  TK_ERR_PAGE_TABLE_FULL = -14,    // a DCX file holds at most TK_MAX_PAGES pages, a TIFF file TK_MAX_FILE_PAGES
  TK_ERR_CANCELLED = -15,          // the user cancelled the dialog
  TK_ERR_NO_SURFACE = -16,         // the device context has no pixels to draw on
  TK_ERR_NOT_A_FILE = -17,         // the path names a FIFO, a device or a folder, not a regular file
  TK_ERR_IMPLAUSIBLE = -18,        // the image claims more pixels than its data can plausibly hold
  TK_ERR_TOO_MANY_SCANS = -19,     // a JPEG file of more than TK_MAX_JPEG_SCANS scans
};

// The text of a result, e.g. "file ends before its image data"; never null.
const char* TkFailureText(int32_t result);

// ---- Limits for untrusted files ----------------------------------------------

// The same limits hold for writing: the toolkit writes no file it would refuse to read.
constexpr int32_t TK_MAX_SIDE = 16384;                        // widest and tallest image decoded
constexpr int64_t TK_MAX_PIXELS = int64_t{TK_MAX_SIDE} * TK_MAX_SIDE;  // most pixels in one image
constexpr int64_t TK_MAX_PAGE_BYTES = TK_MAX_PIXELS * 3;      // most memory one decoded page takes (768 MiB)
constexpr int64_t TK_MAX_FILE_BYTES = int64_t{1} << 30;       // largest file (or DCX page) read, and written
constexpr int32_t TK_MAX_PAGES = 1023;                        // most pages in a DCX file
constexpr int32_t TK_MAX_FILE_PAGES = 10000;                  // most pages (IFDs, frames) read from a TIFF or GIF file
constexpr int32_t TK_MAX_JPEG_SCANS = 500;                    // most scans of a JPEG file
// Besides, a picture may not claim more pixels than its data can hold: a PCX
// run gives at most 63 bytes per 2 bytes of data; a JPEG file needs a bit for
// every 8 x 8 block (Huffman coding; arithmetic coding is held to 64 blocks a
// bit, counted over all its scans); a BMP's RLE escapes may leave pixels
// unset, but not more than 63 of every 64 in a picture of over
// TK_RLE_FREE_PIXELS; a TIFF strip or tile and a PNG's image data may not
// inflate beyond what their compression can give (LZW 4096, Deflate 1032,
// PackBits 64 bytes a byte; CCITT fax coding, whose blank rows cost a bit, is
// bounded by the time it takes, linear in the pixels).
constexpr int64_t TK_RLE_FREE_PIXELS = int64_t{1} << 20;

// ---- Format codes ----------------------------------------------------------

constexpr int32_t TK_FORMAT_BMP = 45;   // Windows BMP
constexpr int32_t TK_FORMAT_PCX = 73;   // PCX; a path ending in .dcx (any case) gets the DCX container
constexpr int32_t TK_FORMAT_JPEG = 80;  // JPEG JFIF
constexpr int32_t TK_FORMAT_TIFF = 48;  // TIFF, one page or several
constexpr int32_t TK_FORMAT_PNG = 75;   // PNG
constexpr int32_t TK_FORMAT_GIF = 60;   // GIF, read only

// The JPEG quality scale of WriteImageFile (see there): 2 is the best, 101 the worst.
constexpr int32_t TK_BEST_QUALITY = 2;
constexpr int32_t TK_WORST_QUALITY = 101;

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

constexpr int32_t TK_INFO_PAGE_COUNT = 1;  // QueryFileInfo flag: count the pages (from the DCX table, the TIFF IFD chain, the GIF frames, none decoded)

struct FileInfoRecord {
  int32_t PageCount;  // pages in the file: DCX table entries, TIFF IFDs, GIF frames, 1 for the other formats, 0 after a failure
  int32_t FrameDelay; // ms the file asks each page to be shown (a GIF's first frame; 1000 when it gives none), 0 for other formats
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

constexpr uint8_t TK_SAVE_INSERT_PAGE = 4;   // SaveOptions Flags bit: insert the page before page Count of a DCX or TIFF file
constexpr uint8_t TK_SAVE_REPLACE_PAGE = 8;  // SaveOptions Flags bit: replace page Count of a DCX or TIFF file

// What a write does with the file. Neither page bit: Count 1 = write a new file
// holding this page (replacing any old file); Count 2 = append the page to a DCX
// or TIFF file, creating it when missing. With a page bit, Count is the 1-based
// page. The other pages of the file keep their bytes.
struct SaveOptionsRecord {
  uint8_t Flags;  // TK_SAVE_INSERT_PAGE or TK_SAVE_REPLACE_PAGE
  int32_t Value;  // nonzero = dither when colours are reduced
  int32_t Count;  // see above; DefaultSaveOptions sets 1
};

// ---- IMKRN -------------------------------------------------------------------

// Frees the image held by the bitmap and clears TK_BITMAP_HOLDS_IMAGE; 1 also when none was held.
int32_t ReleaseImage(BitmapRecord* bitmap);

// ---- IMFIL -------------------------------------------------------------------

// One row of the codec table: a format the toolkit reads, and what it writes.
// The rows stand in the order their signatures are tried, strictest first;
// the dialogs' format lists are made from them.
struct TkFormatDescription {
  int32_t Format;              // TK_FORMAT_*; DCX shares PCX's code and is chosen by a .dcx name
  const char* Name;            // e.g. "Windows BMP"
  const char* Patterns;        // file-name patterns for the open dialog, e.g. "*.jpg;*.jpeg"
  const int32_t* WritableBits; // depths WriteImageFile writes, fewest bits first
  int32_t WritableBitsCount;
  bool HasQuality;             // the quality argument of WriteImageFile counts
  bool HoldsPages;             // a container of pages, written for a path with its extension
};
int32_t TkFormatCount();
const TkFormatDescription* TkFormat(int32_t index);  // 0 to TkFormatCount() - 1
// True when the path ends in one of the row's extensions (its patterns less
// their "*": ".jpg", ".jpeg"), in any case.
bool TkNameHasExtensionOf(const char* path, const TkFormatDescription* format);

// The format (TK_FORMAT_*) and page count of a file, from its first bytes
// (the DCX table) or its page chain (TIFF, GIF), without decoding; both 0 after a failure.
int32_t ProbeImageFile(const char* path, int32_t* format, int32_t* pageCount);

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

// Writes the bitmap's image to path. Depths: BMP, PCX, TIFF and PNG 1, 4, 8,
// 24; JPEG 8 (grey) and 24; 0 = the image's own depth. saveFlags: TK_SAVE_REDUCE or
// TK_SAVE_DIRECT. JPEG quality q gives libjpeg quality 102 - q, clamped to 1-100
// (2 = 100, the best, also without chroma subsampling; 27 = 75; 101 and above = 1);
// other formats ignore it. options may be null (a new single-page file). The file
// is written beside the target and renamed over it, so a failed write leaves the
// old file as it was. callback and userData must be null.
int32_t WriteImageFile(const char* path, BitmapRecord* bitmap, int32_t format, int32_t bitsPerPixel,
                       int32_t quality, int32_t saveFlags, void* callback, void* userData, SaveOptionsRecord* options);

