// How a writing process may end: by a signal, by SIGKILL, or beside another
// process writing the same set of outputs, whose lock makes them take turns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <stdlib.h>
#endif

#include "tests/fileio/scratch.h"

namespace {

using namespace fileio_test;
namespace fs = std::filesystem;

#ifndef _WIN32

// Runs `work` in a child process that then stops itself, and `then` once it
// goes on; returns the child, stopped.
pid_t StoppedChild(const std::function<void()>& work, const std::function<void()>& then = [] {}) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    work();
    raise(SIGSTOP);
    then();
    _exit(0);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WUNTRACED), child);
  EXPECT_TRUE(WIFSTOPPED(status));
  return child;
}

// How the child ended: its exit status, or 128 + the signal that ended it.
int Ended(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts the signal child (signal_child.cpp) on two outputs in `folder`;
// returns it stopped halfway through the write, or -1 when it ended at once
// with `*status`.
pid_t WritingChild(const Folder& folder, int signal, bool ignore, int* status) {
  const std::string number = std::to_string(signal), deck = folder / "model.dovrek", bulk = folder / "model.nas";
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    execl(SIGNAL_CHILD, SIGNAL_CHILD, number.c_str(), deck.c_str(), bulk.c_str(), ignore ? "ignore" : nullptr,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  waitpid(child, status, WUNTRACED);
  if (WIFSTOPPED(*status)) return child;
  *status = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  return -1;
}

// SIGINT, SIGTERM and SIGHUP removed the temporary files, but SIGQUIT,
// SIGPIPE, SIGALRM, SIGUSR1 and the other signals whose default action ends
// the process (signal(7): Term and Core) left them, complete files of up to
// a gigabyte that nothing removed. Each now removes the temporary files of
// the open outputs and the lock file, and ends the process as before. A
// signal the program ignores (ostrel ignores SIGPIPE) leaves the write going on.
TEST(OutputSignals, EveryOneThatEndsTheProcessRemovesTheTemporaryFiles) {
  const std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP,  SIGABRT,   SIGBUS,  SIGFPE,
                                    SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM,  SIGTERM,   SIGPROF, SIGSYS,
                                    SIGVTALRM, SIGXCPU, SIGSTKFLT, SIGIO, SIGPWR, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
  Folder folder;
  Put(folder / "model.dovrek", "old deck");
  Put(folder / "model.nas", "old bulk data");
  const std::set<std::string> before = folder.Names();
  for (int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    int status = 0;
    pid_t child = WritingChild(folder, signal, false, &status);
    if (child < 0) {
      EXPECT_EQ(status, 3);  // left to the run-time, which handles it
      continue;
    }
    EXPECT_EQ(folder.Names().size(), before.size() + 3);  // two temporary files and the lock file
    kill(child, signal);
    kill(child, SIGCONT);
    EXPECT_EQ(Ended(child), 128 + signal);
    EXPECT_EQ(folder.Names(), before);
    EXPECT_EQ(Read(folder / "model.dovrek"), "old deck");
    EXPECT_EQ(Read(folder / "model.nas"), "old bulk data");
  }

  int status = 0;
  pid_t child = WritingChild(folder, SIGPIPE, true, &status);
  ASSERT_GT(child, 0);
  kill(child, SIGPIPE);
  kill(child, SIGCONT);
  EXPECT_EQ(Ended(child), 0);
  EXPECT_EQ(folder.Names(), before);
  EXPECT_EQ(Read(folder / "model.dovrek"), "half of a deck, the rest");
  EXPECT_EQ(Read(folder / "model.nas"), "half of the bulk data, the rest");
}

// Whether `waiter` waits for a lock of flock (a "->" line of /proc/locks).
bool WaitsForAFileLock(pid_t waiter) {
  std::ifstream locks("/proc/locks");
  std::string id = " ";  // (GCC 12 warns wrongly of " " + std::string + " ")
  id += std::to_string(waiter) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("-> FLOCK") != std::string::npos && line.find(id) != std::string::npos) return true;
  return false;
}

// Two runs writing the same outputs at once mixed their files. While one
// process holds the lock, another finds it busy or waits; the holder removes
// the lock file when it is done, and the one that waited makes its own.
TEST(OutputLock, AnotherProcessWaitsAndTheLockFileGoesWithItsHolder) {
  Folder folder;
  const std::string deck = folder / "model.dovrek";
  const std::string lockFile = folder / ".model.dovrek.lock";
  pid_t holder = StoppedChild([&] {
    if (fileio::LockOutputs(deck.c_str(), false) != fileio::LOCK_TAKEN) _exit(1);
  }, [] { fileio::UnlockOutputs(); });
  EXPECT_EQ(folder.Names(), std::set<std::string>{".model.dovrek.lock"});
  EXPECT_EQ(fileio::LockOutputs(deck.c_str(), false), fileio::LOCK_BUSY);

  std::fflush(nullptr);
  pid_t waiter = fork();
  if (waiter == 0) {
    if (fileio::LockOutputs(deck.c_str(), true) != fileio::LOCK_TAKEN) _exit(1);
    struct stat st;
    bool there = stat(lockFile.c_str(), &st) == 0;  // it holds a lock file that is there
    fileio::UnlockOutputs();
    _exit(there ? 0 : 2);
  }
  // The holder goes on only once the waiter waits for the lock.
  int status = 0;
  pid_t ended = 0;
  while (!WaitsForAFileLock(waiter) && (ended = waitpid(waiter, &status, WNOHANG)) == 0) usleep(1000);
  EXPECT_EQ(ended, 0) << "the waiter did not wait";
  kill(holder, SIGCONT);
  EXPECT_EQ(Ended(holder), 0);
  if (ended == 0) {
    EXPECT_EQ(Ended(waiter), 0);
  }
  EXPECT_TRUE(folder.Names().empty());

  EXPECT_EQ(fileio::LockOutputs(deck.c_str(), false), fileio::LOCK_TAKEN);
  fileio::UnlockOutputs();
  EXPECT_TRUE(folder.Names().empty());
}

// A holder killed by SIGKILL leaves its lock file, which nothing can remove
// then; the lock itself goes with the process, and the next holder removes
// the file when it is done.
TEST(OutputLock, OfAKilledProcessIsTakenAndItsFileRemoved) {
  Folder folder;
  const std::string deck = folder / "model.dovrek";
  pid_t holder = StoppedChild([&] {
    if (fileio::LockOutputs(deck.c_str(), false) != fileio::LOCK_TAKEN) _exit(1);
  });
  kill(holder, SIGKILL);
  EXPECT_EQ(Ended(holder), 128 + SIGKILL);
  EXPECT_EQ(folder.Names(), std::set<std::string>{".model.dovrek.lock"});
  EXPECT_EQ(fileio::LockOutputs(deck.c_str(), false), fileio::LOCK_TAKEN);
  fileio::UnlockOutputs();
  EXPECT_TRUE(folder.Names().empty());
}

// A lock file that is not the user's own file (another user's, a link, a
// folder) is no lock of the user's runs: it is neither waited for nor
// touched, and the outputs are written without a lock. A name of 255 bytes
// gets a lock file cut to the longest name.
TEST(OutputLock, OnlyOfTheUsersOwnFile) {
  Folder folder;
  const std::string deck = folder / "model.dovrek", lockFile = folder / ".model.dovrek.lock";
  Put(folder / "victim", "keep");
  fs::create_symlink("victim", lockFile);
  EXPECT_EQ(fileio::LockOutputs(deck.c_str(), false), fileio::LOCK_UNAVAILABLE);
  EXPECT_TRUE(fs::is_symlink(lockFile));
  fs::remove(lockFile);
  fs::create_directory(lockFile);
  EXPECT_EQ(fileio::LockOutputs(deck.c_str(), false), fileio::LOCK_UNAVAILABLE);
  fs::remove(lockFile);
  if (geteuid() == 0) {
    Put(lockFile, "");
    ASSERT_EQ(chown(lockFile.c_str(), 65534, 65534), 0);
    EXPECT_EQ(fileio::LockOutputs(deck.c_str(), false), fileio::LOCK_UNAVAILABLE);
    EXPECT_TRUE(fs::exists(lockFile));
    fs::remove(lockFile);
  }
  EXPECT_EQ(Read(folder / "victim"), "keep");
  EXPECT_EQ(folder.Names(), std::set<std::string>{"victim"});

  const std::string longest = std::string(255, 'n');
  pid_t holder = StoppedChild([&] {
    if (fileio::LockOutputs((folder / longest).c_str(), false) != fileio::LOCK_TAKEN) _exit(1);
  });
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"victim", "." + std::string(249, 'n') + ".lock"}));
  kill(holder, SIGTERM);
  kill(holder, SIGCONT);
  EXPECT_EQ(Ended(holder), 128 + SIGTERM);
  EXPECT_EQ(folder.Names(), std::set<std::string>{"victim"});
}

#endif  // !_WIN32

// The test program run again with FILEIO_TEST_LOCK set tries the lock of that
// path once and ends with status 10 + the result.
std::string ThisProgram() {
#ifdef _WIN32
  return _pgmptr;
#else
  return fs::read_symlink("/proc/self/exe").string();
#endif
}

void SetProbe(const char* path) {
#ifdef _WIN32
  _putenv_s("FILEIO_TEST_LOCK", path);
#else
  setenv("FILEIO_TEST_LOCK", path, 1);
#endif
}

// Another process finds the lock busy while this one holds it, and takes it
// once this one has given it up (on Windows too, where the lock is a mutex).
TEST(OutputLock, IsBusyForAnotherProcessUntilGivenUp) {
  if (const char* probe = std::getenv("FILEIO_TEST_LOCK"); probe && *probe)
    std::_Exit(10 + fileio::LockOutputs(probe, false));
  Folder folder;
  const std::string deck = folder / "model.dovrek";
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::vector<std::string> alone = {std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
  ASSERT_EQ(fileio::LockOutputs(deck.c_str(), false), fileio::LOCK_TAKEN);
  SetProbe(deck.c_str());
  EXPECT_EQ(RunProgram(ThisProgram(), alone).status, 10 + fileio::LOCK_BUSY);
  fileio::UnlockOutputs();
  EXPECT_EQ(RunProgram(ThisProgram(), alone).status, 10 + fileio::LOCK_TAKEN);
  SetProbe("");
}

}  // namespace
