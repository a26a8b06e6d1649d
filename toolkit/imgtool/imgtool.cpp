// imgtool: the toolkit's file operations from the command line, for scripts and tests.
//   imgtool pages FILE
//   imgtool decode FILE PAGE OUT                          (binary PPM, pixels as stored)
//   imgtool convert FILE PAGE OUT FORMAT BPP QUALITY      (through WriteImageFile)
// Exit status 0 on success; 1 with a one-line message on standard error otherwise.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fileio/fileio.h"
#include "toolkit/kernel/image.h"
#include "toolkit/imaging.h"

namespace {

int Fail(const char* what, const char* why) {
  std::fprintf(stderr, "imgtool: %s: %s\n", what, why);
  return 1;
}

bool ParseNumber(const char* text, int32_t* value) {
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n < INT32_MIN || n > INT32_MAX) return false;
  *value = static_cast<int32_t>(n);
  return true;
}

int32_t LoadPage(const char* path, const char* pageText, BitmapRecord* bitmap, int* status) {
  int32_t page = 0;
  if (!ParseNumber(pageText, &page) || page < 1) return *status = Fail(pageText, "page must be a number from 1"), 0;
  FileInfoRecord info{};
  if (int32_t r = QueryFileInfo(path, &info, TK_INFO_PAGE_COUNT, nullptr); r != TK_SUCCESS)
    return *status = Fail(path, TkFailureText(r)), 0;
  if (page > info.PageCount) return *status = Fail(path, TkFailureText(TK_ERR_NO_PAGE)), 0;
  LoadOptionsRecord options{};
  DefaultLoadOptions(&options);
  options.PageNumber = page;
  int32_t r = LoadImagePage(path, bitmap, TK_BITS_AS_STORED, TK_ORDER_RGB, TK_LOAD_ALLOCATE | TK_LOAD_STORE, nullptr,
                            nullptr, &options);
  if (r != TK_SUCCESS) return *status = Fail(path, TkFailureText(r)), 0;
  return 1;
}

// Written as the toolkit writes its files (fileio.h): complete or not at all.
int WritePpm(const BitmapRecord& bitmap, const char* out) {
  fileio::OutputFile file;
  if (!fileio::OpenOutput(&file, out)) return Fail(out, TkFailureText(TK_ERR_CREATE));
  char header[64];
  fileio::WriteText(&file, header, static_cast<size_t>(std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", bitmap.Width, bitmap.Height)));
  for (int32_t y = 0; y < bitmap.Height; ++y) {
    char* row = fileio::Reserve(&file, static_cast<size_t>(bitmap.Width) * 3);  // at most 48 KiB
    for (int32_t x = 0; x < bitmap.Width; ++x) {
      uint32_t c = PixelColour(bitmap, x, y);
      *row++ = static_cast<char>(c >> 16);
      *row++ = static_cast<char>(c >> 8);
      *row++ = static_cast<char>(c);
    }
    fileio::Advance(&file, row);
  }
  return fileio::CloseOutput(&file) ? 0 : Fail(out, TkFailureText(TK_ERR_CREATE));
}

int Usage() {
  std::fprintf(stderr,
               "usage: imgtool pages FILE | decode FILE PAGE OUT | convert FILE PAGE OUT FORMAT BPP QUALITY\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const char* command = argv[1];
  if (std::strcmp(command, "pages") == 0 && argc == 3) {
    FileInfoRecord info{};
    if (int32_t r = QueryFileInfo(argv[2], &info, TK_INFO_PAGE_COUNT, nullptr); r != TK_SUCCESS)
      return Fail(argv[2], TkFailureText(r));
    std::printf("%d\n", info.PageCount);
    return 0;
  }
  if (std::strcmp(command, "decode") == 0 && argc == 5) {
    BitmapRecord bitmap{};
    int status = 0;
    if (!LoadPage(argv[2], argv[3], &bitmap, &status)) return status;
    status = WritePpm(bitmap, argv[4]);
    ReleaseImage(&bitmap);
    return status;
  }
  if (std::strcmp(command, "convert") == 0 && argc == 8) {
    int32_t format = 0, bits = 0, quality = 0;
    if (!ParseNumber(argv[5], &format) || !ParseNumber(argv[6], &bits) || !ParseNumber(argv[7], &quality))
      return Fail(command, "FORMAT, BPP and QUALITY must be numbers");
    BitmapRecord bitmap{};
    int status = 0;
    if (!LoadPage(argv[2], argv[3], &bitmap, &status)) return status;
    // The save flags the viewer picks: reduce to the standard palette only below 5 bits.
    int32_t saveFlags = bits > 4 || bits == bitmap.BitsPerPixel ? TK_SAVE_DIRECT : TK_SAVE_REDUCE;
    int32_t r = WriteImageFile(argv[4], &bitmap, format, bits, quality, saveFlags, nullptr, nullptr, nullptr);
    ReleaseImage(&bitmap);
    return r == TK_SUCCESS ? 0 : Fail(argv[4], TkFailureText(r));
  }
  return Usage();
}
