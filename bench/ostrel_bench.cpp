// ostrel at scale: generates large models, converts each in a child process
// (pinned to the first core it was given, then to the first 2 where it has
// them) and prints the wall time, the time of each step and the peak memory
// per triangle, the best of three runs. The floor to compare with is
// measured in the same run: a plain std::from_chars parse of the same file
// plus writing as many bytes as both outputs beside it. For the rough
// models, where almost every triangle becomes a face of its own, the outputs
// of the 2-core run must equal those of the 1-core (one-thread) run.
//
// Usage: ostrel_bench [--quick] [WORD]   (--quick skips the 10M-triangle
//                                         models; WORD picks the models whose
//                                         name holds it)
//        ostrel_bench --huge DIR [--triangles N]  (a faceted sphere of about
//                                  N triangles, 100M by default, e.g. 150M:
//                                  generated into DIR once and kept there,
//                                  converted on 2 cores)
//        ostrel_bench --reader    (the reader alone, on one model written in
//                                  the layouts of other exporters and gzip,
//                                  and in the other formats read)
// The program runs each conversion as "ostrel_bench --convert DIR [INPUT]".
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "translator/ostrel.h"
#include "translator/run.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Mesh {
  std::vector<double> points;  // x, y, z
  std::vector<int32_t> triangles;
  int64_t Triangles() const { return static_cast<int64_t>(triangles.size() / 3); }
};

void WriteWrl(const Mesh& mesh, const char* path) {
  FILE* f = fopen(path, "w");
  std::vector<char> buffer(1 << 22);
  setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  fputs("#VRML V2.0 utf8\nShape {\n  appearance Appearance { material Material { } }\n"
        "  geometry IndexedFaceSet {\n    coord Coordinate {\n      point [\n", f);
  char line[128];
  for (size_t i = 0; i < mesh.points.size(); i += 3) {
    char* p = line;
    for (int k = 0; k < 3; ++k) {
      p = std::to_chars(p, line + sizeof line, mesh.points[i + k], std::chars_format::general, 9).ptr;
      *p++ = k < 2 ? ' ' : ',';
    }
    *p++ = '\n';
    fwrite(line, 1, static_cast<size_t>(p - line), f);
  }
  fputs("      ]\n    }\n    coordIndex [\n", f);
  for (size_t i = 0; i < mesh.triangles.size(); i += 3) {
    char* p = line;
    for (int k = 0; k < 3; ++k) {
      p = std::to_chars(p, line + sizeof line, mesh.triangles[i + k]).ptr;
      *p++ = ' ';
    }
    memcpy(p, "-1,\n", 4);
    fwrite(line, 1, static_cast<size_t>(p + 4 - line), f);
  }
  fputs("    ]\n  }\n}\n", f);
  fclose(f);
}

// Terraces: a smooth height field rounded to levels, so the flat terraces
// and the slopes between them make many planar regions.
Mesh TerracedTerrain(int n) {
  Mesh m;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      double u = i * 8.0 / n, v = j * 8.0 / n;
      double h = std::floor(3 * (std::sin(u) * std::cos(v * 0.7) + 0.5 * std::sin(0.3 * u + v)));
      m.points.insert(m.points.end(), {static_cast<double>(i), static_cast<double>(j), h});
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      int32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
      m.triangles.insert(m.triangles.end(), {a, b, c, a, c, d});
    }
  return m;
}

// An icosahedron whose faces are split into k x k triangles each: flat
// facets (faceted) or pushed out onto the sphere (smooth).
Mesh Icosphere(int k, bool smooth) {
  const double t = (1 + std::sqrt(5.0)) / 2;
  double v[12][3] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                     {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  int f[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                  {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                  {3, 8, 9},  {4, 9, 5},  {2, 4, 11},  {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  Mesh m;
  auto point = [&](const double* p) {
    double q[3] = {p[0], p[1], p[2]};
    double r = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    double scale = smooth ? 100 / r : 100 / std::sqrt(1 + t * t);
    m.points.insert(m.points.end(), {q[0] * scale, q[1] * scale, q[2] * scale});
    return static_cast<int32_t>(m.points.size() / 3 - 1);
  };
  // Corners and the points inside each icosahedron edge are made once and
  // shared by the two faces along it.
  std::vector<int32_t> corner(12);
  for (int c = 0; c < 12; ++c) corner[c] = point(v[c]);
  std::vector<std::vector<int32_t>> edgePoints(12 * 12);
  auto edgePoint = [&](int a, int b, int i) {  // point i of k along a->b
    int lo = a < b ? a : b, hi = a < b ? b : a;
    int j = a < b ? i : k - i;
    if (j == 0) return corner[lo];
    if (j == k) return corner[hi];
    std::vector<int32_t>& e = edgePoints[lo * 12 + hi];
    if (e.empty()) {
      e.resize(k + 1);
      for (int s = 1; s < k; ++s) {
        double p[3];
        for (int c = 0; c < 3; ++c) p[c] = v[lo][c] + (v[hi][c] - v[lo][c]) * s / k;
        e[s] = point(p);
      }
    }
    return e[j];
  };
  for (auto& face : f) {
    int a = face[0], b = face[1], c = face[2];
    // Row r holds r + 1 points, from point r of edge a->b to point r of a->c.
    std::vector<std::vector<int32_t>> rows(k + 1);
    for (int r = 0; r <= k; ++r) {
      rows[r].resize(r + 1);
      for (int s = 0; s <= r; ++s) {
        if (s == 0) rows[r][s] = edgePoint(a, b, r);
        else if (s == r) rows[r][s] = edgePoint(a, c, r);
        else if (r == k) rows[r][s] = edgePoint(b, c, s);
        else {
          double p[3];
          for (int q = 0; q < 3; ++q)
            p[q] = v[a][q] + (v[b][q] - v[a][q]) * (r - s) / k + (v[c][q] - v[a][q]) * s / k;
          rows[r][s] = point(p);
        }
      }
    }
    for (int r = 0; r < k; ++r)
      for (int s = 0; s <= r; ++s) {
        m.triangles.insert(m.triangles.end(), {rows[r][s], rows[r + 1][s], rows[r + 1][s + 1]});
        if (s < r) m.triangles.insert(m.triangles.end(), {rows[r][s], rows[r + 1][s + 1], rows[r][s + 1]});
      }
  }
  return m;
}

// The faceted sphere with every point moved by up to 0.3 of a triangle side
// in each direction, the same way in every run: a scanned surface on which
// almost no two neighbours lie within a degree of each other.
Mesh Rough(int k) {
  Mesh m = Icosphere(k, false);
  double amplitude = 0.3 * 105.15 / k;  // the icosahedron's side is 105.15 here
  uint64_t state = 12345;
  for (double& c : m.points) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    c += amplitude * (static_cast<double>(state >> 11) / 9007199254740992.0 * 2 - 1);
  }
  return m;
}

// A closed fan of `degree` triangles around one node, zigzagging in height so
// that no two neighbours merge: the centre lies on the boundary of every face.
Mesh Fan(int degree) {
  Mesh m;
  m.points.assign(3, 0.0);  // the centre
  for (int i = 0; i < degree; ++i) {
    double a = 2 * M_PI * i / degree;
    m.points.insert(m.points.end(), {100 * std::cos(a), 100 * std::sin(a), i % 2 ? 1.0 : -1.0});
  }
  for (int i = 0; i < degree; ++i) m.triangles.insert(m.triangles.end(), {0, 1 + i, 1 + (i + 1) % degree});
  return m;
}

// A flat strip two nodes wide: one face whose boundary passes every node.
Mesh Strip(int length) {
  Mesh m;
  for (int i = 0; i < length; ++i) {
    m.points.insert(m.points.end(), {static_cast<double>(i), 0, 0});
    m.points.insert(m.points.end(), {static_cast<double>(i), 1, 0});
  }
  for (int32_t i = 0; i + 1 < length; ++i)
    m.triangles.insert(m.triangles.end(), {2 * i, 2 * i + 2, 2 * i + 3, 2 * i, 2 * i + 3, 2 * i + 1});
  return m;
}

// The floor: every number of the file parsed with std::from_chars.
double PlainParse(const char* path) {
  FILE* f = fopen(path, "rb");
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  std::vector<char> text(static_cast<size_t>(size));
  auto start = Clock::now();
  if (fread(text.data(), 1, text.size(), f) != text.size()) size = 0;
  fclose(f);
  double sum = 0;
  const char* p = text.data();
  const char* end = p + size;
  while (p < end) {
    if ((*p >= '0' && *p <= '9') || *p == '-') {
      double value;
      auto r = std::from_chars(p, end, value);
      if (r.ec == std::errc()) {
        sum += value;
        p = r.ptr;
        continue;
      }
    }
    ++p;
  }
  double seconds = Seconds(start, Clock::now());
  if (sum == 1e300) puts("");  // keeps the loop from being optimised away
  return seconds;
}

// The other half of the floor: writing `bytes` bytes into a new file in
// `dir`, in 1 MiB writes, as the outputs are written.
double PlainWrite(const std::string& dir, long long bytes) {
  std::string path = dir + "/floor.out";
  std::vector<char> block(size_t{1} << 20, 'x');
  auto start = Clock::now();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (long long left = bytes; left > 0 && fd >= 0;) {
    size_t piece = left < static_cast<long long>(block.size()) ? static_cast<size_t>(left) : block.size();
    ssize_t written = write(fd, block.data(), piece);
    if (written <= 0) break;
    left -= written;
  }
  if (fd >= 0) close(fd);
  double seconds = Seconds(start, Clock::now());
  unlink(path.c_str());
  return seconds;
}

long long FileBytes(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

// True when two output files are the same but for their time stamps: each
// file has one, of fixed width, after the first "built: ".
bool SameOutput(const std::string& a, const std::string& b) {
  FILE* fa = fopen(a.c_str(), "rb");
  FILE* fb = fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::vector<char> ba(size_t{1} << 20), bb(ba.size());
  for (bool first = true; same; first = false) {
    size_t na = fread(ba.data(), 1, ba.size(), fa), nb = fread(bb.data(), 1, bb.size(), fb);
    if (na != nb) same = false;
    if (!same || na == 0) break;
    if (first)
      for (std::vector<char>* buffer : {&ba, &bb}) {
        char* stamp = static_cast<char*>(memmem(buffer->data(), na, "built: ", 7));
        if (stamp && stamp + 7 + 24 <= buffer->data() + na) memset(stamp + 7, '*', 24);
      }
    same = memcmp(ba.data(), bb.data(), na) == 0;
  }
  if (fa) fclose(fa);
  if (fb) fclose(fb);
  return same;
}

// The cores this program was given, and pinning the calling process to the
// first `cores` of them.
cpu_set_t given;

void PinTo(int cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < cores; ++c)
    if (CPU_ISSET(c, &given)) {
      CPU_SET(c, &set);
      ++taken;
    }
  sched_setaffinity(0, sizeof set, &set);
}

struct Step {
  char name[16];
  double seconds;
  long peakKb;  // the process's peak memory when the step ended
};

Step steps[16];
int stepCount = 0;
Clock::time_point lastStep;

void RecordStep(const char* name) {
  auto now = Clock::now();
  snprintf(steps[stepCount].name, sizeof steps[stepCount].name, "%s", name);
  steps[stepCount].seconds = Seconds(lastStep, now);
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  steps[stepCount++].peakKb = usage.ru_maxrss;
  lastStep = now;
}

struct Run {
  double wall;
  long peakKb;
  int32_t faces = 0;
  std::vector<Step> steps;
};

// The child's side: the whole pipeline in `dir` (on `input` instead of
// a.wrl, where given), its steps written to fd 3.
int ConvertHere(const char* dir, const char* input) {
  if (chdir(dir) != 0 || !freopen("/dev/null", "w", stdout)) return 1;
  if (input) inputPath = input;
  KeepFreedMemory();
  StepListener = RecordStep;
  lastStep = Clock::now();
  ReadVrml();
  GetEdges();
  AssemblePiecewiseLinearComplexes(1.0);
  WritePolyDeck(1.0);
  if (write(3, &stepCount, sizeof stepCount) < 0 ||
      write(3, steps, sizeof(Step) * static_cast<size_t>(stepCount)) < 0 || write(3, &nhyt, sizeof nhyt) < 0)
    return 1;
  return RunStatus;
}

// Runs the pipeline in a fresh process of this program (so that its peak
// memory is the conversion's own) pinned to `cores` cores, once what earlier
// runs wrote is on the disk. The outputs of an earlier run are removed first:
// like the floor, every run writes new files (ext4 starts writing a file back
// at once when it is renamed over another, which costs a 10M model's run
// more than a second on this disk).
Run Convert(const char* self, const char* dir, int cores, const char* input = nullptr) {
  unlink((std::string(dir) + "/a.dovrek").c_str());
  unlink((std::string(dir) + "/a.nas").c_str());
  sync();  // every run starts with nothing waiting to be written back
  int pipeFds[2];
  if (pipe(pipeFds) != 0) exit(1);
  auto start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    PinTo(cores);
    dup2(pipeFds[1], 3);
    execl(self, self, "--convert", dir, input, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  Run run;
  int count = 0;
  if (read(pipeFds[0], &count, sizeof count) == sizeof count) {
    run.steps.resize(static_cast<size_t>(count));
    if (read(pipeFds[0], run.steps.data(), sizeof(Step) * static_cast<size_t>(count)) < 0 ||
        read(pipeFds[0], &run.faces, sizeof run.faces) < 0)
      run.steps.clear();
  }
  close(pipeFds[0]);
  int status;
  struct rusage usage;
  wait4(child, &status, 0, &usage);
  run.wall = Seconds(start, Clock::now());
  run.peakKb = usage.ru_maxrss;
  return run;
}

void PrintRun(int cores, const Run& run, double floor, int64_t triangles) {
  printf("  %d core%s: %.3f s wall, %.2f x the floor, peak %.1f bytes/triangle, %d faces; steps:", cores,
         cores > 1 ? "s" : " ", run.wall, run.wall / floor, run.peakKb * 1024.0 / static_cast<double>(triangles),
         run.faces);
  for (const Step& s : run.steps) printf(" %s %.3f", s.name, s.seconds);
  printf("\n    peak bytes/triangle after each step:");
  for (const Step& s : run.steps) printf(" %s %.0f", s.name, s.peakKb * 1024.0 / static_cast<double>(triangles));
  printf("\n");
}

// Every figure of a model is the best of this many runs: the machine may be
// shared, and other work only ever makes a run slower.
const int kRuns = 3;

// The floor of a model in `dir` whose outputs are there: parse and write, on one core.
double Floor(const std::string& dir, double* parse, double* write) {
  PinTo(1);
  *parse = *write = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    sync();
    *parse = std::min(*parse, PlainParse((dir + "/a.wrl").c_str()));
    *write = std::min(*write, PlainWrite(dir, FileBytes(dir + "/a.dovrek") + FileBytes(dir + "/a.nas")));
  }
  sched_setaffinity(0, sizeof given, &given);
  return *parse + *write;
}

// Converts the model on 1 core, then on 2 where there are; `checkOutputs`
// compares the outputs of every run with those of the 1-core run.
const char* wanted = "";  // only the models whose name holds this

void Measure(const char* self, const char* label, const std::function<Mesh()>& make, int maxCores,
             bool checkOutputs = false) {
  if (!strstr(label, wanted)) return;
  Mesh mesh = make();
  char dir[] = "/tmp/ostrel-bench-XXXXXX";
  if (!mkdtemp(dir)) return;
  std::string d = dir;
  WriteWrl(mesh, (d + "/a.wrl").c_str());
  int64_t triangles = mesh.Triangles();
  Convert(self, dir, 1);  // warms the page cache, and leaves the outputs for the floor
  double parse, write;
  double floor = Floor(d, &parse, &write);
  printf("\n%s: %lld triangles, %lld nodes, %.1f MB of VRML, %.1f MB out; floor %.3f s (parse %.3f, write %.3f)\n",
         label, static_cast<long long>(triangles), static_cast<long long>(mesh.points.size() / 3),
         FileBytes(d + "/a.wrl") / 1e6, (FileBytes(d + "/a.dovrek") + FileBytes(d + "/a.nas")) / 1e6, floor, parse,
         write);
  for (int cores = 1; cores <= maxCores; ++cores) {
    Run run = Convert(self, dir, cores);
    for (int again = 1; again < kRuns; ++again) {
      Run next = Convert(self, dir, cores);
      if (next.wall < run.wall) run = next;
    }
    PrintRun(cores, run, floor, triangles);
    if (checkOutputs && cores == 1) {
      rename((d + "/a.dovrek").c_str(), (d + "/one.dovrek").c_str());
      rename((d + "/a.nas").c_str(), (d + "/one.nas").c_str());
    } else if (checkOutputs) {
      bool same = SameOutput(d + "/a.dovrek", d + "/one.dovrek") && SameOutput(d + "/a.nas", d + "/one.nas");
      printf("    outputs %s those of the 1-core run\n", same ? "equal" : "DIFFER FROM");
    }
  }
  std::system(("rm -rf " + d).c_str());
}

// The faceted sphere of about `about` triangles (20 k^2 of them, 10 k^2 + 2
// nodes), generated into `dir` once (the model is renamed into place when
// complete) and converted there on 2 cores. A model of more than 99999999
// triangles gets no FS file: its element numbers do not fit the fields.
int MeasureHuge(const char* self, const char* dir, int64_t about) {
  std::string d = dir;
  std::string wrl = d + "/a.wrl";
  const int k = static_cast<int>(std::lround(std::sqrt(static_cast<double>(about) / 20)));
  const int64_t triangles = 20LL * k * k;
  mkdir(dir, 0755);
  // The model of another size is made anew.
  std::string sizeFile = d + "/triangles";
  FILE* size = fopen(sizeFile.c_str(), "r");
  long long made = 0;
  if (size) {
    if (fscanf(size, "%lld", &made) != 1) made = 0;
    fclose(size);
  }
  if (FileBytes(wrl) == 0 || made != triangles) {
    printf("generating %s ...\n", wrl.c_str());
    WriteWrl(Icosphere(k, false), (wrl + ".part").c_str());
    if (rename((wrl + ".part").c_str(), wrl.c_str()) != 0) return 1;
    size = fopen(sizeFile.c_str(), "w");
    if (!size) return 1;
    fprintf(size, "%lld\n", static_cast<long long>(triangles));
    fclose(size);
  }
  Run run = Convert(self, dir, 2);
  double parse, write;
  double floor = Floor(d, &parse, &write);
  printf("\nfaceted sphere %lldM: %lld triangles, %.1f GB of VRML, %.1f GB out; floor %.1f s (parse %.1f, write %.1f)\n",
         static_cast<long long>((triangles + 500000) / 1000000), static_cast<long long>(triangles), FileBytes(wrl) / 1e9,
         (FileBytes(d + "/a.dovrek") + FileBytes(d + "/a.nas")) / 1e9, floor, parse, write);
  PrintRun(2, run, floor, triangles);
  unlink((d + "/a.dovrek").c_str());
  unlink((d + "/a.nas").c_str());
  return 0;
}

// The same model in the layouts other exporters write: `pointsPerLine`
// points and `facesPerLine` faces a line (0: the whole array on the line of
// its glued brackets, as KiCad writes it).
void WriteLayout(const Mesh& mesh, const char* path, size_t pointsPerLine, size_t facesPerLine) {
  FILE* f = fopen(path, "w");
  std::vector<char> buffer(1 << 22);
  setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  fputs("#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate { point [", f);
  char text[64];
  auto put = [&](const char* p, size_t n, size_t item, size_t perLine) {
    fwrite(p, 1, n, f);
    fputc(perLine && (item + 1) % perLine == 0 ? '\n' : ' ', f);
  };
  for (size_t i = 0; i < mesh.points.size(); ++i) {
    char* p = std::to_chars(text, text + sizeof text, mesh.points[i], std::chars_format::general, 9).ptr;
    if (i % 3 == 2) *p++ = ',';
    put(text, static_cast<size_t>(p - text), i / 3, i % 3 == 2 ? pointsPerLine : 0);
  }
  fputs("] }\ncoordIndex [", f);
  for (size_t i = 0; i < mesh.triangles.size(); ++i) {
    char* p = std::to_chars(text, text + sizeof text, mesh.triangles[i]).ptr;
    if (i % 3 == 2) p = static_cast<char*>(memcpy(p, ",-1,", 4)) + 4;
    put(text, static_cast<size_t>(p - text), i / 3, i % 3 == 2 ? facesPerLine : 0);
  }
  fputs("] } }\n", f);
  fclose(f);
}

// The model in the other formats read: OBJ, PLY (ASCII and both binary byte
// orders), OFF, and STL (ASCII and binary, every facet's corners written
// out), the numbers as the VRML file has them (binary: as floats).
void WriteFormat(const Mesh& mesh, const char* path, const std::string& format) {
  FILE* f = fopen(path, "wb");
  std::vector<char> buffer(1 << 22);
  setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  const size_t points = mesh.points.size() / 3, triangles = mesh.triangles.size() / 3;
  auto point = [&](const char* before, size_t i, const char* after) {
    char text[160];
    char* p = text;
    for (int k = 0; k < 3; ++k) {
      p = std::to_chars(p, text + sizeof text, mesh.points[3 * i + k], std::chars_format::general, 9).ptr;
      *p++ = k < 2 ? ' ' : '\0';
    }
    fprintf(f, "%s%s%s", before, text, after);
  };
  auto put = [&](const void* data, size_t bytes, bool big) {
    unsigned char b[8];
    memcpy(b, data, bytes);
    if (big) std::reverse(b, b + bytes);
    fwrite(b, 1, bytes, f);
  };
  const int32_t* t = mesh.triangles.data();
  if (format == "obj") {
    fputs("# the bench model\n", f);
    for (size_t i = 0; i < points; ++i) point("v ", i, "\n");
    for (size_t k = 0; k < triangles; ++k) fprintf(f, "f %d %d %d\n", t[3 * k] + 1, t[3 * k + 1] + 1, t[3 * k + 2] + 1);
  } else if (format == "off") {
    fprintf(f, "OFF\n%zu %zu 0\n", points, triangles);
    for (size_t i = 0; i < points; ++i) point("", i, "\n");
    for (size_t k = 0; k < triangles; ++k) fprintf(f, "3 %d %d %d\n", t[3 * k], t[3 * k + 1], t[3 * k + 2]);
  } else if (format.compare(0, 3, "ply") == 0) {
    const bool binary = format != "ply", big = format == "ply-be";
    const char* type = binary ? "float" : "double";
    fprintf(f, "ply\nformat %s 1.0\nelement vertex %zu\nproperty %s x\nproperty %s y\nproperty %s z\n"
               "element face %zu\nproperty list uchar int vertex_indices\nend_header\n",
            !binary ? "ascii" : big ? "binary_big_endian" : "binary_little_endian", points, type, type, type, triangles);
    for (size_t i = 0; i < points; ++i) {
      if (!binary) point("", i, "\n");
      for (int k = 0; k < 3 && binary; ++k) {
        const float v = static_cast<float>(mesh.points[3 * i + k]);
        put(&v, 4, big);
      }
    }
    for (size_t k = 0; k < triangles; ++k) {
      if (!binary) fprintf(f, "3 %d %d %d\n", t[3 * k], t[3 * k + 1], t[3 * k + 2]);
      if (binary) fputc(3, f);
      for (int c = 0; c < 3 && binary; ++c) put(&t[3 * k + c], 4, big);
    }
  } else if (format == "stl") {
    fputs("solid bench\n", f);
    for (size_t k = 0; k < triangles; ++k) {
      fputs("facet normal 0 0 0\n outer loop\n", f);
      for (int c = 0; c < 3; ++c) point("  vertex ", static_cast<size_t>(t[3 * k + c]), "\n");
      fputs(" endloop\nendfacet\n", f);
    }
    fputs("endsolid bench\n", f);
  } else {  // binary STL, whose header begins with "solid" as many exporters write it
    char header[80] = "solid bench, binary";
    fwrite(header, 1, 80, f);
    const uint32_t count = static_cast<uint32_t>(triangles);
    fwrite(&count, 4, 1, f);
    for (size_t k = 0; k < triangles; ++k) {
      float record[12] = {0, 0, 0};
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i) record[3 + 3 * c + i] = static_cast<float>(mesh.points[3 * t[3 * k + c] + i]);
      fwrite(record, 4, 12, f);
      fwrite("\0", 1, 2, f);
    }
  }
  fclose(f);
}

// The read step of a conversion of `input` in `dir` on `cores` cores, the
// best of five runs; 0 when the input is refused.
double BestRead(const char* self, const char* dir, int cores, const char* input) {
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    Run r = Convert(self, dir, cores, input);
    if (!r.steps.empty() && strcmp(r.steps[0].name, "read") == 0 && r.steps[0].seconds < best) best = r.steps[0].seconds;
  }
  return best == 1e9 ? 0 : best;
}

// The read step alone, one core, best of five runs, for the model in every
// layout, against the line layout and the plain from_chars parse; then in
// every other format read, against the line layout (its limit 1.5 times;
// a binary STL's read and welding 0.150 s), a binary STL on 2 cores too.
void MeasureReader(const char* self, const Mesh& mesh) {
  char dir[] = "/tmp/ostrel-bench-XXXXXX";
  if (!mkdtemp(dir)) return;
  const std::string wrl = std::string(dir) + "/a.wrl";
  struct Layout {
    const char* name;
    size_t pointsPerLine, facesPerLine;
    bool gzip;
  } layouts[] = {{"one point or face a line", 1, 1, false}, {"all on one line", 0, 0, false},
                 {"4 points and 6 faces a line", 4, 6, false}, {"gzip, one a line", 1, 1, true}};
  printf("\nreader, rough sphere 1M (%lld triangles), 1 core, best of 5:\n", static_cast<long long>(mesh.Triangles()));
  double lines = 0;
  for (const Layout& layout : layouts) {
    if (layout.pointsPerLine == 1 && !layout.gzip) WriteWrl(mesh, wrl.c_str());
    else WriteLayout(mesh, wrl.c_str(), layout.pointsPerLine, layout.facesPerLine);
    if (layout.gzip) std::system(("gzip -c " + wrl + " > " + wrl + ".gz && mv " + wrl + ".gz " + wrl).c_str());
    struct stat info;
    stat(wrl.c_str(), &info);
    double floor = layout.gzip ? 0 : PlainParse(wrl.c_str());
    const double best = BestRead(self, dir, 1, nullptr);
    if (best == 0) {
      printf("  %-28s %6.1f MB  refused\n", layout.name, info.st_size / 1e6);
      continue;
    }
    if (lines == 0) lines = best;
    printf("  %-28s %6.1f MB  read %.3f s  (%.2f x the line layout", layout.name, info.st_size / 1e6, best, best / lines);
    if (floor > 0) printf(", %.2f x the from_chars parse", best / floor);
    printf(")\n");
  }
  printf("the same model in the other formats, 1 core (limit: 1.5 x the line layout; binary STL 0.150 s):\n");
  const char* formats[][2] = {{"OBJ", "obj"},   {"PLY ASCII", "ply"},     {"PLY binary little-endian", "ply-le"},
                              {"PLY binary big-endian", "ply-be"}, {"OFF", "off"}, {"STL ASCII", "stl"},
                              {"STL binary", "stl-binary"}};
  for (const auto& format : formats) {
    const std::string input = std::string(dir) + "/model." + format[1];
    WriteFormat(mesh, input.c_str(), format[1]);
    const double best = BestRead(self, dir, 1, input.c_str());
    if (best == 0) printf("  %-28s %6.1f MB  refused\n", format[0], FileBytes(input) / 1e6);
    else printf("  %-28s %6.1f MB  read %.3f s  (%.2f x the line layout)\n", format[0], FileBytes(input) / 1e6, best, best / lines);
    if (strcmp(format[1], "stl-binary") == 0 && CPU_COUNT(&given) >= 2)
      printf("  %-28s %6.1f MB  read %.3f s on 2 cores\n", format[0], FileBytes(input) / 1e6,
             BestRead(self, dir, 2, input.c_str()));
    unlink(input.c_str());
  }
  std::system(("rm -rf " + std::string(dir)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && strcmp(argv[1], "--convert") == 0)
    return ConvertHere(argv[2], argc == 4 ? argv[3] : nullptr);
  bool huge = argc >= 3 && strcmp(argv[1], "--huge") == 0;
  bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
  if (argc > 1 + quick) wanted = argv[1 + quick];
  sched_getaffinity(0, sizeof given, &given);
  int cores = CPU_COUNT(&given) >= 2 ? 2 : 1;
  setvbuf(stdout, nullptr, _IONBF, 0);
  const char* self = "/proc/self/exe";
  char path[4096];
  ssize_t n = readlink(self, path, sizeof path - 1);
  if (n > 0) {
    path[n] = '\0';
    self = path;
  }
  if (huge) {
    // N, or N followed by M for millions.
    int64_t triangles = 100000000;
    if (argc == 5 && strcmp(argv[3], "--triangles") == 0) {
      char* end = nullptr;
      triangles = strtoll(argv[4], &end, 10);
      if (*end == 'M') triangles *= 1000000;
    }
    return MeasureHuge(self, argv[2], triangles);
  }
  if (argc == 2 && strcmp(argv[1], "--reader") == 0) {
    MeasureReader(self, Rough(224));
    return 0;
  }
  Measure(self, "terraced terrain 1M", [] { return TerracedTerrain(707); }, cores);
  Measure(self, "faceted sphere 1M", [] { return Icosphere(224, false); }, cores);
  Measure(self, "rough sphere 1M", [] { return Rough(224); }, cores, true);
  Measure(self, "smooth sphere 1M", [] { return Icosphere(224, true); }, cores);
  Measure(self, "fan of degree 100000", [] { return Fan(100000); }, 1);
  Measure(self, "strip face of 1000000 boundary nodes", [] { return Strip(500000); }, 1);
  if (!quick) Measure(self, "faceted sphere 10M", [] { return Icosphere(707, false); }, cores);
  if (!quick) Measure(self, "rough sphere 10M", [] { return Rough(707); }, cores, true);
  return 0;
}
