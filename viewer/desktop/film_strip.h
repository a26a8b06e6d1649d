// The viewer's icon: a strip of film, two lit frames between rows of sprocket holes.
// At 16 pixels it is drawn pixel by pixel (the picture below, also the window's icon
// resource `Movie`); every larger size is drawn from shapes by DrawFilmStrip, with
// the details that a size can show, never a smaller size enlarged.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

constexpr int FILM_STRIP_SMALL = 16;
constexpr uint32_t FILM_STRIP_FILM = 0xFF202020;
constexpr uint32_t FILM_STRIP_HOLE = 0xFFFFFFFF;
constexpr uint32_t FILM_STRIP_FRAME = 0xFFF0D080;

// '.' transparent, '#' the film, 'o' a sprocket hole, ' ' a lit frame.
constexpr const char* FilmStripSmallPicture[FILM_STRIP_SMALL] = {
    "................", "................", ".###############", ".#o#o#o#o#o#o#o#",
    ".###############", ".##     #     ##", ".##     #     ##", ".##     #     ##",
    ".##     #     ##", ".##     #     ##", ".##     #     ##", ".###############",
    ".#o#o#o#o#o#o#o#", ".###############", "................", "................",
};

constexpr uint32_t FilmStripSmallColour(char c) {
  switch (c) {
    case '#': return FILM_STRIP_FILM;
    case 'o': return FILM_STRIP_HOLE;
    case ' ': return FILM_STRIP_FRAME;
    default: return 0x00000000;
  }
}

// The 16-pixel icon as 0xAARRGGBB words, row by row.
constexpr std::array<uint32_t, FILM_STRIP_SMALL * FILM_STRIP_SMALL> FilmStripSmall() {
  std::array<uint32_t, FILM_STRIP_SMALL * FILM_STRIP_SMALL> pixels{};
  for (int y = 0; y < FILM_STRIP_SMALL; ++y) {
    for (int x = 0; x < FILM_STRIP_SMALL; ++x) pixels[y * FILM_STRIP_SMALL + x] = FilmStripSmallColour(FilmStripSmallPicture[y][x]);
  }
  return pixels;
}

// The icon at size x size pixels (16 and up), 0xAARRGGBB words row by row.
std::vector<uint32_t> DrawFilmStrip(int size);
