// What the translator's end-to-end tests share: scratch directories, files
// read and written whole, time stamps masked, and small models.
#pragma once

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <filesystem>

#include <libdeflate.h>
#include <stdlib.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/common/test_os.h"

namespace ostrel_test {

// A file's bytes; on Windows, where ostrel's outputs end their lines with CR LF,
// with "\r\n" read as "\n".
inline std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
#ifdef _WIN32
  std::string lines;
  for (char c : text.str()) {
    if (c == '\n' && !lines.empty() && lines.back() == '\r') lines.pop_back();
    lines += c;
  }
  return lines;
#else
  return text.str();
#endif
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// True for a time stamp of the form "Mon Mar  4 09:15:02 2024".
inline bool IsTimeStamp(const std::string& t) {
  static const char kForm[] = "Aaa Aaa ?9 99:99:99 9999";  // A upper, a lower, 9 digit, ? digit or blank
  if (t.size() != 24) return false;
  for (size_t i = 0; i < 24; ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    char f = kForm[i];
    bool ok = f == 'A'   ? c >= 'A' && c <= 'Z'
              : f == 'a' ? c >= 'a' && c <= 'z'
              : f == '9' ? c >= '0' && c <= '9'
              : f == '?' ? c == ' ' || (c >= '0' && c <= '9')
                         : c == static_cast<unsigned char>(f);
    if (!ok) return false;
  }
  return true;
}

// Replaces the time stamp after each file's "built: " comment by <time>,
// once its form is checked.
inline std::string MaskStamps(std::string text) {
  for (const char* prefix : {"; geometry built: ", "$ mesh built: "}) {
    size_t at = text.find(prefix);
    if (at == std::string::npos) continue;
    at += std::string(prefix).size();
    if (IsTimeStamp(text.substr(at, 24))) text.replace(at, 24, "<time>");
  }
  return text;
}

// A directory of its own for one run, removed with everything in it.
class ScratchDir {
 public:
  explicit ScratchDir(const char* prefix = "ostrel-test-") {
    dir_ = MakeScratchFolder(prefix);
    dir_.pop_back();  // paths are written dir() + "/" + name
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const { WriteFile(Path(name), text); }

 private:
  std::string dir_;
};

#ifdef OSTREL_PATH
struct Result {
  int status;
  std::string out, err;
  std::optional<std::string> deck;
  std::optional<std::string> nas;
};

#ifdef _WIN32
// The words of arguments written for a POSIX shell: blanks part them, and single
// quotes hold blanks in.
inline std::vector<std::string> ShellWords(const std::string& args) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : args) {
    if (c == '\'') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}
#endif

// A scratch directory in which ostrel (OSTREL_PATH) runs, with standard
// input at its end.
class Scratch : public ScratchDir {
 public:
  // Runs ostrel with the given arguments (already shell-quoted), after an
  // optional command prefix such as taskset (POSIX only).
  Result Run(const std::string& args = "", const std::string& prefix = "") const {
    Result r;
#ifdef _WIN32
    (void)prefix;
    ProgramRun run = RunProgram(OSTREL_PATH, ShellWords(args), "", dir());
    r.status = run.status;
    r.out = run.out;
    r.err = run.err;
#else
    std::string command = "cd '" + dir() + "' && " + prefix + "'" OSTREL_PATH "' " + args +
                          " < /dev/null > stdout.txt 2> stderr.txt";
    int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(Path("stdout.txt")).value_or("");
    r.err = ReadFile(Path("stderr.txt")).value_or("");
    unlink(Path("stdout.txt").c_str());
    unlink(Path("stderr.txt").c_str());
#endif
    r.deck = ReadFile(Path("a.dovrek"));
    r.nas = ReadFile(Path("a.nas"));
    if (r.deck) r.deck = MaskStamps(*r.deck);
    if (r.nas) r.nas = MaskStamps(*r.nas);
    return r;
  }
};

#endif

const std::string kBanner =
    "\nOSTREL: Vrml To DOVREK Poly Translator, version 2.0 .....\n\n"
    "Merge angle of triangles into faces: 1.000000e+00 deg.\n";

inline std::string Shape(const std::string& points, const std::string& faces) {
  return "Shape {\n  geometry IndexedFaceSet {\n    coord Coordinate {\n      point [\n" + points +
         "      ]\n    }\n    coordIndex [\n" + faces + "    ]\n  }\n}\n";
}

// The text compressed as a gzip file.
inline std::string Gzip(const std::string& text) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_gzip_compress_bound(c, text.size()), '\0');
  out.resize(libdeflate_gzip_compress(c, text.data(), text.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// A cube of twelve triangles, all wound outwards: 8 nodes, 18 edges, 6 faces
// of two triangles and four boundary edges each.
const std::string kCube =
    "#VRML V2.0 utf8\n" +
    Shape("0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n",
          "0 3 2 -1\n0 2 1 -1\n4 5 6 -1\n4 6 7 -1\n0 1 5 -1\n0 5 4 -1\n"
          "1 2 6 -1\n1 6 5 -1\n2 3 7 -1\n2 7 6 -1\n3 0 4 -1\n3 4 7 -1\n");

}  // namespace ostrel_test
