// The Windows side of painting: the device contexts this backend handed out, the
// DIB section behind each one that the toolkit draws into, and logical palettes.
#include <algorithm>
#include <vector>

#include "platform/win32/winapi_internal.h"

namespace {

// A device context of BeginPaint or GetDC and, once the toolkit asked for its
// pixels, the DIB section holding them.
struct WinApiContext {
  HDC dc;
  HWND window;
  PAINTSTRUCT paint;  // BeginPaint's, for EndPaint
  HDC memory;         // the DIB section's own context, or null before the first WinApiSurface
  HBITMAP dib;
  HGDIOBJ previous;   // what the DIB section replaced in `memory`
  uint32_t* pixels;
  int width, height;
  RECT box;           // the context's clipping box: what the DIB section holds of the window
};
std::vector<WinApiContext> WinApiContexts;

WinApiContext* WinApiFindContext(HDC dc) {
  auto found = std::find_if(WinApiContexts.begin(), WinApiContexts.end(), [dc](const WinApiContext& c) { return c.dc == dc; });
  return found == WinApiContexts.end() ? nullptr : &*found;
}

// What was drawn into the DIB section goes to the window, and the section goes.
void WinApiEndContext(WinApiContext& context) {
  if (context.memory == nullptr) return;
  const RECT& b = context.box;
  BitBlt(context.dc, b.left, b.top, b.right - b.left, b.bottom - b.top, context.memory, b.left, b.top, SRCCOPY);
  SelectObject(context.memory, context.previous);
  DeleteDC(context.memory);
  DeleteObject(context.dib);
  context.memory = nullptr;
}

// Ends the context of `dc` and forgets it; false when it is none of ours.
bool WinApiForgetContext(HDC dc) {
  WinApiContext* context = WinApiFindContext(dc);
  if (context == nullptr) return false;
  WinApiEndContext(*context);
  WinApiContexts.erase(WinApiContexts.begin() + (context - WinApiContexts.data()));
  return true;
}

}  // namespace

int WinApiInvalidateRect(WinApiHandle window, const WinApiRect* rect, int erase) {
  if (rect == nullptr) return InvalidateRect(static_cast<HWND>(window), nullptr, erase);
  RECT real = RealRect(*rect);
  return InvalidateRect(static_cast<HWND>(window), &real, erase);
}

WinApiHandle WinApiBeginPaint(WinApiHandle window, WinApiRect* update, int* erase) {
  WinApiContext context{};
  context.window = static_cast<HWND>(window);
  context.dc = BeginPaint(context.window, &context.paint);
  if (context.dc == nullptr) return nullptr;
  *update = PlainRect(context.paint.rcPaint);
  *erase = context.paint.fErase;
  WinApiContexts.push_back(context);
  return context.dc;
}

int WinApiEndPaint(WinApiHandle window, WinApiHandle dc) {
  WinApiContext* context = WinApiFindContext(static_cast<HDC>(dc));
  if (context == nullptr) return FALSE;
  PAINTSTRUCT paint = context->paint;
  WinApiForgetContext(context->dc);
  return EndPaint(static_cast<HWND>(window), &paint);
}

WinApiHandle WinApiGetDC(WinApiHandle window) {
  WinApiContext context{};
  context.window = static_cast<HWND>(window);
  context.dc = GetDC(context.window);
  if (context.dc == nullptr) return nullptr;
  WinApiContexts.push_back(context);
  return context.dc;
}

int WinApiReleaseDC(WinApiHandle window, WinApiHandle dc) {
  WinApiForgetContext(static_cast<HDC>(dc));
  return ReleaseDC(static_cast<HWND>(window), static_cast<HDC>(dc));
}

bool WinApiSurface(WinApiHandle dc, uint32_t** pixels, int* width, int* height, int* stride) {
  WinApiContext* context = WinApiFindContext(static_cast<HDC>(dc));
  if (context == nullptr) return false;
  if (context->memory == nullptr) {
    RECT client;
    if (!GetClientRect(context->window, &client) || client.right <= 0 || client.bottom <= 0) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = -client.bottom;  // top-down: row 0 is the client area's top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;  // B, G, R, unused: the words read 0x00RRGGBB
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(context->dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib == nullptr) return false;
    HDC memory = CreateCompatibleDC(context->dc);
    if (memory == nullptr) {
      DeleteObject(dib);
      return false;
    }
    context->memory = memory;
    context->dib = dib;
    context->previous = SelectObject(memory, dib);
    context->pixels = static_cast<uint32_t*>(bits);
    context->width = client.right;
    context->height = client.bottom;
    // What the window shows where the toolkit may draw, so that whatever it leaves
    // untouched goes back unchanged.
    GetClipBox(context->dc, &context->box);
    const RECT& b = context->box;
    BitBlt(memory, b.left, b.top, b.right - b.left, b.bottom - b.top, context->dc, b.left, b.top, SRCCOPY);
    GdiFlush();  // the pixels are written directly from here on
  }
  *pixels = context->pixels;
  *width = context->width;
  *height = context->height;
  *stride = context->width;  // 32-bit rows need no padding
  return true;
}

WinApiHandle WinApiNewPalette(int count, const uint8_t* entries) {
  std::vector<BYTE> storage(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
  auto* palette = reinterpret_cast<LOGPALETTE*>(storage.data());
  palette->palVersion = 0x300;
  palette->palNumEntries = static_cast<WORD>(count);
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = entries + 4 * i;
    palette->palPalEntry[i] = PALETTEENTRY{e[0], e[1], e[2], e[3]};
  }
  return CreatePalette(palette);
}

WinApiHandle WinApiSelectPalette(WinApiHandle dc, WinApiHandle palette, int forceBackground) {
  return SelectPalette(static_cast<HDC>(dc), static_cast<HPALETTE>(palette), forceBackground);
}

// A display without a palette realises none.
uint32_t WinApiRealizePalette(WinApiHandle dc) {
  UINT realised = RealizePalette(static_cast<HDC>(dc));
  return realised == GDI_ERROR ? 0 : realised;
}

int WinApiDeleteObject(WinApiHandle object) { return DeleteObject(static_cast<HGDIOBJ>(object)); }
