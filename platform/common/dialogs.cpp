// The answer of a file dialog, whichever way the backend asked the user.
#include <cstring>

#include "platform/common/platform_common.h"

BOOL DialogReturnPath(OPENFILENAMEA* ofn, const char* path) {
  if (path == nullptr || *path == '\0' || ofn->lpstrFile == nullptr) return FALSE;
  size_t size = std::strlen(path) + 1;
  if (size > ofn->nMaxFile) return FALSE;
  std::memcpy(ofn->lpstrFile, path, size);
  return TRUE;
}
