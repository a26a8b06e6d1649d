// Files in hostile places: how the toolkit writes (the shared safe writer of
// fileio, whose own tests are in tests/fileio) and what it refuses to open.
// Each case is the reproduction of a finding: a link where the temporary file
// used to go, a private file and a linked one replaced, an owner kept, a file
// size limit, FIFOs, devices and folders.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for one test, and what is in it.
struct Folder {
  std::string path;
  explicit Folder(const std::string& name) : path(TempPath(name)) { fs::create_directories(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.insert(entry.path().filename().string());
    return names;
  }
};

int32_t Save(const std::string& path, int32_t format, const BitmapRecord& image, int32_t count = 1) {
  BitmapRecord copy = image;
  SaveOptionsRecord options{0, 0, count};
  return WriteImageFile(path.c_str(), &copy, format, image.BitsPerPixel, 2, TK_SAVE_DIRECT, nullptr, nullptr, &options);
}

uint32_t Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Saving out.bmp once wrote out.bmp.tmp~ through fopen, following a link of
// that name and destroying a user's file of that name.
TEST(SafeWrite, NeverFollowsOrRemovesAFileNotItsOwn) {
  Folder folder("links");
  WriteBytes(folder / "victim.txt", {'k', 'e', 'e', 'p'});
  fs::create_symlink(folder / "victim.txt", folder / "out.bmp.tmp~");
  WriteBytes(folder / "a.bmp.tmp~", {'m', 'i', 'n', 'e'});
  BitmapRecord image = MakeImage(9, 7, 24);
  EXPECT_EQ(Save(folder / "out.bmp", TK_FORMAT_BMP, image), TK_SUCCESS);
  EXPECT_EQ(Save(folder / "a.bmp", TK_FORMAT_BMP, image), TK_SUCCESS);
  ReleaseImage(&image);
  EXPECT_EQ(ReadBytes(folder / "victim.txt"), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(fs::is_symlink(folder / "out.bmp.tmp~"));
  EXPECT_EQ(ReadBytes(folder / "a.bmp.tmp~"), (Bytes{'m', 'i', 'n', 'e'}));
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"victim.txt", "out.bmp.tmp~", "a.bmp.tmp~", "out.bmp", "a.bmp"}));
}

// A private (0600) DCX stayed private after an append; link.bmp -> real/target.bmp
// stays a link and the target gets the new picture; a file of another user keeps
// its owner where the process may set it (root).
TEST(SafeWrite, KeepsModeLinkAndOwner) {
  Folder folder("kept");
  BitmapRecord first = MakeImage(6, 4, 8, 20), second = MakeImage(5, 3, 24);
  const std::string movie = folder / "private.dcx";
  ASSERT_EQ(Save(movie, TK_FORMAT_PCX, first), TK_SUCCESS);
  ASSERT_EQ(chmod(movie.c_str(), 0600), 0);
  ASSERT_EQ(Save(movie, TK_FORMAT_PCX, second, 2), TK_SUCCESS);
  EXPECT_EQ(Mode(movie), 0600u);
  FileInfoRecord info{};
  EXPECT_EQ(QueryFileInfo(movie.c_str(), &info, TK_INFO_PAGE_COUNT, nullptr), TK_SUCCESS);
  EXPECT_EQ(info.PageCount, 2);

  fs::create_directories(folder / "real");
  ASSERT_EQ(Save(folder / "real/target.bmp", TK_FORMAT_BMP, first), TK_SUCCESS);
  ASSERT_EQ(chmod((folder / "real/target.bmp").c_str(), 0640), 0);
  fs::create_symlink("real/target.bmp", folder / "link.bmp");
  ASSERT_EQ(Save(folder / "link.bmp", TK_FORMAT_BMP, second), TK_SUCCESS);
  EXPECT_TRUE(fs::is_symlink(folder / "link.bmp"));
  EXPECT_EQ(fs::read_symlink(folder / "link.bmp"), "real/target.bmp");
  EXPECT_EQ(Mode(folder / "real/target.bmp"), 0640u);
  BitmapRecord back{};
  ASSERT_EQ(Load(folder / "real/target.bmp", &back), TK_SUCCESS);
  EXPECT_EQ(Colours(back), Colours(second));
  ReleaseImage(&back);
  EXPECT_EQ(fs::directory_iterator(folder / "real")->path().filename(), "target.bmp");  // nothing else there

  const std::string theirs = folder / "theirs.bmp";
  ASSERT_EQ(Save(theirs, TK_FORMAT_BMP, first), TK_SUCCESS);
  if (geteuid() == 0 && chown(theirs.c_str(), 65534, 65534) == 0) {
    ASSERT_EQ(Save(theirs, TK_FORMAT_BMP, second), TK_SUCCESS);
    struct stat st;
    ASSERT_EQ(stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  ReleaseImage(&first);
  ReleaseImage(&second);
}

// A file size limit (SIGXFSZ) ended the process and left a partial temporary file.
// (The writer's own tests, in tests/fileio, end writes by signals.)
TEST(SafeWrite, ASizeLimitLeavesTheOldFile) {
  Folder folder("limits");
  const std::string target = folder / "old.bmp";
  const Bytes old = {'o', 'l', 'd'};
  WriteBytes(target, old);
  WriteBytes(folder / "old.bmp.tmp~", old);  // the user's, where the temporary file once went
  const std::set<std::string> before = folder.Names();
  const int status = RunInChild([&] {
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    BitmapRecord image = MakeImage(100, 100, 24);  // 30 KB as BMP
    return -Save(target, TK_FORMAT_BMP, image);
  });
  EXPECT_EQ(status, -TK_ERR_CREATE);
  EXPECT_EQ(ReadBytes(target), old);
  EXPECT_EQ(folder.Names(), before);
}

// Opening a FIFO blocked the open dialog's probe and imgtool pages forever;
// devices and folders are no images either. None is read, none is replaced.
TEST(NotRegularFiles, AreRefusedWithoutReading) {
  Folder folder("special");
  const std::string fifo = folder / "movie.dcx";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  alarm(20);  // a probe that blocks ends the test program rather than hanging it
  for (const std::string& path : {fifo, std::string("/dev/zero"), folder.path}) {
    SCOPED_TRACE(path);
    FileInfoRecord info{};
    EXPECT_EQ(QueryFileInfo(path.c_str(), &info, TK_INFO_PAGE_COUNT, nullptr), TK_ERR_NOT_A_FILE);
    int32_t format = -1, pages = -1;
    EXPECT_EQ(ProbeImageFile(path.c_str(), &format, &pages), TK_ERR_NOT_A_FILE);
    BitmapRecord bitmap{};
    EXPECT_EQ(Load(path, &bitmap), TK_ERR_NOT_A_FILE);
  }
  CommandResult r = RunCommand(std::string("'") + IMGTOOL_PATH + "' pages '" + fifo + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "imgtool: " + fifo + ": not a regular file\n");
  BitmapRecord image = MakeImage(4, 4, 8);
  EXPECT_EQ(Save(fifo, TK_FORMAT_PCX, image), TK_ERR_CREATE);
  EXPECT_EQ(Save(fifo, TK_FORMAT_PCX, image, 2), TK_ERR_NOT_A_FILE);
  ReleaseImage(&image);
  alarm(0);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
