// The writer in hostile folders: names up to the longest a file system takes,
// links (also another user's, in a sticky folder everyone may write), a folder
// or a target swapped during the write, and temporary files left behind by
// processes that were killed.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include "tests/fileio/scratch.h"

namespace {

using namespace fileio_test;
namespace fs = std::filesystem;

uint32_t ProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<uint32_t>(getpid());
#endif
}

// While a file is written, its temporary file beside it is named after it: at
// most 32 bytes of its name, never cut inside a UTF-8 character, the process id
// and six random letters or digits. A name of 255 bytes is written; one of 256
// is refused before anything is written (a base of 249 bytes gave a deck of
// 256, which failed only at the rename).
TEST(OutputNames, TheTemporaryNameIsShortAndTheLongestNameIsWritten) {
  Folder folder;
  const std::string e = "\xc3\xa9";  // é, two bytes
  struct Case {
    std::string name;
    std::string kept;  // what the temporary file's name begins with
  };
  const std::vector<Case> cases = {
      {"a", "a"},
      {std::string(32, 'b'), std::string(32, 'b')},
      {std::string(33, 'f'), std::string(32, 'f')},
  // Windows reads the bytes of a name in its ANSI code page, and takes no path
  // of MAX_PATH (260) characters or more: a long name does not fit beside
  // the scratch folder's path there.
#ifndef _WIN32
      {std::string(251, 'f'), std::string(32, 'f')},
      {std::string(255, 'g'), std::string(32, 'g')},
      {std::string(31, 'c') + e + "x", std::string(31, 'c')},  // the 32nd byte is inside é
      {std::string(30, 'd') + e + "x", std::string(30, 'd') + e},
      {std::string(253, 'h') + e, std::string(32, 'h')},  // 255 bytes
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    fileio::OutputFile file;
    ASSERT_TRUE(fileio::OpenOutput(&file, (folder / c.name).c_str()));
    fileio::WriteText(&file, "text");
    std::set<std::string> names = folder.Names();
    ASSERT_EQ(names.size(), 1u);
    const std::string temporary = *names.begin();
    std::string middle = ".";  // (GCC 12 warns wrongly of "." + std::string + "-")
    middle += std::to_string(ProcessId()) + "-";
    ASSERT_EQ(temporary.size(), c.kept.size() + middle.size() + 6 + 4) << temporary;
    EXPECT_EQ(temporary.substr(0, c.kept.size() + middle.size()), c.kept + middle);
    for (char letter : temporary.substr(c.kept.size() + middle.size(), 6)) EXPECT_TRUE(std::isalnum(letter)) << temporary;
    EXPECT_EQ(temporary.substr(temporary.size() - 4), ".tmp");
    ASSERT_TRUE(fileio::CloseOutput(&file));
    EXPECT_EQ(folder.Names(), std::set<std::string>{c.name});
    EXPECT_EQ(Read(folder / c.name), "text");
    fs::remove(folder / c.name);
  }
  fileio::OutputFile file;
  EXPECT_FALSE(fileio::OpenOutput(&file, (folder / std::string(256, 'i')).c_str()));
  EXPECT_TRUE(folder.Names().empty());
}

#ifndef _WIN32

uint32_t Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A link stays a link and the file it leads to is replaced, the links read as
// the kernel reads them: relative to the folder each is in, one after another.
// A link to nothing makes the file it names; a loop, a link to a folder and a
// link into a folder that is not there are refused, leaving everything as it was.
TEST(OutputLinks, TheFileALinkLeadsToIsReplaced) {
  Folder folder;
  fs::create_directories(folder / "deep/er");
  Put(folder / "deep/er/file", "old");
  ASSERT_EQ(chmod((folder / "deep/er/file").c_str(), 0640), 0);
  fs::create_symlink("er/file", folder / "deep/second");   // relative to deep/
  fs::create_symlink("deep/second", folder / "first");
  ASSERT_TRUE(Write(folder / "first", "new"));
  EXPECT_EQ(Read(folder / "deep/er/file"), "new");
  EXPECT_EQ(Mode(folder / "deep/er/file"), 0640u);
  EXPECT_EQ(fs::read_symlink(folder / "first"), "deep/second");
  EXPECT_EQ(fs::read_symlink(folder / "deep/second"), "er/file");
  EXPECT_EQ(folder.Names("deep/er"), std::set<std::string>{"file"});

  fs::create_symlink("deep/made", folder / "dangling");
  ASSERT_TRUE(Write(folder / "dangling", "made"));
  EXPECT_EQ(Read(folder / "deep/made"), "made");
  EXPECT_TRUE(fs::is_symlink(folder / "dangling"));

  fs::create_symlink("loop2", folder / "loop1");
  fs::create_symlink("loop1", folder / "loop2");
  fs::create_symlink("deep", folder / "to-folder");
  fs::create_symlink("nowhere/file", folder / "to-nowhere");
  const std::set<std::string> before = folder.Names();
  for (const char* refused : {"loop1", "to-folder", "to-nowhere"}) EXPECT_FALSE(Write(folder / refused, "x")) << refused;
  EXPECT_EQ(folder.Names(), before);
  EXPECT_EQ(folder.Names("deep"), (std::set<std::string>{"er", "second", "made"}));
}

// In a sticky folder everyone may write (as /tmp), another user's link named
// like the output made the writer replace the file it pointed to: a file of
// the user's own elsewhere, keeping its mode and owner. A link is followed
// only where the kernel's fs.protected_symlinks would follow it: the link is
// the user's own or the folder owner's, or the folder is not both sticky and
// writable by everyone. The users are root (this process) and nobody.
TEST(OutputLinks, InSharedFoldersOnlyWhereTheKernelWouldFollowThem) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make links of another user";
  const uid_t kNobody = 65534;
  struct Case {
    const char* what;
    mode_t folderMode;
    uid_t folderOwner, linkOwner;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link in a shared sticky folder", 01777, 0, kNobody, false},
      {"the folder owner's link in a shared sticky folder", 01777, kNobody, kNobody, true},
      {"the user's own link in a shared sticky folder", 01777, kNobody, 0, true},
      {"another user's link in a shared folder, not sticky", 0777, 0, kNobody, true},
      {"another user's link in a sticky folder only its owner writes", 01755, 0, kNobody, true},
      {"another user's link in a sticky folder its group writes", 01775, 0, kNobody, true},
  };
  Folder folder;
  const std::string victim = folder / "victim";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(victim, "mine");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    const std::string shared = folder / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chown(shared.c_str(), c.folderOwner, 0), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
    const std::string link = shared + "/out";
    fs::create_symlink(victim, link);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    EXPECT_EQ(Write(link, "theirs"), c.followed);
    EXPECT_EQ(Read(victim), c.followed ? "theirs" : "mine");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(folder.Names("shared"), std::set<std::string>{"out"});
    fs::remove_all(shared);
  }
}

// A folder swapped for a link to another one while a file is written in it
// (renamed away, a link in its place) left the complete temporary file behind
// and the write failed: the file goes into the folder it was opened in. A
// target swapped for a link during the write is replaced by the file; what the
// link pointed to stays as it was.
TEST(OutputFolders, SwappedForALinkDuringTheWriteChangeNothing) {
  Folder folder;
  fs::create_directory(folder / "out");
  fs::create_directory(folder / "elsewhere");
  Put(folder / "elsewhere/victim", "keep");
  fileio::OutputFile file;
  ASSERT_TRUE(fileio::OpenOutput(&file, (folder / "out/model.nas").c_str()));
  fileio::WriteText(&file, "complete");
  fs::rename(folder / "out", folder / "moved");
  fs::create_directory_symlink("elsewhere", folder / "out");
  EXPECT_TRUE(fileio::CloseOutput(&file));
  EXPECT_EQ(folder.Names("moved"), std::set<std::string>{"model.nas"});
  EXPECT_EQ(Read(folder / "moved/model.nas"), "complete");
  EXPECT_EQ(folder.Names("elsewhere"), std::set<std::string>{"victim"});

  ASSERT_TRUE(fileio::OpenOutput(&file, (folder / "target").c_str()));
  fileio::WriteText(&file, "complete");
  fs::create_symlink(folder / "elsewhere/victim", folder / "target");
  EXPECT_TRUE(fileio::CloseOutput(&file));
  EXPECT_FALSE(fs::is_symlink(folder / "target"));
  EXPECT_EQ(Read(folder / "target"), "complete");
  EXPECT_EQ(Read(folder / "elsewhere/victim"), "keep");
}

#endif  // !_WIN32

// Temporary files of processes killed by SIGKILL (or the out-of-memory
// killer) stayed forever. The next output opened in their folder removes
// those of the writer's pattern that are the user's own and private and whose
// process no longer runs, or started after the file was last written (its id
// was reused); nothing else.
TEST(StaleTemporaries, AreRemovedWhenTheNextOutputIsOpenedThere) {
  Folder folder;
  // No process runs with this id: it is beyond the largest a Linux system
  // gives out (2^22), and far beyond those Windows gives.
  const std::string gone = "99999999";
  const std::string self = std::to_string(ProcessId());
  struct Case {
    std::string name;
    bool old;      // last written forty years ago, before any process that runs now started
    bool removed;
  };
  std::vector<Case> cases = {
      {"model.nas." + gone + "-Ab3dE9.tmp", false, true},
      {"model.dovrek." + gone + "-zzzzzz.tmp", true, true},
      {"model.nas." + self + "-Ab3dE9.tmp", false, false},  // a file this live process may be writing
      {"model.nas." + self + "-Bb3dE9.tmp", true, true},    // older than this process: not its own
      {"model.nas." + gone + "-Ab3dE.tmp", true, false},    // five letters
      {"model.nas." + gone + "-Ab3d_9.tmp", true, false},
      {"model.nas.0" + gone + "-Ab3dE9.tmp", true, false},  // a leading zero
      {"model.nas." + gone + "-Ab3dE9.tmp~", true, false},
      {"." + gone + "-Ab3dE9.tmp", true, false},            // no name before the id
      {gone + "-Ab3dE9.tmp", true, false},
      {"model.nas.Ab3dE9.tmp", true, false},                // an earlier version's pattern
      {"model.nas.4294967295-Ab3dE9.tmp", true, true},      // an id no system gives
  };
  for (const Case& c : cases) {
    Put(folder / c.name, "stale");
    if (c.old) fs::last_write_time(folder / c.name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 40));
#ifndef _WIN32
    chmod((folder / c.name).c_str(), 0600);
#endif
  }
#ifndef _WIN32
  // Not as the writer leaves its files: not private, a link, a folder, two
  // names of one file, another user's.
  const std::string stale = "." + gone + "-Qq1234.tmp";
  Put(folder / ("open" + stale), "stale");
  chmod((folder / ("open" + stale)).c_str(), 0644);
  fs::create_symlink("model.nas", folder / ("link" + stale));
  fs::create_directory(folder / ("folder" + stale));
  chmod((folder / ("folder" + stale)).c_str(), 0700);
  Put(folder / ("twice" + stale), "stale");
  chmod((folder / ("twice" + stale)).c_str(), 0600);
  fs::create_hard_link(folder / ("twice" + stale), folder / "twice");
  for (const char* name : {"open", "link", "folder", "twice"}) cases.push_back({name + stale, true, false});
  cases.push_back({"twice", true, false});
  if (geteuid() == 0) {
    Put(folder / ("theirs" + stale), "stale");
    ASSERT_EQ(chmod((folder / ("theirs" + stale)).c_str(), 0600), 0);
    ASSERT_EQ(chown((folder / ("theirs" + stale)).c_str(), 65534, 65534), 0);
    cases.push_back({"theirs" + stale, true, false});
  }
#endif
  std::set<std::string> expected = {"model.nas"};
  for (const Case& c : cases)
    if (!c.removed) expected.insert(c.name);
  ASSERT_TRUE(Write(folder / "model.nas", "new"));
  EXPECT_EQ(folder.Names(), expected);
}

// Room asked for on the disk and not written is given back when the file
// is closed; a file that outgrows its room is written whole all the same.
TEST(OutputRoom, WhatIsNotWrittenIsGivenBack) {
  Folder folder;
  const std::string text(100000, 'r');
  for (uint64_t room : {uint64_t{64} << 20, uint64_t{1000}}) {
    SCOPED_TRACE(room);
    fileio::OutputFile file;
    ASSERT_TRUE(fileio::OpenOutput(&file, (folder / "out").c_str()));
    fileio::ReserveOutput(&file, room);
    fileio::WriteText(&file, text.data(), text.size());
    ASSERT_TRUE(fileio::CloseOutput(&file));
    EXPECT_EQ(Read(folder / "out"), text);
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(stat((folder / "out").c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, 1 << 20);
#endif
  }
}

}  // namespace
