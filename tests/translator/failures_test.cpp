// ostrel in a hostile environment: every table allocation failing in turn,
// and outputs that cannot be created or cannot be written in full. In every
// case the run reports it, exits with status 1 and never leaves a truncated
// file where a complete one stood, nor a temporary file beside it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using namespace ostrel_test;

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d))
      if (entry->d_name[0] != '.') names.insert(entry->d_name);
    closedir(d);
  }
  return names;
}

// A complete file as an earlier run wrote it, but with a time stamp no run
// of today writes, so that an untouched file is told from a rewritten one.
std::string AsEarlier(const std::string& text) {
  std::string masked = MaskStamps(text);
  size_t at;
  while ((at = masked.find("<time>")) != std::string::npos) masked.replace(at, 6, "Thu Jan  1 00:00:00 1970");
  return masked;
}

struct Options {
  long long failTable = 0;         // OSTREL_FAIL_TABLE for ostrel_failing
  bool unprivileged = false;       // run as the user nobody
  rlim_t fileSizeLimit = RLIM_INFINITY;
  long long physicalMemory = 0;    // OSTREL_PHYSICAL_MEMORY for ostrel_failing
  long long cutInput = -1;  // OSTREL_CUT_INPUT for ostrel_failing
  int workers = 0;          // OSTREL_WORKERS for ostrel_failing (ForcedWorkers)
};

struct Result {
  int status;  // exit status, or 128 + the signal that ended the run
  std::string out;
};

const int kCannotDropPrivileges = 99;

// Runs `program` in `dir` with standard input at its end, collecting
// standard output.
Result RunIn(const std::string& dir, const char* program, const Options& options = {}) {
  int out[2];
  if (pipe(out) != 0) return {-1, ""};
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    if (chdir(dir.c_str()) != 0) _exit(98);
    if (options.failTable) setenv("OSTREL_FAIL_TABLE", std::to_string(options.failTable).c_str(), 1);
    if (options.workers) setenv("OSTREL_WORKERS", std::to_string(options.workers).c_str(), 1);
    if (options.physicalMemory) setenv("OSTREL_PHYSICAL_MEMORY", std::to_string(options.physicalMemory).c_str(), 1);
    if (options.cutInput >= 0) setenv("OSTREL_CUT_INPUT", std::to_string(options.cutInput).c_str(), 1);
    if (options.fileSizeLimit != RLIM_INFINITY) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // nobody may also be kept from the program itself, e.g. by a build folder under /root.
    if (options.unprivileged && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0 ||
                                 access(program, X_OK) != 0))
      _exit(kCannotDropPrivileges);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(97);
  }
  close(out[1]);
  Result r{-1, ""};
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) r.out.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int raw = 0;
  waitpid(child, &raw, 0);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return r;
}

class Scratch : public ScratchDir {
 public:
  Scratch() : ScratchDir("ostrel-failures-") { chmod(dir().c_str(), 0755); }
  ~Scratch() {
    for (auto m = mounts_.rbegin(); m != mounts_.rend(); ++m) umount2(m->c_str(), MNT_DETACH);
  }
  // Puts a tmpfs of `bytes` bytes over the directory; false where mounting
  // is not allowed.
  bool MountTmpfs(size_t bytes) {
    return Mounted(dir(), mount("tmpfs", dir().c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes) + ",mode=755").c_str()));
  }
  bool RemountReadOnly() { return mount("tmpfs", dir().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
  // Mounts a file of the directory over itself: it can then be written, but
  // not replaced.
  bool Pin(const std::string& name) {
    std::string path = Path(name);
    return Mounted(path, mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr));
  }

 private:
  bool Mounted(const std::string& path, int result) {
    if (result == 0) mounts_.push_back(path);
    return result == 0;
  }
  std::vector<std::string> mounts_;
};

// A flat n x n grid of quads, all of it one face: its FS file is large, its
// deck small (the rim only).
std::string Grid(int n) {
  std::string points, faces;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) points += std::to_string(i) + " " + std::to_string(j) + " 0\n";
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
      faces += std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " -1\n";
      faces += std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(d) + " -1\n";
    }
  return "#VRML V2.0 utf8\n" + Shape(points, faces);
}

// The console of a complete run of a valid model with the failure messages
// where the run prints them: the FS file's right after the banner (the
// reader prints nothing), the deck's open failure before its progress line
// and its write failure after it.
std::string WithMessages(const std::string& complete, const std::string& fs, const std::string& deckOpen,
                         const std::string& deckWrite) {
  static const std::string kProgress = "Translating input into a dovrek POLY file ...\n";
  std::string out = complete;
  size_t progress = out.find(kProgress);
  out.insert(progress + kProgress.size(), deckWrite);
  out.insert(progress, deckOpen);
  out.insert(kBanner.size(), fs);
  return out;
}

// The files of a complete run, and the console it printed.
struct Complete {
  Result run;
  std::string deck, nas;
};

Complete CompleteRun(const std::string& wrl) {
  Scratch s;
  WriteFile(s.Path("a.wrl"), wrl);
  Complete c{RunIn(s.dir(), OSTREL_PATH), "", ""};
  c.deck = ReadFile(s.Path("a.dovrek")).value_or("");
  c.nas = ReadFile(s.Path("a.nas")).value_or("");
  return c;
}

// An input cut or grown while it is read (here once it is mapped): a read
// of a page past its new end ended the run with SIGBUS (exit 135, the banner
// lost), a cut within the last page was read as NUL bytes. Now the run
// refuses it as changed and keeps the earlier outputs, in every format and
// from gzip data too.
TEST(InputChanges, RefusedAndTheEarlierFilesKept) {
  const std::string grid = Grid(300);  // about 3 MB, read in parallel slices
  std::string stl(80, ' ');
  stl += std::string("\x02\0\0\0", 4);
  for (int t = 0; t < 2; ++t) {
    const float record[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, float(t), 1, 0};
    stl.append(reinterpret_cast<const char*>(record), sizeof record);
    stl += std::string(2, '\0');
  }
  struct Case {
    const char* name;
    std::string input;
    long long cut;
  } cases[] = {
      {"cut to 100 KB", grid, 100000},
      {"cut to nothing", grid, 0},
      {"cut within its last page", grid, static_cast<long long>(grid.size()) - 10},
      {"grown", grid, static_cast<long long>(grid.size()) + 4096},
      {"gzip, cut", Gzip(grid), 1000},
      {"binary STL, cut", stl, 100},
  };
  const Complete square = CompleteRun("#VRML V2.0 utf8\n" + Shape("0 0 0\n1 0 0\n0 1 0\n", "0 1 2 -1\n"));
  for (const Case& c : cases) {
    Scratch s;
    WriteFile(s.Path("a.dovrek"), AsEarlier(square.deck));
    WriteFile(s.Path("a.nas"), AsEarlier(square.nas));
    WriteFile(s.Path("a.wrl"), c.input);
    Options options;
    options.cutInput = c.cut;
    Result r = RunIn(s.dir(), OSTREL_FAILING_PATH, options);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, kBanner + "Input rejected: a.wrl changed while it was read\n") << c.name;
    EXPECT_EQ(ReadFile(s.Path("a.dovrek")), AsEarlier(square.deck)) << c.name;
    EXPECT_EQ(ReadFile(s.Path("a.nas")), AsEarlier(square.nas)) << c.name;
    EXPECT_EQ(FilesIn(s.dir()), (std::set<std::string>{"a.dovrek", "a.nas", "a.wrl"})) << c.name;
  }
}

// The cube's counts, and the tables of its run in the order they are allocated.
const size_t nodes = 8, triangles = 12, edges = 18, faces = 6, boundary = 24, longest = 5;
const size_t record = 16;  // nlo, nhi and two triangles

struct Allocation {
  const char* what;
  size_t bytes;
};

// Makes each of `allocations` fail in turn in a run of the cube on `workers`
// workers (0: as many as the machine gives, which the cube leaves at one).
void FailEveryTableInTurn(const std::vector<Allocation>& allocations, int workers) {
  size_t beforeFsFile = 0;  // the allocations before the FS file is written
  while (strstr(allocations[beforeFsFile].what, "ExtractHypertriangleBoundaryNodes") == nullptr) ++beforeFsFile;

  Complete complete = CompleteRun(kCube);
  ASSERT_EQ(complete.run.status, 0);
  const std::string earlierDeck = AsEarlier(complete.deck), earlierNas = AsEarlier(complete.nas);
  Scratch s;
  WriteFile(s.Path("a.wrl"), kCube);
  const size_t count = allocations.size();
  for (size_t n = 1; n <= count + 1; ++n) {
    WriteFile(s.Path("a.dovrek"), earlierDeck);
    WriteFile(s.Path("a.nas"), earlierNas);
    Options options;
    options.failTable = static_cast<long long>(n);
    options.workers = workers;
    Result r = RunIn(s.dir(), OSTREL_FAILING_PATH, options);
    if (n > count) {  // no allocation fails: the run is complete
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, complete.run.out);
      EXPECT_EQ(MaskStamps(*ReadFile(s.Path("a.dovrek"))), MaskStamps(complete.deck));
      break;
    }
    const Allocation& a = allocations[n - 1];
    EXPECT_EQ(r.status, 1) << n;
    const std::string deckBegun = "Translating input into a dovrek POLY file ...\n";
    const std::string console =
        strstr(a.what, "WritePolyDeck") ? complete.run.out.substr(0, complete.run.out.find(deckBegun) + deckBegun.size())
                                        : kBanner;
    EXPECT_EQ(r.out, console + "Could not find " + std::to_string(a.bytes) + a.what) << n;
    EXPECT_EQ(FilesIn(s.dir()), (std::set<std::string>{"a.wrl", "a.dovrek", "a.nas"})) << n;
    EXPECT_EQ(ReadFile(s.Path("a.dovrek")), earlierDeck) << n;
    if (n <= beforeFsFile) {
      EXPECT_EQ(ReadFile(s.Path("a.nas")), earlierNas) << n;
    } else {
      EXPECT_EQ(MaskStamps(*ReadFile(s.Path("a.nas"))), MaskStamps(complete.nas)) << n;
    }
  }
}

// The tables of the cube's run on one worker or on `workers`, in the order
// they are allocated. On several, whatever the size, the edge table is made
// at its size once its edges are counted, the union-find marks the edges
// across the workers' slices, and each worker has scratch of its own.
std::vector<Allocation> CubeTables(int workers) {
  const bool one = workers <= 1;
  std::vector<Allocation> tables = {
      {" bytes of memory for node in ReadVrml", 12 * triangles},
      {" bytes of memory for iflag in ReadVrml", 4 * triangles},
      {" bytes of memory for x in ReadVrml", 24 * nodes},
      {" bytes of memory for runStart in GetEdges", 8 * (nodes + 2)},
      {" bytes of memory for sortedSides in GetEdges", 8 * 3 * triangles},
      {" bytes of memory for eot in GetEdges", 4 * 3 * triangles},
      // One worker makes room for every side as an edge, and shrinks it.
      {" bytes of memory for structure ed in BuildTriangleEdge", (one ? 3 * triangles : edges) * record},
  };
  if (one) tables.push_back({" bytes of memory for ed in GetEdges", edges * record});
  tables.insert(tables.end(), {
      {" bytes of memory for hytid in AssemblePiecewiseLinearComplexes", 4 * triangles},
      {" bytes of memory for normals in AssemblePiecewiseLinearComplexes", 24 * triangles},
  });
  // One bit for each of the 18 edges, in one 64-bit word.
  if (!one) tables.push_back({" bytes of memory for edges across parts in AssemblePiecewiseLinearComplexes", 8});
  tables.insert(tables.end(), {
      {" bytes of memory for hyt in AssemblePiecewiseLinearComplexes", 4 * triangles},
      {" bytes of memory for hyt1 in AssemblePiecewiseLinearComplexes", 4 * (faces + 1)},
      {" bytes of memory for node fields in WriteFsFile", 8 * nodes},
      // The FS file is written here, before the boundaries are extracted.
      {" bytes of memory for bted1 in ExtractHypertriangleBoundaryNodes", 4 * (faces + 1)},
      // Every face of the cube is two triangles, and walked.
      {" bytes of memory for face slots in ExtractHypertriangleBoundaryNodes", 4 * faces},
      {" bytes of memory for walked faces in ExtractHypertriangleBoundaryNodes", 4 * faces},
      {" bytes of memory for walked face starts in ExtractHypertriangleBoundaryNodes", 4 * (faces + 1)},
      {" bytes of memory for walked sides in ExtractHypertriangleBoundaryNodes", 4 * boundary},
      {" bytes of memory for iw1 in FindEdgeNeighborsOfNode", 4 * (nodes + 1)},
      {" bytes of memory for ned in FindEdgeNeighborsOfNode", 4 * 2 * edges},
      {" bytes of memory for ned1 in FindEdgeNeighborsOfNode", 4 * (nodes + 1)},
  });
  for (int w = 0; w < std::max(workers, 1); ++w)
    tables.insert(tables.end(), {
        {" bytes of memory for unchecked in OrderEdgesAroundNodes", 4 * longest},
        {" bytes of memory for edg in OrderEdgesAroundNodes", 4 * longest},
        {" bytes of memory for tri0 in OrderEdgesAroundNodes", 4 * longest},
        {" bytes of memory for tri1 in OrderEdgesAroundNodes", 4 * longest},
        {" bytes of memory for byTri in OrderEdgesAroundNodes", 8 * 2 * longest},
        {" bytes of memory for rimPos in OrderEdgesAroundNodes", 4 * longest},
        {" bytes of memory for rimOf in OrderEdgesAroundNodes", 4 * longest},
        {" bytes of memory for rimNext in OrderEdgesAroundNodes", 4 * (longest + 1)},
    });
  tables.push_back({" bytes of memory for bted in ExtractHypertriangleBoundaryNodes", 4 * boundary});
  // The bit set of the edges each worker has still to walk: one word.
  for (int w = 0; w < std::max(workers, 1); ++w)
    tables.push_back({" bytes of memory for ehbf in ExtractHypertriangleBoundaryNodes", 8});
  tables.insert(tables.end(), {
      // The deck is begun here: the console has its summary and first line.
      {" bytes of memory for used in WritePolyDeck", nodes},
      {" bytes of memory for vertex texts in WritePolyDeck", 48 * nodes},
  });
  return tables;
}

TEST(AllocationFailure, EveryTableAllocationInTurn) { FailEveryTableInTurn(CubeTables(1), 0); }

TEST(AllocationFailure, EveryTableAllocationInTurnOnTwoWorkers) { FailEveryTableInTurn(CubeTables(2), 2); }

// A table that would take the tables past the machine's physical memory is
// reported as not found before it is allocated, however small it is alone
// (the system might promise it, and end the run once it is touched). The
// cube's first tables: node 144 bytes, iflag 48, x 192, runStart 80,
// sortedSides 288 and eot 144, then 576 for the edge table.
TEST(AllocationFailure, TablesPastThePhysicalMemory) {
  struct Case {
    long long memory;
    const char* report;
  } cases[] = {
      {100, "Could not find 144 bytes of memory for node in ReadVrml"},
      {1000, "Could not find 576 bytes of memory for structure ed in BuildTriangleEdge"},
  };
  const Complete complete = CompleteRun(kCube);
  const std::string earlierDeck = AsEarlier(complete.deck), earlierNas = AsEarlier(complete.nas);
  for (const Case& c : cases) {
    Scratch s;
    WriteFile(s.Path("a.wrl"), kCube);
    WriteFile(s.Path("a.dovrek"), earlierDeck);
    WriteFile(s.Path("a.nas"), earlierNas);
    Options options;
    options.physicalMemory = c.memory;
    Result r = RunIn(s.dir(), OSTREL_FAILING_PATH, options);
    EXPECT_EQ(r.status, 1) << c.memory;
    EXPECT_EQ(r.out, kBanner + c.report) << c.memory;
    EXPECT_EQ(ReadFile(s.Path("a.dovrek")), earlierDeck) << c.memory;
    EXPECT_EQ(ReadFile(s.Path("a.nas")), earlierNas) << c.memory;
  }
  // The machine's own memory holds the cube.
  Scratch s;
  WriteFile(s.Path("a.wrl"), kCube);
  EXPECT_EQ(RunIn(s.dir(), OSTREL_FAILING_PATH).out, complete.run.out);
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

size_t Pages(size_t bytes) { return (bytes + 4095) / 4096 * 4096; }

// An output that cannot be created, or that runs out of room part-way.
TEST(OutputFaults, ReportedWithTheEarlierFilesKept) {
  const std::string grid = Grid(40);
  const Complete cube = CompleteRun(kCube), flat = CompleteRun(grid);
  ASSERT_EQ(cube.run.status, 0);
  ASSERT_EQ(flat.run.status, 0);
  const char* const kOpenFs = "error opening FS file for output\n";
  const char* const kOpenDeck = "error opening dovrek file for output\n";
  const char* const kWriteFs = "error writing FS file for output\n";
  const char* const kWriteDeck = "error writing dovrek file for output\n";
  struct Case {
    const char* name;
    const Complete& model;
    size_t tmpfsRoom;  // a tmpfs with this much room beside the files, or 0
    std::function<bool(Scratch&)> setUp;  // false: the fault cannot be made here
    Options options;
    const char *fs, *deckOpen, *deckWrite;  // the messages, "" for none
  } cases[] = {
      {"a.nas is a directory", cube, 0,
       [](Scratch& s) { return unlink(s.Path("a.nas").c_str()) == 0 && mkdir(s.Path("a.nas").c_str(), 0755) == 0; }, {},
       kOpenFs, "", ""},
      {"both outputs are directories", cube, 0,
       [](Scratch& s) {
         for (const char* name : {"a.nas", "a.dovrek"})
           if (unlink(s.Path(name).c_str()) != 0 || mkdir(s.Path(name).c_str(), 0755) != 0) return false;
         return true;
       },
       {}, kOpenFs, kOpenDeck, ""},
      // Root writes into any directory, so this one runs as nobody.
      {"a directory its user may not write", cube, 0, [](Scratch& s) { return chmod(s.dir().c_str(), 0555) == 0; },
       {0, true, RLIM_INFINITY}, kOpenFs, kOpenDeck, ""},
      {"a read-only file system", cube, 64 << 10, [](Scratch& s) { return s.RemountReadOnly(); }, {}, kOpenFs,
       kOpenDeck, ""},
      {"an FS file that cannot be replaced (a mount point)", cube, 0, [](Scratch& s) { return s.Pin("a.nas"); }, {},
       kWriteFs, "", ""},
      {"a file system with room for the deck only", flat, 64 << 10, nullptr, {}, kWriteFs, "", ""},
      {"a file size limit above the deck's size", flat, 0, nullptr, {0, false, 64 << 10}, kWriteFs, "", ""},
      {"a file size limit below both files", flat, 0, nullptr, {0, false, 1 << 10}, kWriteFs, "", kWriteDeck},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& wrl = &c.model == &cube ? kCube : grid;
    const std::string earlierDeck = AsEarlier(c.model.deck), earlierNas = AsEarlier(c.model.nas);
    Scratch s;
    if (c.tmpfsRoom && !s.MountTmpfs(Pages(wrl.size()) + Pages(earlierDeck.size()) + Pages(earlierNas.size()) + c.tmpfsRoom)) {
      printf("[  SKIPPED ] %s: no tmpfs can be mounted here\n", c.name);
      continue;
    }
    WriteFile(s.Path("a.wrl"), wrl);
    WriteFile(s.Path("a.dovrek"), earlierDeck);
    WriteFile(s.Path("a.nas"), earlierNas);
    if (c.setUp && !c.setUp(s)) {
      printf("[  SKIPPED ] %s: the fault cannot be made here\n", c.name);
      continue;
    }
    Result r = RunIn(s.dir(), OSTREL_PATH, c.options);
    if (r.status == kCannotDropPrivileges) {
      printf("[  SKIPPED ] %s: cannot run as nobody here\n", c.name);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, WithMessages(c.model.run.out, c.fs, c.deckOpen, c.deckWrite));
    EXPECT_EQ(FilesIn(s.dir()), (std::set<std::string>{"a.wrl", "a.dovrek", "a.nas"}));
    struct Output {
      const char* name;
      bool failed;
      const std::string& earlier;
      const std::string& complete;
    } outputs[] = {{"a.nas", *c.fs != '\0', earlierNas, c.model.nas},
                   {"a.dovrek", *c.deckOpen != '\0' || *c.deckWrite != '\0', earlierDeck, c.model.deck}};
    for (const Output& o : outputs) {
      std::string path = s.Path(o.name);
      if (IsDirectory(path)) {
        EXPECT_TRUE(o.failed) << o.name;
      } else if (o.failed) {
        EXPECT_EQ(ReadFile(path), o.earlier) << o.name;
      } else {
        EXPECT_EQ(MaskStamps(ReadFile(path).value_or("")), MaskStamps(o.complete)) << o.name;
      }
    }
  }
}

}  // namespace
