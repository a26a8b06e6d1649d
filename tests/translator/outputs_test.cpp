// How ostrel's outputs fare beside other processes and users: a console that
// goes away, a second run writing the same outputs, a signal in the middle of
// the run, another user's links in a shared folder, a base name too long for
// the deck's name, and the temporary files of a run that was killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using namespace ostrel_test;
namespace fs = std::filesystem;

// n flat square rings at heights 0 to n - 1, each a face with a hole: a
// "not simply connected" report each, about 60 bytes, after the FS file is
// written and before the deck is.
std::string Rings(int n) {
  std::string points, faces;
  for (int z = 0; z < n; ++z) {
    std::string h(1, ' ');  // (GCC 12 warns wrongly of " " + std::to_string(z))
    h += std::to_string(z) + "\n";
    points += "0 0" + h + "3 0" + h + "3 3" + h + "0 3" + h + "1 1" + h + "2 1" + h + "2 2" + h + "1 2" + h;
    for (int k = 0; k < 4; ++k) {
      int o0 = 8 * z + k, o1 = 8 * z + (k + 1) % 4, i0 = o0 + 4, i1 = o1 + 4;
      faces += std::to_string(o0) + " " + std::to_string(o1) + " " + std::to_string(i1) + " -1\n";
      faces += std::to_string(o0) + " " + std::to_string(i1) + " " + std::to_string(i0) + " -1\n";
    }
  }
  return "#VRML V2.0 utf8\n" + Shape(points, faces);
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A run of `program` in `folder` with standard input at its end. Its standard
// output is a pipe (`out`), or, with `closedConsole`, a pipe nobody reads from.
struct Child {
  pid_t pid;
  int out;
};
Child Start(const char* program, const std::vector<std::string>& arguments, const std::string& folder,
            const char* stopAfter = nullptr, bool closedConsole = false) {
  int ends[2];
  if (pipe(ends) != 0) return {-1, -1};
  if (closedConsole) close(ends[0]);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int none = open("/dev/null", O_RDONLY);
    if (none < 0 || dup2(none, 0) < 0 || dup2(ends[1], 1) < 0 || chdir(folder.c_str()) != 0) _exit(127);
    if (!closedConsole) close(ends[0]);
    signal(SIGPIPE, SIG_DFL);  // as a shell starts a program
    if (stopAfter) setenv("OSTREL_STOP_AFTER", stopAfter, 1);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  close(ends[1]);
  return {pid, closedConsole ? -1 : ends[0]};
}

// Reads the child's standard output up to and with `text`, or to its end.
std::string ReadUntil(const Child& child, const std::string& text = "") {
  std::string out;
  char c;
  while ((text.empty() || out.find(text) == std::string::npos) && read(child.out, &c, 1) == 1) out += c;
  return out;
}

// How it ended: its exit status, or 128 + the signal that ended it.
int Ended(const Child& child) {
  if (child.out >= 0) close(child.out);
  int status = 0;
  waitpid(child.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Stopped at the end of `step` by the hooked ostrel, with standard output at its end.
Child Stopped(const std::vector<std::string>& arguments, const std::string& folder, const char* step) {
  Child child = Start(OSTREL_FAILING_PATH, arguments, folder, step);
  int status = 0;
  EXPECT_EQ(waitpid(child.pid, &status, WUNTRACED), child.pid);
  EXPECT_TRUE(WIFSTOPPED(status));
  return child;
}

struct Outputs {
  std::string deck, nas;
  bool operator==(const Outputs&) const = default;
};
void PrintTo(const Outputs& o, std::ostream* out) { *out << "deck:\n" << o.deck << "\nFS file:\n" << o.nas; }
Outputs Read(const std::string& base) {
  return {MaskStamps(ReadFile(base + ".dovrek").value_or("none")), MaskStamps(ReadFile(base + ".nas").value_or("none"))};
}

// The outputs of a run of ostrel alone on `wrl`.
Outputs Alone(const std::string& wrl) {
  ScratchDir s;
  s.Write("a.wrl", wrl);
  Child run = Start(OSTREL_PATH, {}, s.dir());
  ReadUntil(run);
  EXPECT_EQ(Ended(run), 0);
  return Read(s.Path("a"));
}

// `ostrel | head -1` on a model with many reports died of SIGPIPE after the
// FS file was renamed into place and before the deck was: the console is no
// reason to lose the deck. Printing fails, and the run goes on.
TEST(OstrelOutputs, AClosedConsoleLosesNoOutput) {
  const std::string wrl = Rings(100);
  ScratchDir s;
  s.Write("a.wrl", wrl);
  Child run = Start(OSTREL_PATH, {}, s.dir(), nullptr, true);
  EXPECT_EQ(Ended(run), 0);
  EXPECT_EQ(Read(s.Path("a")), Alone(wrl));
  EXPECT_EQ(Names(s.dir()), (std::set<std::string>{"a.wrl", "a.dovrek", "a.nas"}));
}

// Two runs writing the same outputs at once gave, in 15 of 20 tries, a deck
// of one model and an FS file of the other. The second run now waits for the
// first, which is stopped in the middle of its writing (its FS file written,
// its deck not yet), and then writes both of its own.
TEST(OstrelOutputs, TwoRunsWritingTheSameOutputsTakeTurns) {
  ScratchDir s;
  s.Write("rings.wrl", Rings(3));
  s.Write("cube.wrl", kCube);
  Child first = Stopped({"--no-wait", "-i", "rings.wrl", "-o", "out"}, s.dir(), "fs file");
  EXPECT_EQ(Read(s.Path("out")).deck, "none");
  Child second = Start(OSTREL_PATH, {"--no-wait", "-i", "cube.wrl", "-o", "out"}, s.dir());
  const std::string waiting = "Waiting for another run writing out.nas and out.dovrek ...\n";
  EXPECT_EQ(ReadUntil(second, waiting), kBanner + waiting);
  kill(first.pid, SIGCONT);
  ReadUntil(first);
  EXPECT_EQ(Ended(first), 0);
  ReadUntil(second);
  EXPECT_EQ(Ended(second), 0);
  EXPECT_EQ(Read(s.Path("out")), Alone(kCube));
  EXPECT_EQ(Names(s.dir()), (std::set<std::string>{"rings.wrl", "cube.wrl", "out.dovrek", "out.nas"}));
}

// SIGQUIT, SIGALRM and SIGUSR1 in the middle of the writing end the run as
// SIGINT does: what is written stays, the earlier deck too, and neither a
// temporary file nor the lock file is left. SIGPIPE is ignored: the run goes on.
TEST(OstrelOutputs, SignalsInTheMiddleOfTheWritingLeaveNothingBehind) {
  const Outputs complete = Alone(kCube);
  for (int signal : {SIGQUIT, SIGALRM, SIGUSR1, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchDir s;
    s.Write("a.wrl", kCube);
    s.Write("a.dovrek", "earlier deck");
    Child run = Stopped({}, s.dir(), "fs file");
    EXPECT_EQ(Names(s.dir()), (std::set<std::string>{"a.wrl", "a.dovrek", "a.nas", ".a.dovrek.lock"}));
    kill(run.pid, signal);
    kill(run.pid, SIGCONT);
    ReadUntil(run);
    const bool ignored = signal == SIGPIPE;
    EXPECT_EQ(Ended(run), ignored ? 0 : 128 + signal);
    EXPECT_EQ(Read(s.Path("a")), (Outputs{ignored ? complete.deck : "earlier deck", complete.nas}));
    EXPECT_EQ(Names(s.dir()), (std::set<std::string>{"a.wrl", "a.dovrek", "a.nas"}));
  }
}

// In a sticky folder everyone may write (as /tmp), `ostrel -o SHARED/out`
// replaced the file that another user's links out.nas and out.dovrek pointed
// to, a file of the user's own elsewhere. Such links are not followed: each
// output is reported as one that cannot be opened.
TEST(OstrelOutputs, AnotherUsersLinksInASharedFolderAreNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make links of another user";
  ScratchDir s;
  s.Write("a.wrl", kCube);
  s.Write("mine.nas", "my bulk data");
  s.Write("mine.dovrek", "my deck");
  const std::string shared = s.Path("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  for (const char* extension : {".nas", ".dovrek"}) {
    const std::string link = shared + "/out" + extension;
    ASSERT_EQ(symlink(s.Path(std::string("mine") + extension).c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
  }
  Child run = Start(OSTREL_PATH, {"--no-wait", "-o", "shared/out"}, s.dir());
  const std::string out = ReadUntil(run);
  EXPECT_EQ(Ended(run), 1);
  EXPECT_NE(out.find("error opening FS file for output\n"), std::string::npos) << out;
  EXPECT_NE(out.find("error opening dovrek file for output\n"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(s.Path("mine.nas")), "my bulk data");
  EXPECT_EQ(ReadFile(s.Path("mine.dovrek")), "my deck");
  EXPECT_EQ(Names(shared), (std::set<std::string>{"out.nas", "out.dovrek"}));
}

// A base of 249 bytes gives an FS file name of 253 bytes and a deck name of
// 256, which failed only at the rename, once the whole deck was written. It
// is found first: the deck cannot be opened, the FS file is written.
TEST(OstrelOutputs, ADeckNameTooLongIsFoundBeforeWriting) {
  ScratchDir s;
  s.Write("a.wrl", kCube);
  const std::string base(249, 'b');
  Child run = Start(OSTREL_PATH, {"--no-wait", "-o", base}, s.dir());
  const std::string out = ReadUntil(run);
  EXPECT_EQ(Ended(run), 1);
  EXPECT_NE(out.find("error opening dovrek file for output\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("error writing"), std::string::npos) << out;
  EXPECT_EQ(Read(s.Path(base)).nas, Alone(kCube).nas);
  EXPECT_EQ(Names(s.dir()), (std::set<std::string>{"a.wrl", base + ".nas"}));
}

// A run killed by SIGKILL (or the out-of-memory killer) leaves its temporary
// files, which nothing removed. The next run writing there removes them.
TEST(OstrelOutputs, TheTemporaryFilesOfAKilledRunAreRemovedByTheNext) {
  ScratchDir s;
  s.Write("a.wrl", kCube);
  Child killed = Stopped({}, s.dir(), "fs file");
  kill(killed.pid, SIGKILL);
  EXPECT_EQ(Ended(killed), 128 + SIGKILL);
  // What it would have left had it been killed while it wrote the deck: a
  // private file named as the writer names its temporary files, with the
  // killed run's process id.
  const std::string name = "a.dovrek." + std::to_string(killed.pid).append("-Xy12Zw.tmp"), left = s.Path(name);
  s.Write(name, "half of a deck");
  ASSERT_EQ(chmod(left.c_str(), 0600), 0);
  const struct timespec old[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, left.c_str(), old, 0), 0);  // older than any process its id could have now
  Child next = Start(OSTREL_PATH, {}, s.dir());
  ReadUntil(next);
  EXPECT_EQ(Ended(next), 0);
  EXPECT_EQ(Names(s.dir()), (std::set<std::string>{"a.wrl", "a.dovrek", "a.nas"}));
  EXPECT_EQ(Read(s.Path("a")), Alone(kCube));
}

}  // namespace
