// GIF through giflib: every frame a page, composited as a browser shows it.
// The frames are listed by walking the blocks of the file here (no LZW
// decoding); giflib decodes the frames a page needs. A page is the logical
// screen after its frame, drawn at the frame's offset with the local or
// global colour table, its transparent index leaving what is below; the
// screen starts transparent, and what is transparent is shown white. Before
// the next frame the frame is disposed of: kept (none), its rectangle
// cleared to transparent (background, whatever the background index says),
// or the screen put back as it was before it (previous).
// The last screen composited is kept, so that showing the pages in order
// decodes one frame a page; a page further back is composed from the last
// frame before it that covers the whole screen.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "toolkit/files/codec.h"

#include <gif_lib.h>

namespace {

enum Disposal : uint8_t { kKeep = 1, kBackground = 2, kPrevious = 3 };

// One frame, from its image descriptor and the graphic control extension before it.
struct Frame {
  uint64_t at;  // its image descriptor (the 0x2C byte)
  uint32_t left, top, width, height;
  uint8_t disposal;
  int transparent;  // the transparent index, or -1
  uint32_t delay;   // hundredths of a second
};

struct FrameTable {
  uint32_t width = 0, height = 0;  // the screen
  std::vector<Frame> frames;
};

// A frame's LZW codes are at least 3 bits, each giving at most 4096 pixels.
constexpr uint64_t kMostPixelsPerByte = 4096 * 8 / 3;
// The most pixels drawn to compose one page, all frames before it included.
constexpr uint64_t kMostComposedPixels = 4 * static_cast<uint64_t>(TK_MAX_PIXELS);

uint32_t U16(const uint8_t* p) { return ReadU16LE(p); }

// Skips the data sub-blocks at `at`; their bytes, or false when the file ends first.
bool SkipSubBlocks(const ByteSource& file, uint64_t* at, uint64_t* bytes) {
  *bytes = 0;
  for (;;) {
    uint8_t length = 0;
    if (!file.Read(*at, &length, 1)) return false;
    *at += 1 + uint64_t{length};
    *bytes += length;
    if (length == 0) return *at <= file.size;
  }
}

int32_t ReadFrameTable(const ByteSource& file, FrameTable* table) {
  uint8_t header[13];
  if (!file.Read(0, header, std::min<uint64_t>(file.size, 13))) return TK_ERR_OPEN;
  if (file.size < 13) return TK_ERR_TRUNCATED;
  table->width = U16(header + 6);
  table->height = U16(header + 8);
  uint64_t at = 13 + (header[10] & 0x80 ? 3u << ((header[10] & 7) + 1) : 0);
  table->frames.clear();
  Frame next{0, 0, 0, 0, 0, 0, -1, 0};  // what the last graphic control extension said
  for (;;) {
    uint8_t block[10];
    if (!file.Read(at, block, 1) || block[0] == 0x3B) break;  // the trailer, or a file cut between blocks
    if (block[0] == 0x21) {
      if (!file.Read(at, block, 2)) break;
      uint64_t data = at + 2, bytes = 0;
      uint8_t control[6];
      if (block[1] == 0xF9 && file.Read(data, control, 6) && control[0] >= 4) {
        next.disposal = (control[1] >> 2) & 7;
        next.transparent = control[1] & 1 ? control[4] : -1;
        next.delay = U16(control + 2);
      }
      if (!SkipSubBlocks(file, &data, &bytes)) break;
      at = data;
      continue;
    }
    if (block[0] != 0x2C) {  // garbage: after the frames it ends the file, as a trailer would
      if (table->frames.empty()) return TK_ERR_CORRUPT;
      break;
    }
    if (!file.Read(at, block, 10)) break;
    Frame f = next;
    f.at = at;
    f.left = U16(block + 1), f.top = U16(block + 3), f.width = U16(block + 5), f.height = U16(block + 7);
    uint64_t data = at + 10 + (block[9] & 0x80 ? 3u << ((block[9] & 7) + 1) : 0) + 1;  // after the LZW code size
    uint64_t bytes = 0;
    if (!SkipSubBlocks(file, &data, &bytes)) break;  // a frame cut off is no page
    if (uint64_t{f.width} * f.height > (bytes + 1) * kMostPixelsPerByte) return TK_ERR_IMPLAUSIBLE;
    if (table->frames.size() == static_cast<size_t>(TK_MAX_FILE_PAGES)) return TK_ERR_TOO_LARGE;
    table->frames.push_back(f);
    next = Frame{0, 0, 0, 0, 0, 0, -1, 0};
    at = data;
  }
  if (table->frames.empty()) return TK_ERR_TRUNCATED;
  // A screen of no size is as large as the first frame.
  if (table->width == 0 || table->height == 0) {
    table->width = table->frames[0].left + table->frames[0].width;
    table->height = table->frames[0].top + table->frames[0].height;
  }
  return ImageSizeAllowed(table->width, table->height) ? TK_SUCCESS : TK_ERR_TOO_LARGE;
}

// The screen composed up to a page, the frames listed, and what "previous" puts back.
struct Screen {
  fileio::InputIdentity identity{};
  FrameTable table;
  int32_t page = 0;               // the last frame drawn (0: none)
  std::vector<uint8_t> pixels;    // RGB, width x height; transparent is white
  std::vector<uint8_t> before;    // the last frame's rectangle before it was drawn (disposal "previous")
};

// Screens kept for the next page of the same file, if at most this large.
constexpr size_t kMostKeptScreenBytes = size_t{64} << 20;
std::mutex keptLock;
Screen kept;

struct GifStream {
  const ByteSource* source;
  uint64_t position;
};

int ReadGif(GifFileType* gif, GifByteType* to, int n) {
  auto* s = static_cast<GifStream*>(gif->UserData);
  const uint64_t left = s->position >= s->source->size ? 0 : s->source->size - s->position;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(left, static_cast<uint64_t>(std::max(n, 0))));
  if (!s->source->Read(s->position, to, count)) return 0;
  s->position += count;
  return static_cast<int>(count);
}

struct GifFile {
  GifFileType* gif = nullptr;
  ~GifFile() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
};

// The part of a frame on the screen.
struct Rect {
  uint32_t x0, y0, x1, y1;
};
Rect OnScreen(const Frame& f, const Screen& s) {
  const uint32_t x0 = std::min(f.left, s.table.width), y0 = std::min(f.top, s.table.height);
  return {x0, y0, std::min(f.left + f.width, s.table.width), std::min(f.top + f.height, s.table.height)};
}

void CopyRect(const Screen& s, const Rect& r, bool save, std::vector<uint8_t>* saved, std::vector<uint8_t>* pixels) {
  const size_t rowBytes = size_t{r.x1 - r.x0} * 3;
  if (save) saved->resize(rowBytes * (r.y1 - r.y0));
  if (rowBytes == 0 || saved->size() != rowBytes * (r.y1 - r.y0)) return;  // nothing on the screen
  for (uint32_t y = r.y0; y < r.y1; ++y) {
    uint8_t* screen = pixels->data() + (size_t{y} * s.table.width + r.x0) * 3;
    uint8_t* copy = saved->data() + rowBytes * (y - r.y0);
    if (save) std::memcpy(copy, screen, rowBytes);
    else std::memcpy(screen, copy, rowBytes);
  }
}

// Draws frame f (the giflib file's next image) onto the screen.
int32_t DrawFrame(GifFileType* gif, GifStream* stream, const Frame& f, Screen* s) {
  stream->position = f.at;
  GifRecordType type;
  if (DGifGetRecordType(gif, &type) != GIF_OK || type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK)
    return TK_ERR_CORRUPT;
  const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
  if (!map) return TK_ERR_CORRUPT;
  const Rect r = OnScreen(f, *s);
  std::vector<GifPixelType> line(f.width);
  // Interlaced frames store every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
  static const uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  const int passes = gif->Image.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t row = passes == 1 ? 0 : kStart[pass]; row < f.height; row += passes == 1 ? 1 : kStep[pass]) {
      if (DGifGetLine(gif, line.data(), static_cast<int>(f.width)) != GIF_OK)
        return gif->Error == D_GIF_ERR_READ_FAILED ? TK_ERR_TRUNCATED : TK_ERR_CORRUPT;
      const uint32_t y = f.top + row;
      if (y < r.y0 || y >= r.y1) continue;
      uint8_t* out = s->pixels.data() + size_t{y} * s->table.width * 3;
      for (uint32_t x = r.x0; x < r.x1; ++x) {
        const int index = line[x - f.left];
        if (index == f.transparent) continue;
        const GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
        out[3 * x] = c.Red, out[3 * x + 1] = c.Green, out[3 * x + 2] = c.Blue;
      }
    }
  }
  return TK_SUCCESS;
}

// Whether nothing of the frames before `f` shows from its page on: it covers
// the screen with no transparent index, and "previous" does not put back the
// screen from before it.
bool CoversScreen(const Frame& f, const FrameTable& t) {
  return f.left == 0 && f.top == 0 && f.width >= t.width && f.height >= t.height && f.transparent < 0 &&
         f.disposal != kPrevious;
}

// Composes the screen up to `page`, from where it stands or from the last frame
// up to the page that covers the screen, whichever is later: a page shown
// backwards costs the frames since that one, not all the frames before it.
int32_t Compose(const ByteSource& file, int32_t page, Screen* s) {
  const std::vector<Frame>& frames = s->table.frames;
  int32_t start = page - 1;
  while (start > 0 && !CoversScreen(frames[start], s->table)) --start;
  if (s->page > page || s->pixels.empty() || s->page < start) {
    s->page = start;
    s->pixels.assign(size_t{s->table.width} * s->table.height * 3, 0xFF);
  }
  uint64_t drawn = 0;
  for (int32_t j = s->page; j < page; ++j) drawn += uint64_t{frames[j].width} * frames[j].height;
  if (drawn > kMostComposedPixels) return TK_ERR_TOO_LARGE;

  GifStream stream{&file, 0};
  int error = 0;
  GifFile opened;
  opened.gif = DGifOpen(&stream, ReadGif, &error);
  if (!opened.gif) return error == D_GIF_ERR_NOT_ENOUGH_MEM ? TK_ERR_NO_MEMORY : TK_ERR_CORRUPT;
  for (int32_t j = s->page; j < page; ++j) {
    if (j > 0) {  // the frame before goes first
      const Frame& last = frames[j - 1];
      const Rect r = OnScreen(last, *s);
      if (last.disposal == kPrevious) CopyRect(*s, r, false, &s->before, &s->pixels);
      if (last.disposal == kBackground)
        for (uint32_t y = r.y0; y < r.y1; ++y)
          std::memset(s->pixels.data() + (size_t{y} * s->table.width + r.x0) * 3, 0xFF, size_t{r.x1 - r.x0} * 3);
    }
    if (frames[j].disposal == kPrevious) CopyRect(*s, OnScreen(frames[j], *s), true, &s->before, &s->pixels);
    s->page = j + 1;
    if (int32_t r = DrawFrame(opened.gif, &stream, frames[j], s); r != TK_SUCCESS) {
      s->pixels.clear();
      return r;
    }
  }
  return TK_SUCCESS;
}

// The frame table of a file, kept with its screen.
int32_t TableOf(const ByteSource& file, Screen* s) {
  const bool keepable = file.identity.device != 0 || file.identity.file != 0;
  {
    std::lock_guard<std::mutex> hold(keptLock);
    if (keepable && kept.identity == file.identity && !kept.table.frames.empty()) {
      *s = std::move(kept);
      kept = Screen{};
      return TK_SUCCESS;
    }
  }
  s->identity = file.identity;
  return ReadFrameTable(file, &s->table);
}

void Keep(const ByteSource& file, Screen* s) {
  if (file.identity.device == 0 && file.identity.file == 0) return;
  if (s->pixels.size() > kMostKeptScreenBytes) s->pixels.clear(), s->before.clear(), s->page = 0;
  std::lock_guard<std::mutex> hold(keptLock);
  kept = std::move(*s);
}

}  // namespace

bool IsGif(ByteSpan head) {
  return head.size >= 6 && (std::memcmp(head.data, "GIF87a", 6) == 0 || std::memcmp(head.data, "GIF89a", 6) == 0);
}

int32_t GifPageCount(const ByteSource& file, PageTable* table) {
  Screen s;
  const int32_t r = TableOf(file, &s);
  *table = {};
  if (r == TK_SUCCESS) {
    table->count = static_cast<int32_t>(s.table.frames.size());
    // Browsers show frames of no delay or 10 ms for 100 ms; a file without one gets a second.
    const uint32_t delay = s.table.frames[0].delay;
    table->delayMs = delay == 0 ? 1000 : delay == 1 ? 100 : static_cast<int32_t>(delay * 10);
    Keep(file, &s);
  }
  return r;
}

int32_t GifLocatePage(const ByteSource& file, int32_t page, PageLocation* at) {
  Screen s;
  if (int32_t r = TableOf(file, &s); r != TK_SUCCESS) return r;
  const int32_t n = std::clamp(page, 1, static_cast<int32_t>(s.table.frames.size()));
  *at = {n, s.table.frames[n - 1].at, s.table.frames[n - 1].at};
  Keep(file, &s);
  return TK_SUCCESS;
}

int32_t GifDecodePage(const ByteSource& file, const PageLocation& at, BitmapRecord* bitmap) {
  if (file.size > static_cast<uint64_t>(TK_MAX_FILE_BYTES)) return TK_ERR_TOO_LARGE;
  Screen s;
  int32_t r = TableOf(file, &s);
  if (r == TK_SUCCESS && (at.page < 1 || at.page > static_cast<int32_t>(s.table.frames.size()))) r = TK_ERR_NO_PAGE;
  if (r == TK_SUCCESS) r = Compose(file, at.page, &s);
  if (r == TK_SUCCESS) r = AllocateImage(bitmap, static_cast<int32_t>(s.table.width), static_cast<int32_t>(s.table.height), 24, false);
  if (r == TK_SUCCESS) std::memcpy(bitmap->Pixels, s.pixels.data(), s.pixels.size());
  if (!s.table.frames.empty()) Keep(file, &s);
  return r;
}
