// IMDIS internals: the drawing core on a platform surface, which DrawImage
// calls with the surface behind its device context and tests call directly.
#pragma once

#include "toolkit/toolkit.h"

// Draws the bitmap's image (the part `source` names in displayed coordinates,
// null = all of it) into `target`, stretched to the target's size and turned by
// the orientation code when turnByOrientation is set, clipped to clip (null =
// none) and to the surface.
int32_t DrawImageOnSurface(const PlatformSurface& surface, const BitmapRecord& bitmap, const RECT* source,
                           const RECT& target, const RECT* clip, bool turnByOrientation);
