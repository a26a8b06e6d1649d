/*
 * Runs one input through the stages from ReadVrml to WritePolyDeck inside this process and returns
 * the first check that failed as text. RunAndCheck writes the input into a scratch directory,
 * redirects standard output to a file there, and checks the global tables between the stages,
 * because some of them are freed along the way. A refused input leaves the stages through an
 * exception thrown by EndRunHook. Small models are also run through the reference, whose tables,
 * console text and files must match. At the end the tables are freed and their pointers cleared,
 * so that the next input starts from nothing.
 */
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "translator/ostrel.h"
#include "translator/parallel.h"
#include "reference.h"
#include "translator/run.h"

namespace {

// Thrown by EndRunHook and caught in RunAndCheck, so a stage that ends the run unwinds to the
// harness and the process lives on for the next input.
struct RunEnded {};

// The scratch directory: "console" collects standard output, "run" is the
// directory the stages work in.
struct Scratch {
  int runDir = -1;
  int console = -1;
};

// Scratch directories are named after their process. A process that
// crashed cannot remove its own, so each new one removes those of processes
// that are gone.
void RemoveStaleScratch(const char* parent) {
  // A parent that cannot be opened is skipped, since GetScratch tries each parent on its own.
  DIR* d = opendir(parent);
  if (!d) return;
  while (dirent* entry = readdir(d)) {
    // %n stores where the number stopped, so a name with more text after it is left alone:
    // "ostrel-fuzz-12x" gives length 14, where 'x' stands instead of the end. Signal 0 only asks
    // whether the process exists; ESRCH means it does not, while a process of another user fails
    // with EPERM and keeps its directory.
    int pid = 0, length = 0;
    if (sscanf(entry->d_name, "ostrel-fuzz-%d%n", &pid, &length) == 1 && entry->d_name[length] == '\0' && pid > 0 &&
        kill(pid, 0) != 0 && errno == ESRCH)
      (void)!system(("rm -rf '" + std::string(parent) + "/" + entry->d_name + "'").c_str());
  }
  closedir(d);
}

// The static is filled on the first call, so one process makes one directory, registers one
// removal and sets EndRunHook once.
const Scratch& GetScratch() {
  static const Scratch scratch = [] {
    Scratch s;
    std::string root;
    for (const char* parent : {"/dev/shm", "/tmp"}) {
      RemoveStaleScratch(parent);
      root = std::string(parent) + "/ostrel-fuzz-" + std::to_string(getpid());
      // A parent where the directory cannot be made clears root again, so an empty root after the
      // loop means that both parents failed.
      if (mkdir(root.c_str(), 0755) == 0) break;
      root.clear();
    }
    if (root.empty()) {
      perror("scratch directory");
      abort();
    }
    mkdir((root + "/run").c_str(), 0755);
    s.runDir = open((root + "/run").c_str(), O_RDONLY | O_DIRECTORY);
    s.console = open((root + "/console").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (s.runDir < 0 || s.console < 0) {
      perror("scratch files");
      abort();
    }
    // Static because the handler given to atexit cannot capture anything, and because the text is
    // still needed when the process exits.
    static std::string removeCommand = "rm -rf '" + root + "'";
    atexit([] { (void)!system(removeCommand.c_str()); });
    EndRunHook = [] { throw RunEnded{}; };
    return s;
  }();
  return scratch;
}

// Looks at the second line alone and falls back to 1 when the prefix is missing or the number is
// infinite or NaN. A text that is no number gives strtod's 0, so "# merge angle x" runs with 0,
// not 1.
double AngleOf(const std::string& input) {
  const char* text = input.data();
  const size_t size = input.size();
  const char* feed = static_cast<const char*>(memchr(text, '\n', size));
  static const char kPrefix[] = "# merge angle ";
  const size_t prefix = sizeof kPrefix - 1;
  if (!feed) return 1.0;
  size_t at = static_cast<size_t>(feed - text) + 1;
  if (size - at < prefix || memcmp(text + at, kPrefix, prefix) != 0) return 1.0;
  // The copy ends the number with a null byte for strtod and keeps at most 32 characters of it.
  std::string number(text + at + prefix, std::min<size_t>(size - at - prefix, 32));
  double angle = strtod(number.c_str(), nullptr);
  return std::isfinite(angle) ? angle : 1.0;
}

// Whether one of the first four lines is `option` (a comment such as
// "# triangulate"), which runs the input with that command-line option.
bool HasOptionLine(const std::string& text, const std::string& option) {
  // `end` is the start of the next line, or npos once a line without a line feed was seen, which
  // stops the loop. After a final line feed it equals text.size(), a position that compare still
  // accepts.
  size_t end = 0;
  for (int line = 0; line < 4 && end != std::string::npos; ++line) {
    size_t begin = end;
    end = text.find('\n', begin);
    const size_t length = end == std::string::npos ? std::string::npos : end - begin;
    if (text.compare(begin, length, option) == 0 || text.compare(begin, length, option + "\r") == 0) return true;
    if (end != std::string::npos) ++end;
  }
  return false;
}

// The result of fclose counts too, since buffered bytes may reach the file, and fail, only there.
bool WriteWhole(const char* name, const std::string& content) {
  FILE* file = fopen(name, "wb");
  return file && fwrite(content.data(), 1, content.size(), file) == content.size() && fclose(file) == 0;
}

// pread takes its own offset, so reading the console starts at byte 0 wherever the writes left the
// descriptor.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

// A missing file returns false and leaves *text as it was; RunAndCheck uses that to tell whether a
// stage wrote the file.
bool ReadFileAt(int dir, const char* name, std::string* text) {
  int fd = openat(dir, name, O_RDONLY);
  if (fd < 0) return false;
  *text = ReadAll(fd);
  close(fd);
  return true;
}

// The time stamp of a header line replaced by "<time>".
std::string MaskStamp(std::string text, const char* prefix) {
  // Masks the first occurrence alone and keeps the line feed. A text without the prefix, or
  // without a line end after it, comes back unchanged and so differs from a masked one.
  size_t at = text.find(prefix);
  if (at == std::string::npos) return text;
  at += strlen(prefix);
  size_t end = text.find('\n', at);
  if (end == std::string::npos) return text;
  return text.replace(at, end - at, "<time>");
}

std::set<std::string> FilesIn(int dir) {
  std::set<std::string> names;
  // closedir closes the descriptor it was given, so it gets a copy. The copy shares its read
  // position with the original, which the previous run left at the end; without rewinddir the next
  // listing would come out empty.
  int copy = dup(dir);
  DIR* d = fdopendir(copy);
  if (!d) return names;
  rewinddir(d);
  while (dirent* entry = readdir(d))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.insert(entry->d_name);
  closedir(d);
  return names;
}

// Collects the first failed check.
struct Faults {
  std::ostringstream text;
  bool any = false;
  template <class... Parts>
  void Add(const Parts&... parts) {
    // Later faults are often consequences of the first, so they are dropped. The loops of the
    // checks also test `any`, to stop at the first bad entry.
    if (any) return;
    any = true;
    (text << ... << parts);
  }
};

// The sizes are compared first, so that want[i] exists for every i of the loop.
template <class T>
void CompareList(Faults& f, const char* name, const T* got, size_t gotSize, const std::vector<T>& want) {
  if (gotSize != want.size()) return f.Add(name, " has ", gotSize, " entries, the reference ", want.size());
  for (size_t i = 0; i < gotSize; ++i)
    if (got[i] != want[i]) return f.Add(name, "[", i, "] = ", got[i], ", the reference has ", want[i]);
}

// Node and triangle numbers count from 1 here. tri[1] is -1 for an edge of one triangle and
// kMoreTriangles for one of three or more. nlo may equal nhi, which happens when a triangle names
// a node twice.
void CheckEdgeTable(Faults& f) {
  for (int32_t e = 0; e < nedge && !f.any; ++e) {
    const EdgeRecord& r = ed[e];
    if (r.nlo < 1 || r.nlo > r.nhi || r.nhi > nnode) f.Add("ed[", e, "] joins nodes ", r.nlo, " and ", r.nhi);
    if (r.tri[0] < 1 || r.tri[0] > ntri) f.Add("ed[", e, "].tri[0] = ", r.tri[0]);
    if (r.tri[1] != -1 && r.tri[1] != kMoreTriangles && (r.tri[1] < 1 || r.tri[1] > ntri))
      f.Add("ed[", e, "].tri[1] = ", r.tri[1]);
  }
}

// `edges`: the edge table as GetEdges left it, which the boundaries free.
void CheckFaceTables(Faults& f, const std::vector<EdgeRecord>& edges) {
  // Hides the global ed, which is null by now; the checks below read the copy taken before the
  // boundaries were assembled.
  const EdgeRecord* ed = edges.data();
  for (int32_t t = 0; t < ntri && !f.any; ++t)
    for (int k = 0; k < 3 && !f.any; ++k) {
      // Slot 3 * t + k holds the edge opposite corner k: for k = 0 the side between corners 1 and
      // 2. Edges and slots count from 0, the nodes in node[t] from 1.
      int32_t e = eot[3 * t + k];
      if (e < 0 || e >= nedge) {
        f.Add("eot[", 3 * t + k, "] = ", e, " of ", nedge, " edges");
        break;
      }
      int32_t a = node[t][(k + 1) % 3], b = node[t][(k + 2) % 3];
      if (ed[e].nlo != std::min(a, b) || ed[e].nhi != std::max(a, b))
        f.Add("eot[", 3 * t + k, "] is edge ", e, ", not the side ", a, "-", b);
    }
  // hyt1 holds the start of each group in hyt and one more entry for the end, so the groups fill
  // exactly ntri slots.
  if (hyt1[0] != 0 || hyt1[nhyt] != ntri) f.Add("hyt1 runs from ", hyt1[0], " to ", hyt1[nhyt]);
  for (int32_t h = 0; h < nhyt && !f.any; ++h) {
    if (hyt1[h] >= hyt1[h + 1]) f.Add("hypertriangle ", h, " is empty");
    // hyt and hytid must agree on the group of a triangle, and the first triangle of a group must
    // be its lowest.
    for (int32_t i = hyt1[h]; i < hyt1[h + 1] && !f.any; ++i)
      if (hyt[i] < 0 || hyt[i] >= ntri || hytid[hyt[i]] != h || hyt[i] < hyt[hyt1[h]])
        f.Add("hyt[", i, "] = ", hyt[i], " in hypertriangle ", h);
  }
  if (bted1[0] != 0) f.Add("bted1[0] = ", bted1[0]);
  for (int32_t h = 0; h < nhyt && !f.any; ++h) {
    if (bted1[h + 1] < bted1[h]) f.Add("bted1 falls at ", h);
    // Entries of bted count nodes from 0, unlike those of node.
    for (int32_t j = bted1[h]; j < bted1[h + 1] && !f.any; ++j)
      if (bted[j] < 0 || bted[j] >= nnode) f.Add("bted[", j, "] = ", bted[j], " of ", nnode, " nodes");
  }
  // Every edge once in the range of each of its nodes, and nothing else.
  if (ned1[0] != 0) f.Add("ned1[0] = ", ned1[0]);
  // Counts over all nodes how often an edge is listed, for the check after the loop.
  std::vector<int> listed(static_cast<size_t>(nedge), 0);
  for (int32_t i = 0; i < nnode && !f.any; ++i) {
    if (ned1[i + 1] < ned1[i]) f.Add("ned1 falls at ", i);
    std::set<int32_t> seen;
    int32_t lowest = -1;
    for (int32_t s = ned1[i]; s < ned1[i + 1] && !f.any; ++s) {
      int32_t e = ned[s];
      // A slot of -1 is unused and skipped. It may begin a range only when the whole range is
      // unused, because the first slot must hold the lowest edge found.
      if (e == -1) continue;
      if (e < 0 || e >= nedge || (ed[e].nlo != i + 1 && ed[e].nhi != i + 1) || !seen.insert(e).second)
        f.Add("ned[", s, "] = ", e, " at node ", i);
      else
        ++listed[static_cast<size_t>(e)];
      if (lowest == -1 || e < lowest) lowest = e;
    }
    if (ned1[i + 1] > ned1[i] && ned[ned1[i]] != lowest) f.Add("the range of node ", i, " does not begin with its lowest edge");
  }
  // An edge that joins a node to itself has one node to be listed at; any other has two.
  for (int32_t e = 0; e < nedge && !f.any; ++e)
    if (listed[static_cast<size_t>(e)] != (ed[e].nlo == ed[e].nhi ? 1 : 2))
      f.Add("edge ", e, " is listed ", listed[static_cast<size_t>(e)], " times at its nodes");
}

void CompareEdgesWithReference(Faults& f, const Reference& r) {
  if (static_cast<size_t>(nedge) != r.ed.size()) return f.Add("nedge = ", nedge, ", the reference has ", r.ed.size());
  for (int32_t e = 0; e < nedge && !f.any; ++e) {
    const EdgeRecord& a = ed[e];
    const ReferenceEdge& b = r.ed[static_cast<size_t>(e)];
    // The reference counts the triangles of an edge, the table encodes that count in tri[1]: 1
    // becomes -1, 2 the second triangle, more kMoreTriangles.
    int32_t second = b.count == 1 ? -1 : b.count == 2 ? b.tri[1] : kMoreTriangles;
    if (a.nlo != b.nlo || a.nhi != b.nhi || a.tri[0] != b.tri[0] || a.tri[1] != second)
      f.Add("ed[", e, "] differs from the reference");
  }
  CompareList(f, "eot", eot, 3 * static_cast<size_t>(ntri), r.eot);
}

// The triangles of every hypertriangle are compared as sets: the flood fill
// of the reference lists them in the order it reaches them, the stage in
// ascending order; both begin with the lowest.
void CompareWithReference(Faults& f, const Reference& r) {
  CompareList(f, "hytid", hytid, static_cast<size_t>(ntri), r.hytid);
  CompareList(f, "hyt1", hyt1, static_cast<size_t>(nhyt) + 1, r.hyt1);
  std::vector<int32_t> groups = r.hyt;
  // With a different number of groups the offsets would not fit; the comparison of hyt1 has then
  // already recorded the fault.
  if (r.hyt1.size() == static_cast<size_t>(nhyt) + 1)
    for (size_t h = 0; h + 1 < r.hyt1.size(); ++h)
      std::sort(groups.begin() + r.hyt1[h], groups.begin() + r.hyt1[h + 1]);
  CompareList(f, "hyt", hyt, static_cast<size_t>(ntri), groups);
  CompareList(f, "bted1", bted1, static_cast<size_t>(nhyt) + 1, r.bted1);
  CompareList(f, "bted", bted, static_cast<size_t>(bted1[nhyt]), r.bted);
  CompareList(f, "ned1", ned1, static_cast<size_t>(nnode) + 1, r.ned1);
  CompareList(f, "ned", ned, static_cast<size_t>(ned1[nnode]), r.ned);
}

void CompareMesh(Faults& f, const ExpectedMesh& want) {
  if (static_cast<size_t>(nnode) != want.x.size() || static_cast<size_t>(ntri) != want.node.size())
    return f.Add("the reader counted ", nnode, " nodes and ", ntri, " triangles, the input holds ", want.x.size(), " and ",
                 want.node.size());
  // Compares the bytes, so a lost sign of zero is a fault although the two values are equal.
  for (int32_t i = 0; i < nnode; ++i)
    if (memcmp(x[i], want.x[static_cast<size_t>(i)].data(), sizeof x[i]) != 0)
      return f.Add("node ", i + 1, " was read as ", x[i][0], " ", x[i][1], " ", x[i][2]);
  for (int32_t t = 0; t < ntri; ++t)
    for (int k = 0; k < 3; ++k)
      if (node[t][k] != want.node[static_cast<size_t>(t)][static_cast<size_t>(k)] || iflag[t] != want.iflag[static_cast<size_t>(t)])
        return f.Add("triangle ", t, " was read as ", node[t][0], " ", node[t][1], " ", node[t][2], " of block ", iflag[t]);
}

// Every character shown is printable or a line end, and the line of a
// refused input stays short however long the input's lines are.
void CheckConsole(Faults& f, const std::string& console) {
  for (unsigned char c : console)
    if (c != '\n' && (c < 0x20 || c > 0x7e)) return f.Add("the console shows the byte ", int(c));
  size_t at = console.find("Input rejected: ");
  // Without a line end, find returns npos and the difference becomes huge, so an unfinished
  // refusal line is reported too.
  if (at != std::string::npos && console.find('\n', at) - at > 160)
    f.Add("a refusal line of ", console.find('\n', at) - at, " characters");
}

// The tables that live until the program ends; every other table must have
// been freed by the stage that made it.
size_t LongLivedTables() {
  size_t n = 0;
  for (const void* table : {(const void*)x, (const void*)node, (const void*)iflag, (const void*)eot, (const void*)ned,
                            (const void*)ned1})
    n += table != nullptr;
  return n;
}

// The pointers must be cleared with the tables: a run refused early leaves later tables unset, and
// the next run's checks would otherwise follow pointers of this one.
void ForgetTables() {
  FreeLiveTables();
  x = nullptr;
  node = nullptr;
  iflag = nullptr;
  ed = nullptr;
  eot = hytid = hyt = hyt1 = bted = bted1 = ned = ned1 = nullptr;
  nnode = ntri = nedge = nhyt = 0;
}

}  // namespace

// A failed check aborts while the run stands in its scratch directory,
// which the next fuzz process removes: libFuzzer is to write its crash files
// where it was started instead, unless -artifact_prefix says where.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i)
    if (strncmp((*argv)[i], "-artifact_prefix=", 17) == 0) return 0;
  char here[4096];
  if (!getcwd(here, sizeof here)) return 0;
  static std::string prefix = std::string("-artifact_prefix=") + here + "/";
  // Static, since libFuzzer goes on using the argument array and the prefix text after this
  // function returns. The closing null pointer is not counted in argc.
  static std::vector<char*> args(*argv, *argv + *argc);
  args.push_back(prefix.data());
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  return 0;
}

// 18 bytes are the least a gzip file has, a header of 10 and a trailer of 8. The output is limited
// to 1032 times the input or 64 MiB, whichever is smaller; data that is damaged or does not fit
// yields an empty text.
std::string TextOfInput(const std::string& bytes) {
  if (bytes.size() < 18 || static_cast<unsigned char>(bytes[0]) != 0x1f || static_cast<unsigned char>(bytes[1]) != 0x8b)
    return bytes;
  std::string text(std::min<size_t>(1032 * bytes.size(), 64 << 20), '\0');
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t got = 0;
  if (libdeflate_gzip_decompress(d, bytes.data(), bytes.size(), text.data(), text.size(), &got) != LIBDEFLATE_SUCCESS)
    got = 0;
  libdeflate_free_decompressor(d);
  text.resize(got);
  return text;
}

std::string GzipText(const std::string& text) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  // Allocated at the largest size the result can have, then cut to the size written.
  std::string out(libdeflate_gzip_compress_bound(c, text.size()), '\0');
  out.resize(libdeflate_gzip_compress(c, text.data(), text.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// The order matters: input files first, then the redirection, the stages with their checks,
// standard output restored, the files read, and ForgetTables last, because the count of live
// tables is itself a check. A fault in the tables does not stop the run; Faults keeps the first.
std::string RunAndCheck(const uint8_t* data, size_t size, const ExpectedMesh* expected, int workers,
                        RunOutputs* outputs) {
  const Scratch& scratch = GetScratch();
  ForcedWorkers = workers;
  Faults f;
  int previousDir = open(".", O_RDONLY | O_DIRECTORY);
  if (fchdir(scratch.runDir) != 0) return "cannot enter the scratch directory";
  // Outputs of the previous input are removed first, so that a file found after the run was
  // written by this run.
  unlink("a.dovrek");
  unlink("a.nas");
  unlink("b.wrl");
  // The input, and the second file after its mark (model.h's inlined file).
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t mark = bytes.find(kSecondFile);
  const std::string first = bytes.substr(0, mark);
  if (!WriteWhole("a.wrl", first)) return "cannot write a.wrl";
  // sizeof counts the null byte that ends kSecondFile, hence the - 1.
  if (mark != std::string::npos && !WriteWhole("b.wrl", bytes.substr(mark + sizeof kSecondFile - 1)))
    return "cannot write b.wrl";

  // Text still buffered for the real standard output has to leave before descriptor 1 points to
  // the console file.
  fflush(stdout);
  int savedStdout = dup(1);
  (void)!ftruncate(scratch.console, 0);
  dup2(scratch.console, 1);
  // Truncating does not move the file position, which earlier runs advanced; without this the new
  // text would follow a gap of null bytes.
  lseek(1, 0, SEEK_SET);

  const std::string text = TextOfInput(first);
  const double angle = AngleOf(text);
  splitPolygons = HasOptionLine(text, "# triangulate");
  applyTransforms = HasOptionLine(text, "# transforms");
  RunStatus = 0;
  bool ended = false;
  off_t afterReader = 0;
  Reference reference;
  bool compared = false;
  try {
    ReadVrml();
    fflush(stdout);
    // Marks where the reader's text ends in the console file. The reference covers the stages
    // after the reader, so its text is compared from here on.
    afterReader = lseek(1, 0, SEEK_CUR);
    if (expected) CompareMesh(f, *expected);
    GetEdges();
    CheckEdgeTable(f);
    // AssemblePiecewiseLinearComplexes frees the edge table, but CheckFaceTables still needs it.
    const std::vector<EdgeRecord> edges(ed, ed + nedge);
    // The reference is skipped for large models and after a fault in the mesh or the edge table;
    // `compared` records that for the later comparisons.
    if (!f.any && ntri <= kReferenceTriangles) {
      reference = RunReference(angle);
      CompareEdgesWithReference(f, reference);
      compared = true;
    }
    AssemblePiecewiseLinearComplexes(angle);
    if (ed) f.Add("the edge table outlived the boundaries");
    CheckFaceTables(f, edges);
    if (compared) CompareWithReference(f, reference);
    WritePolyDeck(angle);
  } catch (const RunEnded&) {
    ended = true;
  }
  // Must come before descriptor 1 is restored, or the rest of the run's text would reach the real
  // standard output and be missing from the console file.
  fflush(stdout);
  dup2(savedStdout, 1);
  close(savedStdout);

  std::string console = ReadAll(scratch.console);
  CheckConsole(f, console);
  std::string deck, nas;
  bool hasDeck = ReadFileAt(scratch.runDir, "a.dovrek", &deck);
  bool hasNas = ReadFileAt(scratch.runDir, "a.nas", &nas);
  std::set<std::string> files = FilesIn(scratch.runDir);
  files.erase("a.wrl");
  files.erase("b.wrl");
  files.erase("a.dovrek");
  files.erase("a.nas");
  if (!files.empty()) f.Add("left behind in the working directory: ", *files.begin());

  // A refused run may have stopped in any stage, so its tables are not counted; it must have
  // written a message and no output file.
  if (ended) {
    if (hasDeck || hasNas) f.Add("a refused input left an output file");
    if (console.empty() || console.back() != '\n') f.Add("a refused input ended without a message line");
  } else {
    if (RunStatus != 0) f.Add("exit status ", RunStatus, " after a complete run");
    if (!hasDeck || !hasNas) f.Add("a complete run left no deck or no FS file");
    // Equal counts together with the null pointers show that nothing but the tables meant to stay
    // is still allocated.
    if (LiveTableCount() != LongLivedTables() || ed || hytid || hyt || hyt1 || bted || bted1)
      f.Add(LiveTableCount(), " tables allocated after the run, of which ", LongLivedTables(), " are meant to stay");
    if (compared) {
      if (console.compare(static_cast<size_t>(afterReader), std::string::npos, reference.console) != 0)
        f.Add("console differs from the reference:\n", console.substr(static_cast<size_t>(afterReader)),
              "--- reference:\n", reference.console);
      if (MaskStamp(deck, "; geometry built: ") != reference.deck)
        f.Add("a.dovrek differs from the reference:\n", deck, "--- reference:\n", reference.deck);
      if (MaskStamp(nas, "$ mesh built: ") != reference.nas)
        f.Add("a.nas differs from the reference:\n", nas, "--- reference:\n", reference.nas);
    }
  }
  if (outputs) *outputs = {console, MaskStamp(deck, "; geometry built: "), MaskStamp(nas, "$ mesh built: ")};
  ForgetTables();
  if (previousDir >= 0) {
    (void)!fchdir(previousDir);
    close(previousDir);
  }
  return f.text.str();
}

// The run on one worker comes first, and its fault is returned without a second run; a difference
// is looked for only when both runs passed their own checks.
std::string RunOnWorkersAndCompare(const uint8_t* data, size_t size, const ExpectedMesh* expected, int workers) {
  RunOutputs one, several;
  std::string fault = RunAndCheck(data, size, expected, 1, &one);
  if (fault.empty()) fault = RunAndCheck(data, size, expected, workers, &several);
  if (!fault.empty()) return fault;
  for (auto [name, a, b] : {std::tuple{"the console", &one.console, &several.console},
                            std::tuple{"a.dovrek", &one.deck, &several.deck}, std::tuple{"a.nas", &one.nas, &several.nas}})
    if (*a != *b)
      return std::string(name) + " of " + std::to_string(workers) + " workers differs from that of one:\n" + *b +
             "--- one worker:\n" + *a;
  return "";
}

void AbortOnFault(const std::string& fault) {
  if (fault.empty()) return;
  fprintf(stderr, "ostrel fault: %s\n", fault.c_str());
  abort();
}

void RunOrAbort(const uint8_t* data, size_t size, const ExpectedMesh* expected) {
  AbortOnFault(RunAndCheck(data, size, expected));
}
