// Helpers shared by the toolkit tests: temporary files, small images, loading
// through the toolkit, and the independent readers used as peers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/kernel/image.h"
#include "toolkit/toolkit.h"

using Bytes = std::vector<uint8_t>;

// A path in this process's temporary folder, unique to the running test.
std::string TempPath(const std::string& name);
void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);

// An image of the given depth whose every pixel differs from its neighbours:
// 24 bits a colour ramp, indexed depths a cycle through `colours` palette entries.
BitmapRecord MakeImage(int32_t width, int32_t height, int32_t bits, int colours = 0);

// Pixels as 0x00RRGGBB words, row-major.
std::vector<uint32_t> Colours(const BitmapRecord& bitmap);

// The standard palettes of the reductions, written out from their definitions:
// the 16 EGA colours, and the 6 x 6 x 6 cube with 40 greys.
std::vector<uint32_t> EgaColours();
std::vector<uint32_t> CubeAndGreys();
// An independent reduction of the image to the palette, nearest colours with
// Floyd-Steinberg dithering or without: its indices, row-major.
std::vector<int> ReferenceReduction(const BitmapRecord& image, const std::vector<uint32_t>& palette, bool dither);
// An image's indices, row-major.
std::vector<int> Indices(const BitmapRecord& image);

// Loads a page with the viewer's arguments; the result and the bitmap.
int32_t Load(const std::string& path, BitmapRecord* bitmap, int32_t page = 1);
// Decodes bytes as a file, through LoadImagePage.
int32_t LoadBytes(const Bytes& bytes, BitmapRecord* bitmap, int32_t page = 1);

// Independent readers. Each returns the page's pixels as 0x00RRGGBB words (and
// its size), or nothing when the reader is not installed; `why` then says so.
struct PeerImage {
  int width = 0, height = 0;
  std::vector<uint32_t> colours;
};
// Pillow reads page 1 of every file in one process.
std::optional<std::vector<PeerImage>> PillowDecodeAll(const std::vector<std::string>& paths, std::string* why);
std::optional<PeerImage> ImageMagickDecode(const std::string& path, int page, std::string* why);

// A binary PPM's pixels.
std::optional<PeerImage> ReadPpm(const std::string& path);

#ifndef _WIN32
// Runs `work` in a child process (fork); its exit status, or 128 + the signal that ended it.
int RunInChild(const std::function<int()>& work);
#endif

// Runs a shell command (for the peer decoders); its exit status, standard output
// and standard error.
struct CommandResult {
  int status;
  std::string out, err;
};
CommandResult RunCommand(const std::string& command);
