// The fixture files other programs wrote (tests/toolkit/files, made by
// make-files.sh) and the fuzz seeds, against a checked-in table of what the
// toolkit makes of each page: table.csv, one row per page with its size,
// depth, result and a hash of the decoded pixels, and the second decoders
// (netpbm, Pillow, ImageMagick) that found the same pixels when the table was
// written ("!name": that decoder sees other pixels). update-table.sh rewrites
// it (this test with TOOLKIT_TABLE_REWRITE set); the change is reviewed as a diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "fixtures.h"

namespace {

const std::string kRoot = TOOLKIT_SOURCE_DIR;
const std::string kTable = kRoot + "/tests/toolkit/files/table.csv";

// FNV-1a (64 bits) of the pixels' R, G, B bytes, row by row.
std::string PixelHash(const std::vector<uint32_t>& colours) {
  uint64_t hash = 0xCBF29CE484222325u;
  for (uint32_t c : colours)
    for (int shift : {16, 8, 0}) hash = (hash ^ ((c >> shift) & 0xFF)) * 0x100000001B3u;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

struct Row {
  std::string file;  // from the project's root
  int32_t page = 1, pages = 0, width = 0, height = 0, depth = 0, result = 0;
  std::string hash = "-", confirmed;
};

std::string Csv(const Row& r) {
  std::ostringstream out;
  out << r.file << ',' << r.page << ',' << r.pages << ',' << r.width << ',' << r.height << ',' << r.depth << ','
      << r.result << ',' << r.hash << ',' << r.confirmed;
  return out.str();
}

// The files the table covers, sorted: every image in the two folders.
std::vector<std::string> FixtureFiles() {
  std::vector<std::string> files;
  for (const char* folder : {"tests/toolkit/files", "fuzz/toolkit/seeds"})
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kRoot + "/" + folder)) {
      const std::string extension = entry.path().extension().string();
      if (entry.is_regular_file() && extension != ".ppm" && extension != ".sh" && extension != ".csv")
        files.push_back(std::filesystem::relative(entry.path(), kRoot).generic_string());
    }
  std::sort(files.begin(), files.end());
  return files;
}

// What the toolkit makes of every page of a file (one row when it has none).
std::vector<Row> Decode(const std::string& file) {
  const std::string path = kRoot + "/" + file;
  FileInfoRecord info{};
  QueryFileInfo(path.c_str(), &info, TK_INFO_PAGE_COUNT, nullptr);
  std::vector<Row> rows;
  for (int32_t page = 1; page <= std::max(1, info.PageCount); ++page) {
    Row row;
    row.file = file, row.page = page, row.pages = info.PageCount;
    BitmapRecord bitmap{};
    row.result = Load(path, &bitmap, page);
    if (row.result == TK_SUCCESS) {
      row.width = bitmap.Width, row.height = bitmap.Height, row.depth = bitmap.BitsPerPixel;
      row.hash = PixelHash(Colours(bitmap));
    }
    ReleaseImage(&bitmap);
    rows.push_back(row);
  }
  return rows;
}

// A second decoder's pixels of a page, as a hash; empty when it cannot read it.
// Pages of TIFF, PNG and GIF files are put over white, as the toolkit shows
// what is transparent; GIF frames are composed first (Pillow does, and
// ImageMagick with -coalesce).
std::string PeerHash(const std::string& peer, const std::string& path, int32_t page) {
  const std::string ppm = TempPath("peer.ppm");
  std::remove(ppm.c_str());
  const std::string quoted = "'" + path + "'";
  const std::string extension = std::filesystem::path(path).extension().string();
  const bool overWhite = extension == ".tif" || extension == ".png" || extension == ".gif";
  std::string command;
  if (peer == "pillow") {
    command = "/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nimage = Image.open(sys.argv[1])\n"
              "image.seek(int(sys.argv[2]) - 1)\n"
              "if sys.argv[4] == \"1\":\n"
              "  image = image.convert(\"RGBA\")\n"
              "  image = Image.alpha_composite(Image.new(\"RGBA\", image.size, \"white\"), image)\n"
              "image.convert(\"RGB\").save(sys.argv[3], \"PPM\")' " +
              quoted + " " + std::to_string(page) + " '" + ppm + "' " + (overWhite ? "1" : "0");
  } else if (peer == "magick") {
    const std::string white = overWhite ? " -background white -alpha remove -alpha off" : "";
    if (extension == ".gif")
      command = "convert " + quoted + " -coalesce" + white + " -strip -depth 8 'ppm:" + ppm + "-%d' && mv '" + ppm + "-" +
                std::to_string(page - 1) + "' '" + ppm + "'";
    else
      command = "convert '" + path + "[" + std::to_string(page - 1) + "]'" + white + " -strip -depth 8 'ppm:" + ppm + "'";
  } else if (page == 1) {  // netpbm, which reads only the first page
    const char* reader = extension == ".pcx"   ? "pcxtoppm"
                         : extension == ".bmp" ? "bmptopnm"
                         : extension == ".jpg" ? "jpegtopnm"
                         : extension == ".tif" ? "tifftopnm"
                         : extension == ".png" ? "pngtopnm -mix -background=white"
                         : extension == ".gif" ? "giftopnm"
                                               : nullptr;
    if (!reader) return "";
    // pamdepth rounds 16-bit samples to 8 (v x 255 / 65535).
    command = "{ " + std::string(reader) + " " + quoted + " | pamdepth 255 | ppmtoppm > '" + ppm + "'; }";
  }
  if (command.empty() || RunCommand(command).status != 0) return "";
  std::optional<PeerImage> image = ReadPpm(ppm);
  return image && !image->colours.empty() ? PixelHash(image->colours) : "";
}

std::vector<Row> ReadTable() {
  std::vector<Row> rows;
  std::ifstream in(kTable);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    if (fields.size() < 8) {
      ADD_FAILURE() << "table.csv: short row " << line;
      continue;
    }
    Row r;
    r.file = fields[0];
    r.page = std::stoi(fields[1]), r.pages = std::stoi(fields[2]), r.width = std::stoi(fields[3]);
    r.height = std::stoi(fields[4]), r.depth = std::stoi(fields[5]), r.result = std::stoi(fields[6]);
    r.hash = fields[7];
    r.confirmed = fields.size() > 8 ? fields[8] : "";
    rows.push_back(r);
  }
  return rows;
}

TEST(FixtureFiles, MatchTheTable) {
  std::vector<Row> decoded;
  for (const std::string& file : FixtureFiles())
    for (const Row& row : Decode(file)) decoded.push_back(row);

  if (std::getenv("TOOLKIT_TABLE_REWRITE")) {
    std::ofstream out(kTable);
    out << "file,page,pages,width,height,depth,result,hash,confirmed_by\n";
    for (Row& row : decoded) {
      if (row.result == TK_SUCCESS)
        for (const char* peer : {"netpbm", "pillow", "magick"}) {
          std::string hash = PeerHash(peer, kRoot + "/" + row.file, row.page);
          if (!hash.empty()) row.confirmed += std::string(row.confirmed.empty() ? "" : " ") + (hash == row.hash ? "" : "!") + peer;
        }
      out << Csv(row) << '\n';
    }
    GTEST_SKIP() << "rewrote " << kTable;
  }

  const std::vector<Row> table = ReadTable();
  ASSERT_EQ(table.size(), decoded.size()) << "files or pages without a row, or rows without a file: run update-table.sh";
  for (size_t i = 0; i < table.size(); ++i) {
    Row expected = table[i];
    expected.confirmed = decoded[i].confirmed;  // written with the table, not checked here
    EXPECT_EQ(Csv(decoded[i]), Csv(expected));
  }
}

// netpbm's writers, given the pictures beside them: each decodes to its source.
TEST(FixtureFiles, NetpbmFilesDecodeToTheirSources) {
  const std::pair<const char*, const char*> files[] = {
      {"netpbm-2-colours.pcx", "colours2.ppm"},   {"netpbm-16-planes.pcx", "colours16.ppm"},
      {"netpbm-16-packed.pcx", "colours16.ppm"},  {"netpbm-256.pcx", "colours256.ppm"},
      {"netpbm-24.pcx", "ramp.ppm"},              {"netpbm-256.bmp", "colours256.ppm"},
      {"netpbm-16-os2.bmp", "colours16.ppm"},
  };
  for (const auto& [file, source] : files) {
    SCOPED_TRACE(file);
    const std::string folder = kRoot + "/tests/toolkit/files/";
    std::optional<PeerImage> picture = ReadPpm(folder + source);
    ASSERT_TRUE(picture);
    BitmapRecord bitmap{};
    ASSERT_EQ(Load(folder + file, &bitmap), TK_SUCCESS);
    EXPECT_EQ(bitmap.Width, picture->width);
    EXPECT_EQ(bitmap.Height, picture->height);
    EXPECT_EQ(Colours(bitmap), picture->colours);
    ReleaseImage(&bitmap);
  }
}

}  // namespace
