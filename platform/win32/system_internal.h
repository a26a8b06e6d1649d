// What the Windows side's sources share: the real windows.h and the conversions
// between the seam's plain types and Windows' own.
#pragma once

#include <windows.h>

#include "platform/win32/system.h"

inline RECT RealRect(const Win32Rect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }
inline Win32Rect PlainRect(const RECT& rect) {
  return {static_cast<int32_t>(rect.left), static_cast<int32_t>(rect.top), static_cast<int32_t>(rect.right),
          static_cast<int32_t>(rect.bottom)};
}
