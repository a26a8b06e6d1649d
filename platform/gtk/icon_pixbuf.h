// An icon resource as a GDK pixbuf: for the windows' icons (LoadIconA) and for the
// program's icon theme files drawn at build time.
#pragma once

// First: GLib defines TRUE and FALSE as macros only where they are not defined yet.
#include "platform/platform.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

// The resource's 0xAARRGGBB words as the red, green, blue and alpha bytes of a new
// pixbuf, which the caller owns.
inline GdkPixbuf* GtkPlatformIconPixbuf(const PlatformIconResource& icon) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height);
  guchar* rows = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      uint32_t argb = icon.pixels[y * icon.width + x];
      guchar* out = rows + y * stride + 4 * x;
      out[0] = static_cast<guchar>(argb >> 16);
      out[1] = static_cast<guchar>(argb >> 8);
      out[2] = static_cast<guchar>(argb);
      out[3] = static_cast<guchar>(argb >> 24);
    }
  }
  return pixbuf;
}
