// The answer of a file dialog, whichever way the backend asked the user.
#include <cstring>

#include "platform/common/platform_common.h"

static DWORD DialogError = 0;

DWORD CommDlgExtendedError() { return DialogError; }

BOOL DialogReturnPath(OPENFILENAMEA* ofn, const char* path) {
  DialogError = 0;
  if (path == nullptr || *path == '\0' || ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) return FALSE;
  size_t size = std::strlen(path) + 1;
  if (size > ofn->nMaxFile) {
    DialogError = FNERR_BUFFERTOOSMALL;
    std::memcpy(ofn->lpstrFile, path, ofn->nMaxFile - 1);
    ofn->lpstrFile[ofn->nMaxFile - 1] = '\0';
    return FALSE;
  }
  std::memcpy(ofn->lpstrFile, path, size);
  return TRUE;
}
