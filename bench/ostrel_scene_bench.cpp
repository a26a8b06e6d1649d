// ostrel on small scenes whose cost could run out of proportion to their
// size, each beside a floor of the same size that costs what such a file
// should: time and peak memory of the whole run, best of three, and the
// ratio to the floor measured in the same run.
//   - 2^17 DEF names that collide in std::hash<std::string_view> (every name
//     two of 17 pairs of 16-byte blocks that leave the hash's state alike),
//     against as many random names of the same length;
//   - a list of 10 MB of numbers nested 450 deep in lists of nodes that begin
//     with a number, against the same numbers one deep;
//   - Shapes that USE one face set of 83 triangles 120000 times, and face
//     sets that USE one Coordinate of 10000 points 8000 times (both refused
//     now), against a file of the same size with a face set of its own in
//     every Shape;
//   - 80000 Inlines of a remote url, each a warning that names its line,
//     against as many Anchors of the same url, which say nothing;
//   - 100000 Shapes of geometry of as many node types, each counted for
//     the line that says the file holds no mesh, against Shapes of one type.
// Usage: ostrel_scene_bench [OSTREL] (default: the ostrel built beside it).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// libstdc++'s hash of a string of 8-byte blocks (Murmur's 64-bit mix):
// h = (h ^ Mix(block)) * kMul, block after block.
const uint64_t kMul = (uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
uint64_t ShiftMix(uint64_t v) { return v ^ (v >> 47); }
uint64_t Mix(uint64_t block) { return ShiftMix(block * kMul) * kMul; }
uint64_t Inverse(uint64_t a) {  // of an odd number, modulo 2^64
  uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}
uint64_t Unmix(uint64_t mixed) { return ShiftMix(mixed * Inverse(kMul)) * Inverse(kMul); }

bool NameBytes(uint64_t block) {
  for (int i = 0; i < 8; ++i) {
    const char c = static_cast<char>(block >> (8 * i));
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

uint64_t RandomBlock(std::mt19937_64& rng) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
  uint64_t block = 0;
  for (int i = 0; i < 8; ++i) block |= uint64_t(uint8_t(kChars[rng() % (sizeof kChars - 1)])) << (8 * i);
  return block;
}

// 2^stages names of 16 * stages letters whose hashes are all the same: at
// every stage two pairs of blocks that take the state to the same value.
std::vector<std::string> CollidingNames(int stages, std::mt19937_64& rng) {
  const size_t length = 16 * static_cast<size_t>(stages);
  uint64_t state = 0xc70f6907 ^ (length * kMul);  // the seed libstdc++ uses
  std::vector<std::array<uint64_t, 4>> pairs;
  for (int s = 0; s < stages; ++s) {
    for (;;) {
      uint64_t a1 = RandomBlock(rng), a2 = RandomBlock(rng), b1 = RandomBlock(rng);
      if (s == 0) {  // a name begins with a letter
        a1 = (a1 & ~uint64_t{0xff}) | 'N';
        b1 = (b1 & ~uint64_t{0xff}) | 'M';
      }
      const uint64_t ha = (state ^ Mix(a1)) * kMul, hb = (state ^ Mix(b1)) * kMul;
      const uint64_t b2 = Unmix(Mix(a2) ^ ha ^ hb);
      if (a1 == b1 || !NameBytes(b2)) continue;
      pairs.push_back({a1, a2, b1, b2});
      state = (ha ^ Mix(a2)) * kMul;
      break;
    }
  }
  std::vector<std::string> names;
  for (uint64_t choice = 0; choice < (uint64_t{1} << stages); ++choice) {
    std::string name;
    for (int s = 0; s < stages; ++s) {
      const auto& p = pairs[static_cast<size_t>(s)];
      const uint64_t blocks[2] = {choice >> s & 1 ? p[2] : p[0], choice >> s & 1 ? p[3] : p[1]};
      name.append(reinterpret_cast<const char*>(blocks), 16);
    }
    names.push_back(name);
  }
  return names;
}

std::string DefFile(const std::vector<std::string>& names) {
  std::string text = "#VRML V2.0 utf8\n";
  for (const std::string& n : names) text += "DEF " + n + " WorldInfo { }\n";
  return text;
}

std::string Numbers(size_t bytes) {
  std::string text;
  for (uint32_t i = 0; text.size() < bytes; ++i) text += std::to_string(i % 1000) + " ";
  return text;
}

std::string NestedFile(int depth, const std::string& numbers) {
  std::string text = "#VRML V2.0 utf8\n";
  for (int i = 0; i < depth; ++i) text += "Group { children [ 1 ";
  text += numbers;
  for (int i = 0; i < depth; ++i) text += " ] }";
  return text + "\n";
}

// A strip of n points and n - 2 triangles, its Coordinate named C.
std::string Strip(int n) {
  std::string text = "IndexedFaceSet { coord DEF C Coordinate { point [";
  for (int i = 0; i < n; ++i) text += std::to_string(i) + " " + std::to_string(i % 2) + " 0,";
  text += "] } coordIndex [";
  for (int i = 0; i + 2 < n; ++i) text += std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + " -1,";
  return text + "] }";
}

std::string UsesFile(int points, const std::string& use, int times) {
  std::string text = "#VRML V2.0 utf8\nShape { geometry DEF F " + Strip(points) + " }\n";
  for (int i = 0; i < times; ++i) text += use;
  return text;
}

struct Figures {
  double seconds;
  double megabytes;
  int status;
};

// The runs are started by a launcher forked before any model is made: a
// child's peak memory counts the pages of the process it was forked from.
struct Launcher {
  int request, reply;
};

// Runs ostrel in `dir` (the launcher's side): the time and peak memory of one run.
[[noreturn]] void ServeRuns(const std::string& ostrel, int requests, int replies) {
  char dir[4096];
  for (;;) {
    size_t length;
    if (read(requests, &length, sizeof length) != sizeof length || length >= sizeof dir ||
        read(requests, dir, length) != static_cast<ssize_t>(length))
      _exit(0);
    dir[length] = '\0';
    const auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
      if (chdir(dir) != 0 || !freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "r", stdin)) _exit(127);
      execl(ostrel.c_str(), ostrel.c_str(), "--no-wait", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    struct rusage usage;
    wait4(child, &status, 0, &usage);
    Figures f{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), usage.ru_maxrss / 1024.0,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    if (write(replies, &f, sizeof f) != sizeof f) _exit(1);
  }
}

Launcher StartLauncher(const std::string& ostrel) {
  int requests[2], replies[2];
  if (pipe(requests) != 0 || pipe(replies) != 0) exit(1);
  if (fork() == 0) {
    close(requests[1]);
    close(replies[0]);
    ServeRuns(ostrel, requests[0], replies[1]);  // until the bench ends and closes its side
  }
  close(requests[0]);
  close(replies[1]);
  return {requests[1], replies[0]};
}

// ostrel on `text` in a scratch folder: best time of three, peak memory.
Figures Measure(const Launcher& launcher, const std::string& text) {
  char dir[] = "/tmp/ostrel-scene-bench-XXXXXX";
  if (!mkdtemp(dir)) return {0, 0, -1};
  FILE* f = fopen((std::string(dir) + "/a.wrl").c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  Figures best{1e9, 0, 0};
  for (int run = 0; run < 3; ++run) {
    const size_t length = strlen(dir);
    Figures got;
    if (write(launcher.request, &length, sizeof length) != sizeof length ||
        write(launcher.request, dir, length) != static_cast<ssize_t>(length) ||
        read(launcher.reply, &got, sizeof got) != sizeof got)
      exit(1);
    if (got.seconds < best.seconds) best.seconds = got.seconds;
    best.megabytes = got.megabytes;
    best.status = got.status;
  }
  (void)!system(("rm -rf " + std::string(dir)).c_str());
  return best;
}

void Compare(const Launcher& ostrel, const char* name, const std::string& attack, const std::string& floor) {
  const Figures a = Measure(ostrel, attack), f = Measure(ostrel, floor);
  printf("%-44s %7.2f MB  %7.3f s %8.1f MB peak, exit %d | floor %7.3f s %8.1f MB | %6.1f x the time, %5.1f x the memory\n",
         name, attack.size() / 1e6, a.seconds, a.megabytes, a.status, f.seconds, f.megabytes, a.seconds / f.seconds,
         a.megabytes / f.megabytes);
}

}  // namespace

int main(int argc, char** argv) {
  std::string ostrel = argc > 1 ? argv[1] : "";
  if (ostrel.empty()) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    ostrel = std::string(self, static_cast<size_t>(strrchr(self, '/') - self)) + "/../translator/ostrel";
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  printf("ostrel: %s\n", ostrel.c_str());
  const Launcher launcher = StartLauncher(ostrel);
  std::mt19937_64 rng(1);
  const std::vector<std::string> colliding = CollidingNames(17, rng);
  const size_t hash = std::hash<std::string_view>()(colliding[0]);
  for (const std::string& n : colliding)
    if (std::hash<std::string_view>()(n) != hash) {
      printf("the names do not collide in this library's std::hash\n");
      return 1;
    }
  std::vector<std::string> random;
  for (const std::string& n : colliding) {
    std::string name = n;
    for (size_t i = 1; i < name.size(); ++i) name[i] = static_cast<char>(RandomBlock(rng) & 0xff);
    random.push_back(name);
  }
  printf("%zu names of %zu letters\n", colliding.size(), colliding[0].size());
  Compare(launcher, "DEF names colliding in std::hash", DefFile(colliding), DefFile(random));
  const std::string numbers = Numbers(10 << 20);
  Compare(launcher, "10 MB of numbers in lists 450 deep", NestedFile(450, numbers), NestedFile(1, numbers));
  const std::string shapes = UsesFile(85, "Shape { geometry USE F }\n", 120000);
  const std::string coords = UsesFile(10000, "Shape { geometry IndexedFaceSet { coord USE C coordIndex [0 1 2 -1] } }\n", 8000);
  auto honest = [](size_t bytes) {
    std::string text = "#VRML V2.0 utf8\n";
    const std::string shape = "Shape { geometry " + Strip(85) + " }\n";
    while (text.size() < bytes) text += shape;
    return text;
  };
  Compare(launcher, "Shape { geometry USE F } 120000 times", shapes, honest(shapes.size()));
  Compare(launcher, "coord USE C 8000 times", coords, honest(coords.size()));
  auto repeated = [](const std::string& node, int times) {
    std::string text = "#VRML V2.0 utf8\n";
    for (int i = 0; i < times; ++i) text += node;
    return text;
  };
  Compare(launcher, "Inline of a remote url 80000 times", repeated("Inline { url \"http://example.com/a.wrl\" }\n", 80000),
          repeated("Anchor { url \"http://example.com/a.wrl\" }\n", 80000));
  std::string types = "#VRML V2.0 utf8\n", oneType = types;
  for (int i = 0; i < 100000; ++i) {
    char type[16];
    snprintf(type, sizeof type, "G%06d", i);
    types += std::string("Shape { geometry ") + type + " { } }\n";
    oneType += "Shape { geometry Sphere { } }\n";
  }
  Compare(launcher, "100000 types of geometry", types, oneType);
  return 0;
}
