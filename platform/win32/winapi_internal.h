// What the Windows side's sources share: the real windows.h and the conversions
// between the seam's plain types and Windows' own.
#pragma once

#include <windows.h>

#include "platform/win32/winapi.h"

inline RECT RealRect(const WinApiRect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }
inline WinApiRect PlainRect(const RECT& rect) {
  return {static_cast<int32_t>(rect.left), static_cast<int32_t>(rect.top), static_cast<int32_t>(rect.right),
          static_cast<int32_t>(rect.bottom)};
}
