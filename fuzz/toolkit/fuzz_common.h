// Shared by the decoder fuzz targets: what happens to an image that decoded.
#pragma once

#include <vector>

#include "toolkit/files/codec.h"
#include "toolkit/kernel/image.h"

// Writes small decoded images back out, so the writers and the colour reduction
// meet every shape of image the decoders can make.
inline void EncodeAgainAndRelease(BitmapRecord* bitmap) {
  if (int64_t{bitmap->Width} * bitmap->Height <= 4096) {
    BitmapRecord reduced{};
    if (ConvertImage(*bitmap, 4, PaletteChoice::FromImage, true, nullptr, 0, &reduced) == TK_SUCCESS) {
      std::vector<uint8_t> out;
      EncodePcx(reduced, &out);
      EncodeBmp(reduced, &out);
      ReleaseImage(&reduced);
    }
  }
  ReleaseImage(bitmap);
}
