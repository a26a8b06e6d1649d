// Writes the viewer's icon resource `Movie` as the PNG files of the desktop's icon
// theme, scaled up pixel for pixel, so that the desktop shows the window's own icon.
//   movie-icon FOLDER SIZE...   writes FOLDER/SIZE/halvex-movie.png for each SIZE
#include "viewer/viewer.h"

#include "platform/gtk/icon_pixbuf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const PlatformIconResource* icon = nullptr;
  for (int i = 0; i < MovieResources.iconCount; ++i) {
    if (std::strcmp(MovieResources.icons[i].name, "Movie") == 0) icon = &MovieResources.icons[i];
  }
  if (argc < 3 || icon == nullptr) {
    std::fprintf(stderr, "usage: movie-icon FOLDER SIZE...\n");
    return 1;
  }
  GdkPixbuf* picture = GtkPlatformIconPixbuf(*icon);
  for (int i = 2; i < argc; ++i) {
    int size = std::atoi(argv[i]);
    std::string folder = std::string(argv[1]) + "/" + argv[i];
    std::string path = folder + "/halvex-movie.png";
    GdkPixbuf* scaled = size > 0 ? gdk_pixbuf_scale_simple(picture, size, size, GDK_INTERP_NEAREST) : nullptr;
    GError* error = nullptr;
    if (scaled == nullptr || g_mkdir_with_parents(folder.c_str(), 0755) != 0 ||
        !gdk_pixbuf_save(scaled, path.c_str(), "png", &error, nullptr)) {
      std::fprintf(stderr, "movie-icon: cannot write %s: %s\n", path.c_str(), error ? error->message : "bad size");
      return 1;
    }
    g_object_unref(scaled);
  }
  g_object_unref(picture);
  return 0;
}
