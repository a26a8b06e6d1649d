// The open and save dialogs on the headless backend's scripted answers.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"
#include "platform/headless/headless.h"

namespace {

// The open dialog as the viewer fills it: its filters, a 256-byte file buffer,
// the record's title area, options 0, 1, 1 and flags 480.
struct OpenCall {
  // Only the first 21 bytes are set by the constructor. The double NUL after the last pattern ends
  // the list, so nothing may read beyond it.
  char filters[128];
  char file[256] = {};
  OpenDialogRecord record{};
  OPENFILENAMEA ofn{};
  // The pointers put into ofn lead to this object's own filters, file and record. A copied
  // OpenCall would still write into the original, so each call is built where it is used.
  OpenCall() {
    // 21 counts the literal's implicit terminator: 5 bytes for "DCX ", 6 for "*.dcx", 4 each for
    // "ALL" and "*.*", then the two closing NULs.
    std::memcpy(filters, "DCX \0*.dcx\0ALL\0*.*\0\0", 21);
    record.Option1 = 0, record.Option2 = 1, record.Option3 = 1;
    ofn.lStructSize = 76;
    ofn.lpstrFilter = filters;
    ofn.lpstrFile = file, ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = record.FileTitle, ofn.nMaxFileTitle = 260;
    ofn.lpstrTitle = "Open a File";
  }
  int32_t Show(uint32_t flags = 480) { return ShowOpenDialog(nullptr, &ofn, &record, flags, 0, 0); }
};

TEST(Dialogs, OpenDialogFillsPathTitleAndFileFacts) {
  HeadlessReset();
  // Ties the bare 480 that Show passes by default to the named flags, so a renumbered flag fails
  // here first.
  ASSERT_EQ(TK_DLG_SET_FILE_TITLE | TK_DLG_LAST_FOLDER | TK_DLG_USE_FILTERS | TK_DLG_SET_OFFSETS, 480u);
  const std::string path = TempPath("three.dcx");
  BitmapRecord image = MakeImage(4, 3, 8);
  // Count 1 starts a new file and each 2 appends a page, which gives the three pages expected in
  // PageCount below.
  for (int32_t count : {1, 2, 2}) {
    SaveOptionsRecord options{0, 0, count};
    ASSERT_EQ(WriteImageFile(path.c_str(), &image, TK_FORMAT_PCX, 8, 2, TK_SAVE_DIRECT, nullptr, nullptr, &options), TK_SUCCESS);
  }
  ReleaseImage(&image);

  OpenCall call;
  HeadlessAnswerOpenDialog(path);
  ASSERT_EQ(call.Show(), TK_SUCCESS);
  EXPECT_STREQ(call.file, path.c_str());
  const std::string name = path.substr(path.rfind('/') + 1);
  EXPECT_STREQ(call.record.FileTitle, name.c_str());
  // The offset is the index where the name starts: for "/tmp/three.dcx", 14 characters less 9
  // gives 5.
  EXPECT_EQ(call.ofn.nFileOffset, path.size() - name.size());
  // nFileExtension is an index too, and points past the dot.
  EXPECT_STREQ(call.file + call.ofn.nFileExtension, "dcx");
  EXPECT_EQ(call.record.PageCount, 3);
  EXPECT_EQ(call.record.Format, TK_FORMAT_PCX);
  ASSERT_EQ(HeadlessModals().size(), 1u);
  EXPECT_EQ(HeadlessModals()[0].title, "Open a File");
  // The list is split at its NULs into labels and patterns in turn; the space after "DCX" must
  // survive.
  EXPECT_EQ(HeadlessModals()[0].filters, (std::vector<std::string>{"DCX ", "*.dcx", "ALL", "*.*"}));
}

TEST(Dialogs, OpenDialogRefusals) {
  HeadlessReset();
  const std::string text = TempPath("notes.txt");
  WriteBytes(text, {'h', 'i'});
  // With option1 at 0 the chosen path is returned whether or not it can be read. With 1 the file
  // must also open and be a known image, else that failure is the dialog's result.
  struct Case {
    const char* name;
    std::string answer;  // empty: cancel
    int32_t option1;
    uint32_t flags;
    int32_t result;
  } cases[] = {
      {"cancelled", "", 0, 480, TK_ERR_CANCELLED},
      {"missing file, left to the caller's load", TempPath("missing.pcx"), 0, 480, TK_SUCCESS},
      {"missing file, only images accepted", TempPath("missing.pcx"), 1, 480, TK_ERR_OPEN},
      {"not an image, any file accepted", text, 0, 480, TK_SUCCESS},
      {"not an image, only images accepted", text, 1, 480, TK_ERR_UNKNOWN_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer.empty()) HeadlessCancelOpenDialog();
    else HeadlessAnswerOpenDialog(c.answer);
    // A new call for each case, so no path or record from the case before can satisfy the check.
    OpenCall call;
    call.record.Option1 = c.option1;
    EXPECT_EQ(call.Show(c.flags), c.result);
  }
  // Without TK_DLG_USE_FILTERS the toolkit's own list is offered.
  HeadlessCancelOpenDialog();
  OpenCall call;
  // The result is ignored since the answer is a cancel; the filters offered are recorded all the
  // same.
  call.Show(0);
  EXPECT_EQ(HeadlessModals().back().filters,
            (std::vector<std::string>{"Images", "*.dcx;*.tif;*.tiff;*.png;*.gif;*.jpg;*.jpeg;*.jpe;*.jfif;*.bmp;*.pcx",
                                      "DCX", "*.dcx", "TIFF", "*.tif;*.tiff", "PNG", "*.png", "GIF", "*.gif",
                                      "JPEG JFIF", "*.jpg;*.jpeg;*.jpe;*.jfif", "Windows BMP", "*.bmp", "PCX",
                                      "*.pcx", "All files", "*.*"}));
}

// The first dialog sets the remembered folder, the second names its own and that one wins, and the
// third names none and gets the remembered one.
TEST(Dialogs, OpenDialogStartsInTheFolderChosenLast) {
  HeadlessReset();
  const std::string first = TempPath("somewhere.pcx");
  const std::string folder = first.substr(0, first.rfind('/'));
  HeadlessAnswerOpenDialog(first);
  OpenCall().Show();
  HeadlessAnswerOpenDialog(first);
  OpenCall second;
  second.ofn.lpstrInitialDir = "/named/by/caller";
  second.Show();
  HeadlessCancelOpenDialog();
  OpenCall().Show();
  ASSERT_EQ(HeadlessModals().size(), 3u);
  EXPECT_EQ(HeadlessModals()[1].folder, "/named/by/caller");
  EXPECT_EQ(HeadlessModals()[2].folder, folder);
  // Comparing with a std::string compares the text, not the pointers: the caller's folder must
  // still be there after the call.
  EXPECT_EQ(second.ofn.lpstrInitialDir, std::string("/named/by/caller"));
}

struct SaveCall {
  char file[255] = {};
  SaveDialogRecord record{};
  OPENFILENAMEA ofn{};
  // The 3 beside each format is TK_OFFER_BITS with TK_OFFER_QUALITY, as the first save test
  // asserts.
  SaveFormatEntry formats[3] = {{TK_FORMAT_BMP, 3}, {TK_FORMAT_PCX, 3}, {TK_FORMAT_JPEG, 3}};
  SaveCall() {
    record.Quality = 2;
    ofn.lStructSize = 76;
    ofn.lpstrFile = file, ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = record.FileTitle, ofn.nMaxFileTitle = 260;
    ofn.lpstrTitle = "Save As";
  }
  // The 3 after formats is the length of that array and has to change with it.
  int32_t Show(uint32_t flags = 36) { return ShowSaveDialog(nullptr, &ofn, &record, flags, formats, 3, 0, 0); }
};

TEST(Dialogs, SaveDialogReturnsTheChoices) {
  HeadlessReset();
  ASSERT_EQ(TK_DLG_OFFER_MODES | TK_DLG_SET_FILE_TITLE, 36u);
  ASSERT_EQ(TK_OFFER_BITS | TK_OFFER_QUALITY, 3);
  HeadlessAnswerSaveDialog({"/tmp/out/movie.dcx", TK_FORMAT_PCX, 8, 2, TK_MODE_INSERT, 3});
  SaveCall call;
  call.record.ExtraSwitch = 1;  // the dialog opens with "Dither" on and keeps it
  ASSERT_EQ(call.Show(), TK_SUCCESS);
  EXPECT_STREQ(call.file, "/tmp/out/movie.dcx");
  EXPECT_STREQ(call.record.FileTitle, "movie.dcx");
  EXPECT_EQ(call.record.Format, TK_FORMAT_PCX);
  EXPECT_EQ(call.record.BitsPerPixel, 8);
  EXPECT_EQ(call.record.Quality, 2);
  EXPECT_EQ(call.record.Mode, TK_MODE_INSERT);
  EXPECT_EQ(call.record.Count, 3);
  EXPECT_EQ(call.record.ExtraSwitch, 1);
  EXPECT_EQ(call.record.ExtraValue, 1);
  EXPECT_EQ(HeadlessModals().back().title, "Save As");

  // A depth the format does not offer, modes not offered, and a cancel.
  HeadlessAnswerSaveDialog({"/tmp/a.jpg", TK_FORMAT_JPEG, 4, 2});
  // The scripted answer asks for a 4-bit JPEG, and the refusal comes back as the dialog's result.
  EXPECT_EQ(SaveCall().Show(), TK_ERR_DEPTH);
  HeadlessAnswerSaveDialog({"/tmp/a.dcx", TK_FORMAT_PCX, 8, 2, TK_MODE_APPEND, 1});
  SaveCall noModes;
  ASSERT_EQ(noModes.Show(TK_DLG_SET_FILE_TITLE), TK_SUCCESS);
  // The answer chose append, but without TK_DLG_OFFER_MODES that choice is dropped and the mode is
  // a new file.
  EXPECT_EQ(noModes.record.Mode, TK_MODE_NEW);
  HeadlessCancelSaveDialog();
  EXPECT_EQ(SaveCall().Show(), TK_ERR_CANCELLED);
}

}  // namespace
