// What the writer's tests share: a scratch folder and its names, files read and
// put in place whole, and a file written through the writer.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "fileio/fileio.h"
#include "tests/common/test_os.h"

namespace fileio_test {

// A folder of its own for one test, removed with everything in it.
struct Folder {
  std::string path;
  Folder() : path(MakeScratchFolder("fileio-")) { path.pop_back(); }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  // The names in the folder, or in its subfolder `under`.
  std::set<std::string> Names(const std::string& under = "") const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(under.empty() ? path : *this / under))
      names.insert(entry.path().filename().string());
    return names;
  }
};

inline std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Writes `text` to `path` through the writer, as binary data; false when it failed.
inline bool Write(const std::string& path, const std::string& text) {
  fileio::OutputFile file;
  if (!fileio::OpenOutput(&file, path.c_str())) return false;
  fileio::WriteText(&file, text.data(), text.size());
  return fileio::CloseOutput(&file);
}

}  // namespace fileio_test
