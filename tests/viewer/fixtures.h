// Test images, made through the toolkit in a fresh folder for each test process,
// and ways to run the viewer: as movie-replay with a script, or in a child
// process with C++ playing the user.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The folder holding the fixtures (made on first use, removed at exit):
//   one.dcx, three.dcx, ten.dcx   movies of 320 x 240 pages, each page its own colours
//   my movies/three.dcx           the same three pages in a folder with a blank
//   page640.pcx                   one 640 x 480 page
//   narrow.pcx, tiny.pcx          100 x 300 and 100 x 80: the menu bar wraps onto many rows
//   dot.pcx                       3 x 3
//   fax.dcx                       4 pages of 1728 x 2200, 1 bit: strokes of text and rules on white
//   mixed.dcx                     pages of 640 x 480, 1024 x 768, 100 x 1, 1 x 1 and 2400 x 900
//   photo6.jpg                    2400 x 1800 with EXIF orientation 6: 1800 x 2400 on screen
//   exif1.jpg ... exif8.jpg       640 x 480 JPEGs with that EXIF orientation
//   blink.gif                     2 frames of 1 x 1, black then white, 0.2 s each
//   cut.tif                       3 pages of 320 x 240 whose IFD chain breaks after page 1
//   notimage.txt                  text, which no decoder reads
//   out/, v1.2/                   empty folders for saved files
const std::string& FixtureDir();

// Replaces every "$DIR" in text by FixtureDir(); the larger fixtures (fax.dcx,
// mixed.dcx, photo6.jpg) are written when the text first names them.
std::string WithDir(std::string text);

// The pixels of one page as the toolkit decodes it, 0x00RRGGBB, row-major.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool operator==(const Picture&) const = default;
};
Picture DecodePage(const std::string& path, int page);

// Runs movie-replay with these arguments and script; returns its standard
// output, followed by "status N" when it exits with a status other than 0.
std::string RunReplay(const std::vector<std::string>& arguments, const std::string& script);

// Runs the viewer in a child process with `argument` as its command line: each
// action plays the user once the viewer is idle (the loop ends after the last),
// then `report` describes the outcome, which is returned.
std::string RunViewerInChild(const std::string& argument, std::vector<std::function<void()>> actions,
                             const std::function<std::string()>& report);

// The viewer's menu bar as shown, one letter per item 100 to 1200: E enabled, G greyed.
std::string ShownMenu();

// Runs `body` in a child process (the viewer's state is process-wide, so every
// run needs a fresh process) and returns the text it returned, or a note of how
// the child died.
std::string RunInChild(const std::function<std::string()>& body);
// On Windows, which has no fork, the child is the test program run again for the
// current test, so what the test does before this call it does twice.
