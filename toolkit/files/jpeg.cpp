// JPEG through libjpeg-turbo: baseline, progressive, grey and CMYK images in, RGB or
// grey out; the EXIF orientation of APP1 becomes the bitmap's orientation code.
// libjpeg reports fatal errors by longjmp, so the functions that call it keep
// only trivially destructible objects alive across those calls.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/files/codec.h"
#include "toolkit/kernel/image.h"

#include <jpeglib.h>
#include <jerror.h>

namespace {

// Enough for a progressive 8-megapixel colour image's coefficients; larger
// progressive images are refused rather than allowed to take any amount of memory.
constexpr long kJpegMemoryLimit = 256L << 20;

struct JpegContext {
  jpeg_error_mgr manager;  // first: libjpeg's error pointer is the context's
  jpeg_progress_mgr progress;
  jmp_buf jump;
  uint8_t* cmykRow;  // scratch row for CMYK images, freed on every way out
  bool sawEnd;       // the data ran out (libjpeg then pretends an EOI marker)
  bool neededMore;   // the entropy decoder wanted bits that were not there
  bool tooManyScans;
  bool implausible;      // an arithmetic-coded file's scans cover more blocks than its data can code
  uint64_t mostScanBlocks; // for arithmetic coding: scans x blocks allowed (0 until known)
  uint64_t blocks;
};

void OnJpegError(j_common_ptr info) { longjmp(reinterpret_cast<JpegContext*>(info->err)->jump, 1); }

// Called as libjpeg reads the scans; each scan of a progressive file costs a
// pass over the whole image, so a file of thousands of empty scans is refused,
// and so is an arithmetic-coded file whose scans cover more blocks than its
// data could code.
void OnJpegProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto* context = reinterpret_cast<JpegContext*>(info->err);
  const int scans = reinterpret_cast<j_decompress_ptr>(info)->input_scan_number;
  if (scans > TK_MAX_JPEG_SCANS) context->tooManyScans = true;
  else if (context->mostScanBlocks && uint64_t(scans) * context->blocks > context->mostScanBlocks) context->implausible = true;
  else return;
  longjmp(context->jump, 1);
}

// The failure number of a decoding that libjpeg ended.
int32_t JpegFailure(const JpegContext& context) {
  if (context.tooManyScans) return TK_ERR_TOO_MANY_SCANS;
  if (context.implausible) return TK_ERR_IMPLAUSIBLE;
  switch (context.manager.msg_code) {
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE: return TK_ERR_TOO_LARGE;  // beyond kJpegMemoryLimit
    case JERR_BAD_PRECISION:                           // 12 and 16 bits
    case JERR_SOF_UNSUPPORTED:                         // lossless, hierarchical
    case JERR_NO_ARITH_TABLE: return TK_ERR_UNSUPPORTED;
  }
  return context.sawEnd ? TK_ERR_TRUNCATED : TK_ERR_CORRUPT;
}

// Huffman coding spends at least one bit on every block's DC coefficient, so a
// file with fewer bits than the image has blocks cannot hold its data.
// Arithmetic coding can spend less (libjpeg's decoder reads zeros past the
// end without complaint): it is held to kArithmeticBlocksPerBit blocks a bit
// of the file, counted over all its scans.
constexpr uint64_t kArithmeticBlocksPerBit = 64;

uint64_t Blocks(const jpeg_decompress_struct& info) {
  uint64_t blocks = 0;
  for (int c = 0; c < info.num_components; ++c)
    blocks += uint64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
  return blocks;
}

bool DataCanHoldTheImage(const jpeg_decompress_struct& info, size_t fileBytes) {
  return Blocks(info) <= uint64_t{fileBytes} * 8 * (info.arith_code ? kArithmeticBlocksPerBit : 1);
}

// Warnings are counted, never printed.
void OnJpegMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto* context = reinterpret_cast<JpegContext*>(info->err);
  if (info->err->msg_code == JWRN_JPEG_EOF) context->sawEnd = true;
  if (info->err->msg_code == JWRN_HIT_MARKER) context->neededMore = true;
  ++info->err->num_warnings;
}

void OnJpegOutput(j_common_ptr) {}

void SetUpErrors(JpegContext* context) {
  jpeg_std_error(&context->manager);
  context->manager.error_exit = OnJpegError;
  context->manager.emit_message = OnJpegMessage;
  context->manager.output_message = OnJpegOutput;
  context->sawEnd = false;
  context->neededMore = false;
  context->tooManyScans = false;
  context->implausible = false;
  context->mostScanBlocks = 0;
  context->blocks = 0;
  context->cmykRow = nullptr;
  context->progress.progress_monitor = OnJpegProgress;
}

// CMYK to RGB; Adobe's writers store the inks inverted (0 = full ink).
void CmykToRgb(const uint8_t* cmyk, int32_t width, bool inverted, uint8_t* rgb) {
  for (int32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    int k = inverted ? cmyk[3] : 255 - cmyk[3];
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>((inverted ? cmyk[i] : 255 - cmyk[i]) * k / 255);
  }
}

int32_t OrientationOfMarkers(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 || std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
    return TkOrientationFromExif(ExifOrientation({m->data, m->data_length}));
  }
  return TK_ORIENT_NORMAL;
}

// The APP1 block that records an orientation code as its EXIF value.
void WriteExifOrientation(jpeg_compress_struct* info, int32_t orientation) {
  int32_t exif = orientation == TK_ORIENT_ROTATE_90 ? 6 : orientation == TK_ORIENT_FLIP ? 4 : orientation;
  const uint8_t block[32] = {'E', 'x', 'i', 'f', 0, 0,                    // EXIF identifier
                             'I', 'I', 42, 0, 8, 0, 0, 0,                 // TIFF header, IFD0 at 8
                             1, 0,                                        // one entry
                             0x12, 0x01, 3, 0, 1, 0, 0, 0,                // orientation, SHORT, count 1
                             static_cast<uint8_t>(exif), 0, 0, 0,         // the value
                             0, 0, 0, 0};                                 // no further IFD
  jpeg_write_marker(info, JPEG_APP0 + 1, block, sizeof block);
}

}  // namespace

bool IsJpeg(ByteSpan head) { return head.size >= 3 && head.data[0] == 0xFF && head.data[1] == 0xD8 && head.data[2] == 0xFF; }

int32_t ExifOrientation(ByteSpan app1) {
  if (app1.size < 6 + 8 || std::memcmp(app1.data, "Exif\0\0", 6) != 0) return 1;
  const uint8_t* tiff = app1.data + 6;
  const uint64_t size = app1.size - 6;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  auto u16 = [&](uint64_t at) { return little ? ReadU16LE(tiff + at) : static_cast<uint16_t>((tiff[at] << 8) | tiff[at + 1]); };
  auto u32 = [&](uint64_t at) {
    return little ? ReadU32LE(tiff + at) : (uint32_t{u16(at)} << 16) | u16(at + 2);
  };
  if (u16(2) != 42) return 1;
  const uint64_t ifd = u32(4);
  if (ifd + 2 > size) return 1;
  const uint32_t entries = u16(ifd);
  for (uint32_t i = 0; i < entries; ++i) {
    uint64_t entry = ifd + 2 + 12 * uint64_t{i};
    if (entry + 12 > size) break;
    if (u16(entry) != 0x0112) continue;
    uint16_t type = u16(entry + 2);
    uint32_t value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8) : 0;
    return value >= 1 && value <= 8 ? static_cast<int32_t>(value) : 1;
  }
  return 1;
}

int32_t DecodeJpeg(ByteSpan file, BitmapRecord* bitmap) {
  if (!IsJpeg(file)) return TK_ERR_UNKNOWN_FORMAT;
  jpeg_decompress_struct info;
  JpegContext context;
  SetUpErrors(&context);
  info.err = &context.manager;
  if (setjmp(context.jump)) {
    jpeg_destroy_decompress(&info);
    std::free(context.cmykRow);
    ReleaseImage(bitmap);
    return JpegFailure(context);
  }
  jpeg_create_decompress(&info);
  info.progress = &context.progress;
  info.mem->max_memory_to_use = kJpegMemoryLimit;
  jpeg_mem_src(&info, file.data, static_cast<unsigned long>(file.size));
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&info, TRUE);

  int32_t result = TK_SUCCESS;
  if (!ImageSizeAllowed(info.image_width, info.image_height)) result = TK_ERR_TOO_LARGE;
  else if (!DataCanHoldTheImage(info, file.size)) result = TK_ERR_IMPLAUSIBLE;
  if (info.arith_code) {
    context.blocks = Blocks(info);
    context.mostScanBlocks = uint64_t{file.size} * 8 * kArithmeticBlocksPerBit;
  }
  const bool grey = info.num_components == 1;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  if (result == TK_SUCCESS) {
    info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    result = AllocateImage(bitmap, static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height),
                           grey ? 8 : 24, false);
    if (result == TK_SUCCESS && cmyk) {
      context.cmykRow = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(info.output_width) * 4));
      if (!context.cmykRow) result = TK_ERR_NO_MEMORY;
    }
  }
  if (result == TK_SUCCESS) {
    bitmap->Orientation = OrientationOfMarkers(info);
    if (grey)
      for (uint32_t i = 0; i < 256; ++i) bitmap->Palette[i] = i * 0x010101;
    // A file that only lacks its EOI marker decodes; one cut inside the scan data
    // does not, and decoding stops as soon as libjpeg starts making up the rest.
    while (info.output_scanline < info.output_height && !(context.sawEnd && context.neededMore)) {
      uint8_t* out = bitmap->Pixels + static_cast<size_t>(info.output_scanline) * bitmap->Stride;
      JSAMPROW row = cmyk ? context.cmykRow : out;
      jpeg_read_scanlines(&info, &row, 1);
      if (cmyk) CmykToRgb(context.cmykRow, bitmap->Width, info.saw_Adobe_marker, out);
    }
    if (context.sawEnd && context.neededMore) result = TK_ERR_TRUNCATED;
  }
  if (result != TK_SUCCESS) ReleaseImage(bitmap);
  jpeg_destroy_decompress(&info);
  std::free(context.cmykRow);
  return result;
}

int32_t EncodeJpeg(const BitmapRecord& image, int32_t quality, std::vector<uint8_t>* out) {
  const bool grey = image.BitsPerPixel == 8;
  if (!grey && image.BitsPerPixel != 24) return TK_ERR_DEPTH;
  if (image.Width > JPEG_MAX_DIMENSION || image.Height > JPEG_MAX_DIMENSION) return TK_ERR_TOO_LARGE;
  uint8_t* greyRow = grey ? static_cast<uint8_t*>(std::malloc(image.Width)) : nullptr;
  if (grey && !greyRow) return TK_ERR_NO_MEMORY;

  jpeg_compress_struct info;
  JpegContext context;
  SetUpErrors(&context);
  info.err = &context.manager;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(context.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    std::free(greyRow);
    return TK_ERR_CREATE;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(image.Width);
  info.image_height = static_cast<JDIMENSION>(image.Height);
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  const int libjpegQuality = quality >= 101 ? 1 : quality <= 2 ? 100 : 102 - quality;
  jpeg_set_quality(&info, libjpegQuality, TRUE);
  if (libjpegQuality == 100 && !grey) info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  if (image.Orientation >= 2 && image.Orientation <= 8) WriteExifOrientation(&info, image.Orientation);
  uint8_t greyOf[256];
  for (int i = 0; i < 256; ++i) greyOf[i] = Luminance(image.Palette[i]);
  while (info.next_scanline < info.image_height) {
    uint8_t* row = image.Pixels + static_cast<size_t>(info.next_scanline) * image.Stride;
    if (grey) {
      for (int32_t x = 0; x < image.Width; ++x) greyRow[x] = greyOf[row[x]];
      row = greyRow;
    }
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  out->assign(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  std::free(greyRow);
  return TK_SUCCESS;
}
