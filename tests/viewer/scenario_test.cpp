// The viewer as a user meets it: each scenario is a movie-replay script and the
// trace it must give (see viewer/replay_main.cpp for both formats). "$DIR" stands
// for the fixture folder.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/viewer/fixtures.h"

namespace {

// Gives a path that cannot fit a path buffer. MAX_PATH counts the terminator, so with its value of
// 260 the longest path that fits has 259 characters; the slash and 260 letters make 261. It starts
// at the root and holds no "$DIR", so its length does not depend on where the fixture folder lies,
// and expansion leaves it as it is. It is called while the table below is being built, before main
// runs, so it must not lean on anything set up later. The row that uses it expects the empty
// viewer and no message box.
std::string TooLongPath() { return "/" + std::string(MAX_PATH, 'x'); }

// One row of the table: how the viewer is started, what is then done to it, and the text that must
// come out. Rows are filled by position with braces, so the struct has to stay a plain aggregate,
// and a field added or moved means changing the rows too. It must also be copyable, because
// ValuesIn stores copies of the rows. The strings keep "$DIR" unexpanded; the test body puts the
// folder in, so building the table at static initialisation needs no fixture folder.
struct Scenario {
  // Becomes the last part of the test's name, as in
  // Viewer/ScenarioTest.GivesItsTrace/StepWrapsForwards. GoogleTest therefore requires it to be
  // unique in the table, not empty, and made of letters, digits and underscores; a blank or a
  // hyphen stops the test program at registration. It points at a string literal, which lives as
  // long as the program, so copies of the row may share the pointer.
  const char* name;
  // What the viewer is started with, one element for each argument, so a path with blanks stays
  // whole without quoting. An empty list starts it without a movie: page=0, count=0, and only the
  // first and last menu items offered. A file named here opens at page 1, while the same file
  // chosen through the Open dialog shows page 2 (compare StartupSeveralPagesShowsPageOne with
  // OpenShowsPageTwoThenStepPageThree). Keep this in mind when moving a scenario from one way of
  // opening to the other.
  std::vector<std::string> arguments;
  // One command a line, each ended by a newline. "open" and "save" lines only lay down the answer
  // for a dialog still to come, so they stand before the "cmd" or "key" that raises it and give no
  // state line of their own. A dialog with no answer waiting counts as cancelled, which
  // ControlKeysOpenSaveAndExit relies on. "cmd" takes a menu item's number: 100 opens, 200 saves,
  // 300 splits, 400 starts, 500 steps, 600 pauses, 700 continues, 800 and 900 change the speed,
  // 1000 and 1100 set the direction, 1200 exits. "wait" lets that many milliseconds pass.
  std::string script;
  // The whole expected output, down to the closing "exit 0". Dialog and box lines come before the
  // state line of the command during which they appeared. The twelve letters after "menu=" stand
  // for items 100 to 1200 in order, E offered and G greyed: GGGGGEGEEGEE, while playing forwards,
  // offers Pause, Faster, Slower, Reverse and Exit. "page" is the movie's position and the title
  // names the page displayed, so they can differ: Start sets page=0 while the title still says
  // page 1. "shown=" appears where the page is drawn at another size than its own, "scroll=" where
  // it is scrolled.
  std::string trace;
};

// The scenarios, each run from a fresh start, so a row must bring about whatever state it needs.
// Periods follow whole-number halving: 1000, 500, 250, 125, 62, 31, 15, 7, 3, 1. Nine presses of
// Faster reach 1, and the tenth changes nothing but greys the item; Slower likewise reaches 64000
// in six presses and greys at the seventh. Some rows depend on what the fixture folder lacks:
// missing.dcx and the folder nodir must not exist there, or the boxes these rows expect would not
// appear.
const Scenario Scenarios[] = {
    {"StartedWithoutArguments", {}, "state\n",
     "state menu=EGGGGGGGGGGE page=0 count=0 period=1000 dir=1 timer=off window=0,0,550x200 client=542x132 image=none title=\"HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"StartupSeveralPagesShowsPageOne", {"$DIR/ten.dcx"}, "state\n",
     "state menu=EEEEEGGGGGEE page=1 count=10 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"StartupOnePageOffersOnlySave", {"$DIR/one.dcx"}, "state\n",
     "state menu=EEGGGGGGGGGE page=1 count=1 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"one.dcx - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"StartupIgnoresFurtherArguments", {"$DIR/ten.dcx", "extra"}, "state\n",
     "state menu=EEEEEGGGGGEE page=1 count=10 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"StartupPathWithBlanksIsOnePath", {"$DIR/my movies/three.dcx"}, "state\n",
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"StartupSkipsLeadingWhiteSpace", {" \t$DIR/three.dcx"}, "state\n",
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"StartupMissingFileIsSilent", {"$DIR/missing.dcx"}, "state\n",
     "state menu=EGGGGGGGGGGE page=0 count=0 period=1000 dir=1 timer=off window=0,0,550x200 client=542x132 image=none title=\"HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"StartupPathLongerThanAPathBufferIsRefused", {TooLongPath()}, "state\n",
     "state menu=EGGGGGGGGGGE page=0 count=0 period=1000 dir=1 timer=off window=0,0,550x200 client=542x132 image=none title=\"HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"OpenShowsPageTwoThenStepPageThree", {}, "open $DIR/ten.dcx\ncmd 100\ncmd 500\n",
     "dialog open \"Open a File\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=10 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 2 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=3 count=10 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 3 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"OpenOnePageFileOffersTheWholeOpenRow", {}, "open $DIR/one.dcx\ncmd 100\n",
     "dialog open \"Open a File\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=1 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"one.dcx - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"OpenCancelledChangesNothing", {"$DIR/ten.dcx"}, "cmd 500\nopen cancel\ncmd 100\ncmd 100\n",
     "state menu=EEEEEGGGGGEE page=2 count=10 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 2 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "dialog open \"Open a File\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=10 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 2 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "dialog open \"Open a File\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=10 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 2 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"OpenFailureSaysWhyAndKeepsTheMovie", {"$DIR/ten.dcx"}, "open $DIR/notimage.txt\ncmd 100\ncmd 500\n",
     "dialog open \"Open a File\"\n"
     "box \"Cannot process file (DLL missing?)\\nnotimage.txt: not a DCX, PCX, TIFF, PNG, GIF, BMP or JPEG file\" \"ERROR\" none\n"
     "state menu=EEEEEGGGGGEE page=1 count=10 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=10 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 2 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"OpenOfAMissingFileSaysSoAndKeepsTheMovie", {"$DIR/ten.dcx"}, "open $DIR/missing.dcx\ncmd 100\n",
     "dialog open \"Open a File\"\n"
     "box \"Cannot process file (DLL missing?)\\nmissing.dcx: cannot open or read the file\" \"ERROR\" none\n"
     "state menu=EEEEEGGGGGEE page=1 count=10 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // A file whose page count cannot be read is no movie, even where its first
    // page decodes: a movie of no pages could neither play nor split.
    {"OpenOfAFileOfNoPageCountSaysSoAndKeepsTheMovie", {"$DIR/ten.dcx"}, "open $DIR/cut.tif\ncmd 100\n",
     "dialog open \"Open a File\"\n"
     "box \"Cannot process file (DLL missing?)\\ncut.tif: file ends before its image data\" \"ERROR\" none\n"
     "state menu=EEEEEGGGGGEE page=1 count=10 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"StartupFileOfNoPageCountLeavesNoMovie", {"$DIR/cut.tif"}, "state\n",
     "state menu=EGGGGGGGGGGE page=0 count=0 period=1000 dir=1 timer=off window=0,0,550x200 client=542x132 image=none title=\"HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // A GIF's delay is its movie's period; the next movie, which gives none, is
    // played at the period from before.
    {"AGifsDelayLastsWhileItsMovieIsOpen", {"$DIR/blink.gif"}, "cmd 400\nwait 400\ncmd 600\nopen $DIR/ten.dcx\ncmd 100\n",
     "state menu=GGGGGEGEEGEE page=0 count=2 period=200 dir=1 timer=on window=0,0,136x149 client=128x1 image=1x1 zoom=fit title=\"blink.gif - page 1 of 2 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=2 count=2 period=200 dir=1 timer=on window=0,0,136x149 client=128x1 image=1x1 zoom=fit title=\"blink.gif - page 2 of 2 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEGEEGEGGGEE page=2 count=2 period=200 dir=1 timer=off window=0,0,136x149 client=128x1 image=1x1 zoom=fit title=\"blink.gif - page 2 of 2 - HALVEX Movie Viewer 3.20\"\n"
     "dialog open \"Open a File\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=10 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 2 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"OpenKeepsDirectionButOffersReverse", {"$DIR/ten.dcx"}, "cmd 1100\nopen $DIR/three.dcx\ncmd 100\n",
     "state menu=EEEEEGGGGEGE page=1 count=10 period=1000 dir=-1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "dialog open \"Open a File\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=3 period=1000 dir=-1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 2 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"GreyedOrUnknownItemsDoNothing", {"$DIR/three.dcx"}, "cmd 600\ncmd 150\n",
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"StepWrapsForwards", {"$DIR/three.dcx"}, "cmd 500\ncmd 500\ncmd 500\n",
     "state menu=EEEEEGGGGGEE page=2 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 2 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=3 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 3 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"StepWrapsBackwards", {"$DIR/three.dcx"}, "cmd 1100\ncmd 500\ncmd 500\ncmd 1000\n",
     "state menu=EEEEEGGGGEGE page=1 count=3 period=1000 dir=-1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGEGE page=3 count=3 period=1000 dir=-1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 3 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGEGE page=2 count=3 period=1000 dir=-1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 2 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 2 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"FasterHalvesDownToOneMillisecondThenGreys", {"$DIR/ten.dcx"}, "cmd 400\ncmd 800\ncmd 800\ncmd 800\ncmd 800\ncmd 800\ncmd 800\ncmd 800\ncmd 800\ncmd 800\ncmd 800\nwait 3\n",
     "state menu=GGGGGEGEEGEE page=0 count=10 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=10 period=500 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=10 period=250 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=10 period=125 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=10 period=62 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=10 period=31 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=10 period=15 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=10 period=7 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=10 period=3 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=10 period=1 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGGEGEE page=0 count=10 period=1 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGGEGEE page=3 count=10 period=1 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"SlowerDoublesUpTo64000ThenGreys", {"$DIR/ten.dcx"}, "cmd 400\ncmd 900\ncmd 900\ncmd 900\ncmd 900\ncmd 900\ncmd 900\ncmd 900\n",
     "state menu=GGGGGEGEEGEE page=0 count=10 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=10 period=2000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=10 period=4000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=10 period=8000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=10 period=16000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=10 period=32000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=10 period=64000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEGGEE page=0 count=10 period=64000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"StartBackwardsShowsTheLastPageFirst", {"$DIR/three.dcx"}, "cmd 1100\ncmd 400\nwait 1000\nwait 1000\n",
     "state menu=EEEEEGGGGEGE page=1 count=3 period=1000 dir=-1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEEGE page=0 count=3 period=1000 dir=-1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEEGE page=3 count=3 period=1000 dir=-1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 3 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEEGE page=2 count=3 period=1000 dir=-1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 2 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"PauseContinueResumesAndStartBeginsAgain", {"$DIR/three.dcx"}, "cmd 400\nwait 2000\ncmd 600\nwait 5000\ncmd 700\nwait 1000\ncmd 600\ncmd 400\nwait 1000\n",
     "state menu=GGGGGEGEEGEE page=0 count=3 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=2 count=3 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 2 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEGEEGEGGGEE page=2 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 2 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEGEEGEGGGEE page=2 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 2 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=2 count=3 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 2 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=3 count=3 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 3 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEGEEGEGGGEE page=3 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 3 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=3 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 3 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=1 count=3 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"ReverseWhilePlayingTurnsAtTheNextTickWithoutRestart", {"$DIR/three.dcx"}, "cmd 400\nwait 2500\ncmd 1100\nwait 500\nwait 999\nwait 1\n",
     "state menu=GGGGGEGEEGEE page=0 count=3 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=2 count=3 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 2 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEEGE page=2 count=3 period=1000 dir=-1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 2 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEEGE page=1 count=3 period=1000 dir=-1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEEGE page=1 count=3 period=1000 dir=-1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEEGE page=3 count=3 period=1000 dir=-1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 3 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"OpenAfterMoveKeepsThePositionAndFitsTheSize", {"$DIR/three.dcx"}, "move 100 50\nopen $DIR/page640.pcx\ncmd 100\n",
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=100,50,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "dialog open \"Open a File\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=1 period=1000 dir=1 timer=off window=100,50,651x528 client=643x480 image=640x480 zoom=fit title=\"page640.pcx - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"SplitRunsToTheEndAndRestoresThePeriod", {}, "open $DIR/three.dcx\ncmd 100\nsave $DIR/out/f.bmp 45 8 2\ncmd 300\nwait 10\n",
     "dialog open \"Open a File\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 2 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "dialog save \"Specify Base Name\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=3 period=0 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 2 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=3 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 3 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // A cancelled split changes nothing: the shown page stays the current one.
    {"SplitCancelledLeavesEveryFlagClear", {"$DIR/three.dcx"}, "save cancel\ncmd 300\nsave cancel\ncmd 200\n",
     "dialog save \"Specify Base Name\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "dialog save \"Save As\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"SaveFailuresShowTheirBoxes", {"$DIR/three.dcx"}, "save $DIR/nodir/x.bmp 45 8 2\ncmd 200\nsave $DIR/nodir/f.bmp 45 8 2\ncmd 300\nwait 5\n",
     "dialog save \"Save As\"\n"
     "box \"ERROR -3 saving the file $DIR/nodir/x.bmp. \\n DLL file may be missing\" \"ERROR\" none\n"
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "dialog save \"Specify Base Name\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=3 period=0 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "box \"ERROR -3 saving the file $DIR/nodir/f0001.bmp. \\n DLL file may be missing\" \"ERROR\" none\n"
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // The screen is 1920 x 1080: a fax page of 1728 x 2200 under a one-row bar is shown
    // 1032 pixels high (1080 less caption, borders and bar) and 1728 x 1032 / 2200 wide.
    {"PageLargerThanTheScreenIsScaledDownToFit", {"$DIR/fax.dcx"}, "cmd 500\n",
     "state menu=EEEEEGGGGGEE page=2 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=813x1032 image=1728x2200 shown=810x1032 zoom=fit title=\"fax.dcx - page 2 of 4 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // A panel takes the top 30 rows: the page gets 994 - 48 rows and the window moves below the panel.
    {"PageFitsTheWorkAreaBesideAPanel", {"$DIR/fax.dcx"}, "screen 1280 1024 0 30 1280 1024\nstate\n",
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,30,754x994 client=746x946 image=1728x2200 shown=743x946 zoom=fit title=\"fax.dcx - page 1 of 4 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // Turned by its EXIF orientation, 1800 x 2400 on screen.
    {"SidewaysPhotoIsScaledAsShown", {"$DIR/photo6.jpg"}, "state\n",
     "state menu=EEGGGGGGGGGE page=1 count=1 period=1000 dir=1 timer=off window=0,0,785x1080 client=777x1032 image=2400x1800 shown=774x1032 zoom=fit title=\"photo6.jpg - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // The window's least width, 136, and its bar's 6 rows at that width above the 3 rows of the page.
    {"TinyPageGetsAWindowWithEveryItemWhole", {"$DIR/dot.pcx"}, "state\n",
     "state menu=EEGGGGGGGGGE page=1 count=1 period=1000 dir=1 timer=off window=0,0,136x151 client=128x3 image=3x3 zoom=fit title=\"dot.pcx - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // 640 x 480, 1024 x 768, 100 x 1 and 1 x 1 in the least window, then 2400 x 900
    // scaled to the screen's width (1909 x 900 / 2400 high).
    {"EveryPageOfANewSizeIsFitted", {"$DIR/mixed.dcx"}, "cmd 500\ncmd 500\ncmd 500\ncmd 500\ncmd 500\n",
     "state menu=EEEEEGGGGGEE page=2 count=5 period=1000 dir=1 timer=off window=0,0,1035x816 client=1027x768 image=1024x768 zoom=fit title=\"mixed.dcx - page 2 of 5 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=3 count=5 period=1000 dir=1 timer=off window=0,0,136x149 client=128x1 image=100x1 zoom=fit title=\"mixed.dcx - page 3 of 5 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=4 count=5 period=1000 dir=1 timer=off window=0,0,136x149 client=128x1 image=1x1 zoom=fit title=\"mixed.dcx - page 4 of 5 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=5 count=5 period=1000 dir=1 timer=off window=0,0,1920x763 client=1912x715 image=2400x900 shown=1909x715 zoom=fit title=\"mixed.dcx - page 5 of 5 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=5 period=1000 dir=1 timer=off window=0,0,651x528 client=643x480 image=640x480 zoom=fit title=\"mixed.dcx - page 1 of 5 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"PlayingFitsEveryPageOfANewSize", {"$DIR/mixed.dcx"}, "cmd 400\nwait 2000\nwait 1000\n",
     "state menu=GGGGGEGEEGEE page=0 count=5 period=1000 dir=1 timer=on window=0,0,651x528 client=643x480 image=640x480 zoom=fit title=\"mixed.dcx - page 1 of 5 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=2 count=5 period=1000 dir=1 timer=on window=0,0,1035x816 client=1027x768 image=1024x768 zoom=fit title=\"mixed.dcx - page 2 of 5 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=3 count=5 period=1000 dir=1 timer=on window=0,0,136x149 client=128x1 image=100x1 zoom=fit title=\"mixed.dcx - page 3 of 5 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // A window that the fitted size would push off the screen moves back as far as it must.
    {"FittedWindowMovesBackOntoTheScreen", {"$DIR/dot.pcx"}, "move 1000 500\nopen $DIR/fax.dcx\ncmd 100\n",
     "state menu=EEGGGGGGGGGE page=1 count=1 period=1000 dir=1 timer=off window=1000,500,136x151 client=128x3 image=3x3 zoom=fit title=\"dot.pcx - HALVEX Movie Viewer 3.20\"\n"
     "dialog open \"Open a File\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=4 period=1000 dir=1 timer=off window=1000,0,821x1080 client=813x1032 image=1728x2200 shown=810x1032 zoom=fit title=\"fax.dcx - page 2 of 4 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // The keys beside the underlined letters; each does what its item does, only while it is offered.
    {"ArrowsAndPageKeysStepWithoutTurningTheDirection", {"$DIR/ten.dcx"},
     "cmd 1100\nkey right\nkey left\nkey left\nkey pageup\nkey pagedown\nkey home\nkey end\n",
     "state menu=EEEEEGGGGEGE page=1 count=10 period=1000 dir=-1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGEGE page=2 count=10 period=1000 dir=-1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 2 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGEGE page=1 count=10 period=1000 dir=-1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGEGE page=10 count=10 period=1000 dir=-1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 10 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGEGE page=9 count=10 period=1000 dir=-1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 9 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGEGE page=10 count=10 period=1000 dir=-1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 10 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGEGE page=1 count=10 period=1000 dir=-1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 1 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGEGE page=10 count=10 period=1000 dir=-1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"ten.dcx - page 10 of 10 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"SpaceStartsPausesAndContinues", {"$DIR/three.dcx"}, "key space\nwait 1000\nkey space\nkey space\nwait 1000\n",
     "state menu=GGGGGEGEEGEE page=0 count=3 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=1 count=3 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEGEEGEGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=1 count=3 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=2 count=3 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 2 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"PlusAndMinusKeysAreFasterAndSlowerWhilePlaying", {"$DIR/three.dcx"},
     "key +\nkey space\nkey +\nkey =\nkey keypad+\nkey -\nkey keypad-\n",
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=3 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=3 period=500 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=3 period=250 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=3 period=125 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=3 period=250 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=0 count=3 period=500 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"ControlKeysOpenSaveAndExit", {"$DIR/three.dcx"}, "key ctrl+o\nkey ctrl+s\nkey ctrl+q\n",
     "dialog open \"Open a File\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "dialog save \"Save As\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=none title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"EscapeExits", {"$DIR/three.dcx"}, "key escape\n",
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=none title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // Nothing open: only Open's and Exit's keys do something; a letter without Ctrl is no key.
    {"KeysOfGreyedItemsDoNothing", {}, "key right\nkey space\nkey ctrl+s\nkey +\nkey o\nkey ctrl+o\n",
     "state menu=EGGGGGGGGGGE page=0 count=0 period=1000 dir=1 timer=off window=0,0,550x200 client=542x132 image=none title=\"HALVEX Movie Viewer 3.20\"\n"
     "state menu=EGGGGGGGGGGE page=0 count=0 period=1000 dir=1 timer=off window=0,0,550x200 client=542x132 image=none title=\"HALVEX Movie Viewer 3.20\"\n"
     "state menu=EGGGGGGGGGGE page=0 count=0 period=1000 dir=1 timer=off window=0,0,550x200 client=542x132 image=none title=\"HALVEX Movie Viewer 3.20\"\n"
     "state menu=EGGGGGGGGGGE page=0 count=0 period=1000 dir=1 timer=off window=0,0,550x200 client=542x132 image=none title=\"HALVEX Movie Viewer 3.20\"\n"
     "state menu=EGGGGGGGGGGE page=0 count=0 period=1000 dir=1 timer=off window=0,0,550x200 client=542x132 image=none title=\"HALVEX Movie Viewer 3.20\"\n"
     "dialog open \"Open a File\"\n"
     "state menu=EGGGGGGGGGGE page=0 count=0 period=1000 dir=1 timer=off window=0,0,550x200 client=542x132 image=none title=\"HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // The user sizes the window: the page is shown as large as the client area holds
    // beside its strip, up to 1:1. 600 x 600 leaves 589 x 552 for the fax page, and
    // 1552 x 1728 / 2200 of it; 200 x 200 wraps the bar onto 4 rows above 92 rows.
    {"SizedWindowShowsThePageAsLargeAsItHolds", {"$DIR/fax.dcx"}, "size 600 600\nsize 2000 2000\n",
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,600x600 client=592x552 image=1728x2200 shown=433x552 zoom=fit title=\"fax.dcx - page 1 of 4 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,2000x2000 client=1992x1952 image=1728x2200 shown=1533x1952 zoom=fit title=\"fax.dcx - page 1 of 4 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"SizedWindowShrinksAPageThatFittedAndGivesItBack", {"$DIR/three.dcx"}, "size 200 200\nsize 400 400\n",
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,200x200 client=192x92 image=320x240 shown=122x92 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,400x400 client=392x332 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // The fit is 810 x 1032 of 1728 x 2200. Ctrl+1 keeps the middle of what is shown
    // (405, 516) where it is: 864 - 405 = 459 and 1100 - 516 = 584 of the page at the
    // top-left; the bars take 16 pixels each. Ctrl+0 fits the window again. Ctrl+- from
    // the fit (0.47) is 1/3 (576 x 733, shown whole), Ctrl+= 1/2 (864 x 1100): 432 - 405
    // and 550 - 516, page pixels 54 and 68.
    {"ZoomKeysGoToOneToOneAndTheStepsBesideTheFit", {"$DIR/fax.dcx"}, "key ctrl+1\nkey ctrl+0\nkey ctrl+-\nkey ctrl+0\nkey ctrl+=\n",
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 zoom=100 scroll=459,584 title=\"fax.dcx - page 1 of 4 - 100% - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=813x1032 image=1728x2200 shown=810x1032 zoom=fit title=\"fax.dcx - page 1 of 4 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=813x1032 image=1728x2200 shown=576x733 zoom=33 title=\"fax.dcx - page 1 of 4 - 33% - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=813x1032 image=1728x2200 shown=810x1032 zoom=fit title=\"fax.dcx - page 1 of 4 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 shown=864x1100 zoom=50 scroll=54,68 title=\"fax.dcx - page 1 of 4 - 50% - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // Ctrl with the wheel zooms around the pointer, at (200, 100): of the fit's 810 x
    // 1032, 200 / 810 and 100 / 1032 of the page, which at 1/2 (864 x 1100) are 213
    // and 107: scrolled by 13 and 7, page pixels 26 and 14, the pixel under the
    // pointer (426, 214) of the page. Eight steps up to 800 % at once: 3408 - 200 and
    // 1712 - 100, page pixels 401 and 201; no further; two steps down to 400 %:
    // 1704 - 200 and 856 - 100, page pixels 376 and 189.
    {"ControlWheelZoomsAroundThePointerWithinItsSteps", {"$DIR/fax.dcx"}, "click 200 100\nwheel 1 ctrl\nwheel 20 ctrl\nwheel 1 ctrl\nwheel -2 ctrl\n",
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=813x1032 image=1728x2200 shown=810x1032 zoom=fit title=\"fax.dcx - page 1 of 4 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 shown=864x1100 zoom=50 scroll=26,14 title=\"fax.dcx - page 1 of 4 - 50% - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 shown=13824x17600 zoom=800 scroll=401,201 title=\"fax.dcx - page 1 of 4 - 800% - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 shown=13824x17600 zoom=800 scroll=401,201 title=\"fax.dcx - page 1 of 4 - 800% - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 shown=6912x8800 zoom=400 scroll=376,189 title=\"fax.dcx - page 1 of 4 - 400% - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // At 1:1 (the page at 459, 584 of it) the page follows a drag, up to its edges
    // (1728 - 797 and 2200 - 1016); Up takes a line of 32, a click nothing, the wheel
    // (where the pointer is, back in the window) away from the user three lines, a
    // page of the bar 1016; the thumb goes where it is dragged. The next page
    // keeps the zoom and the place; the fit again (the window fitted as at the start)
    // and the wheel turns the pages, towards the user the next.
    {"PageFollowsDragsKeysWheelAndBarsAndTheZoomStaysForTheNextPage", {"$DIR/fax.dcx"}, "key ctrl+1\ndrag 400 500 300 300\ndrag 100 100 -2000 -2000\nkey up\nclick 400 300\nwheel 1\nscrollbar v pagedown\nscrollbar h thumb 100\nscrollbar v top\nkey down\nkey right\nkey ctrl+0\nwheel -1\nwheel 1\n",
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 zoom=100 scroll=459,584 title=\"fax.dcx - page 1 of 4 - 100% - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 zoom=100 scroll=559,784 title=\"fax.dcx - page 1 of 4 - 100% - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 zoom=100 scroll=931,1184 title=\"fax.dcx - page 1 of 4 - 100% - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 zoom=100 scroll=931,1152 title=\"fax.dcx - page 1 of 4 - 100% - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 zoom=100 scroll=931,1152 title=\"fax.dcx - page 1 of 4 - 100% - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 zoom=100 scroll=931,1056 title=\"fax.dcx - page 1 of 4 - 100% - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 zoom=100 scroll=931,1184 title=\"fax.dcx - page 1 of 4 - 100% - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 zoom=100 scroll=100,1184 title=\"fax.dcx - page 1 of 4 - 100% - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 zoom=100 scroll=100,0 title=\"fax.dcx - page 1 of 4 - 100% - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 zoom=100 scroll=100,32 title=\"fax.dcx - page 1 of 4 - 100% - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 zoom=100 scroll=100,32 title=\"fax.dcx - page 2 of 4 - 100% - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=813x1032 image=1728x2200 shown=810x1032 zoom=fit title=\"fax.dcx - page 2 of 4 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=3 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=813x1032 image=1728x2200 shown=810x1032 zoom=fit title=\"fax.dcx - page 3 of 4 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=813x1032 image=1728x2200 shown=810x1032 zoom=fit title=\"fax.dcx - page 2 of 4 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // Another movie opens at the fit, the window fitted to it; from its 1:1 fit, 3/2
    // keeps the page's middle (160, 120) where it is: 240 - 160 and 180 - 120 of 480 x
    // 360, page pixels 53 and 40.
    {"AnotherMovieOpensAtTheFit", {"$DIR/fax.dcx"}, "key ctrl+1\nopen $DIR/three.dcx\ncmd 100\nkey ctrl+=\n",
     "state menu=EEEEEGGGGGEE page=1 count=4 period=1000 dir=1 timer=off window=0,0,821x1080 client=797x1016 image=1728x2200 zoom=100 scroll=459,584 title=\"fax.dcx - page 1 of 4 - 100% - HALVEX Movie Viewer 3.20\"\n"
     "dialog open \"Open a File\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 2 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=307x224 image=320x240 shown=480x360 zoom=150 scroll=53,40 title=\"three.dcx - page 2 of 3 - 150% - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // Without a movie the view's keys and the wheel do nothing.
    {"ViewKeysAndWheelWithoutAMovieDoNothing", {}, "key ctrl+1\nkey ctrl+=\nwheel -1\nwheel 1 ctrl\nkey down\n",
     "state menu=EGGGGGGGGGGE page=0 count=0 period=1000 dir=1 timer=off window=0,0,550x200 client=542x132 image=none title=\"HALVEX Movie Viewer 3.20\"\n"
     "state menu=EGGGGGGGGGGE page=0 count=0 period=1000 dir=1 timer=off window=0,0,550x200 client=542x132 image=none title=\"HALVEX Movie Viewer 3.20\"\n"
     "state menu=EGGGGGGGGGGE page=0 count=0 period=1000 dir=1 timer=off window=0,0,550x200 client=542x132 image=none title=\"HALVEX Movie Viewer 3.20\"\n"
     "state menu=EGGGGGGGGGGE page=0 count=0 period=1000 dir=1 timer=off window=0,0,550x200 client=542x132 image=none title=\"HALVEX Movie Viewer 3.20\"\n"
     "state menu=EGGGGGGGGGGE page=0 count=0 period=1000 dir=1 timer=off window=0,0,550x200 client=542x132 image=none title=\"HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    // A window the user sized (500 x 400: the bar on two rows, 492 x 332 left, 489 x
    // 332 beside the strip) keeps its size for pages of other sizes, each page
    // fitted into it; another movie fits the window again.
    {"WindowTheUserSizedKeepsItsSizeForPagesOfOtherSizes", {"$DIR/mixed.dcx"},
     "size 500 400\ncmd 500\ncmd 500\nkey ctrl+0\nopen $DIR/three.dcx\ncmd 100\n",
     "state menu=EEEEEGGGGGEE page=1 count=5 period=1000 dir=1 timer=off window=0,0,500x400 client=492x332 image=640x480 shown=442x332 zoom=fit title=\"mixed.dcx - page 1 of 5 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=5 period=1000 dir=1 timer=off window=0,0,500x400 client=492x332 image=1024x768 shown=442x332 zoom=fit title=\"mixed.dcx - page 2 of 5 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=3 count=5 period=1000 dir=1 timer=off window=0,0,500x400 client=492x332 image=100x1 zoom=fit title=\"mixed.dcx - page 3 of 5 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=EEEEEGGGGGEE page=3 count=5 period=1000 dir=1 timer=off window=0,0,500x400 client=492x332 image=100x1 zoom=fit title=\"mixed.dcx - page 3 of 5 - HALVEX Movie Viewer 3.20\"\n"
     "dialog open \"Open a File\"\n"
     "state menu=EEEEEGGGGGEE page=2 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 2 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"ExitReleasesTheImage", {"$DIR/three.dcx"}, "cmd 1200\n",
     "state menu=EEEEEGGGGGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=none title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
    {"CloseWhilePlayingEndsTheTimer", {"$DIR/three.dcx"}, "cmd 400\nwait 1000\nclose\n",
     "state menu=GGGGGEGEEGEE page=0 count=3 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=1 count=3 period=1000 dir=1 timer=on window=0,0,331x308 client=323x240 image=320x240 zoom=fit title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "state menu=GGGGGEGEEGEE page=1 count=3 period=1000 dir=1 timer=off window=0,0,331x308 client=323x240 image=none title=\"three.dcx - page 1 of 3 - HALVEX Movie Viewer 3.20\"\n"
     "exit 0\n"},
};

// GoogleTest calls this to show the parameter when a test fails. It is found by argument-dependent
// lookup, so it must stay in the same namespace as Scenario and keep this name and signature;
// otherwise the library falls back, without any error, to dumping the struct's bytes. Only the
// name is written, since the script and trace run over many lines and a failed comparison prints
// the trace anyway. A failure then ends with "where GetParam() = StepWrapsForwards".
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// Binds the parameter type to the suite and gives its tests GetParam(). It has no members because
// a scenario keeps nothing in the fixture: GoogleTest builds a new object for each row, so
// anything added here would start afresh with each scenario. The class name ties together TEST_P
// and the instantiation below and has to be the same in both.
class ScenarioTest : public testing::TestWithParam<Scenario> {};

// Plays one row. The fixture folder is put into the arguments, the script and the expected trace,
// the viewer is run once through RunReplay, and the text that comes back is compared as a whole.
// The expected trace needs the folder too, because message boxes quote full paths:
// SaveFailuresShowTheirBoxes expects "$DIR/nodir/x.bmp" inside the text of its box. A new scenario
// needs only a new row in the table; this body has no special cases for single rows.
TEST_P(ScenarioTest, GivesItsTrace) {
  // A reference is enough: GoogleTest keeps the parameter alive while the test runs. The row is
  // const and stays as written, so the expanded strings are made as separate values below.
  const Scenario& s = GetParam();
  // A list of its own, because the row's arguments still hold "$DIR" and cannot be changed in
  // place. For a row without arguments the loop below adds nothing, and the viewer is started with
  // an empty list, which is what StartedWithoutArguments tests.
  std::vector<std::string> arguments;
  // Each argument is expanded by itself, not joined into one line first, so a blank in the fixture
  // folder's own path cannot split an argument in two. The marker need not come first:
  // StartupSkipsLeadingWhiteSpace has a blank and a tab before "$DIR", and these must reach the
  // viewer untouched, since skipping them is what that row tests. Order is kept, which matters for
  // the row whose second argument, "extra", has to be ignored.
  for (const std::string& a : s.arguments) arguments.push_back(WithDir(a));
  // The traces must be equal to the last character, so an extra state line, a missing dialog line
  // or a changed window title fails the row. That is how rows check that something did not happen:
  // after "cmd 150", an item number the menu does not have, the expected state line is simply the
  // one before it again. A change to the state line's format or to the title's wording therefore
  // means changing nearly the whole table. On a mismatch GoogleTest prints both texts and, for
  // texts of several lines, a line-by-line difference.
  EXPECT_EQ(RunReplay(arguments, WithDir(s.script)), WithDir(s.trace));
}

// Without an instantiation a TEST_P has no rows to run. ValuesIn copies the array's elements, and
// the lambda names each test after its row instead of its index, so a row put in the middle does
// not rename those after it and a single scenario can be picked with
// --gtest_filter=Viewer/ScenarioTest.GivesItsTrace/EscapeExits. The names are checked when the
// tests are registered: a duplicate or an illegal character ends the program before a single test
// has run, not just the row concerned.
INSTANTIATE_TEST_SUITE_P(Viewer, ScenarioTest, testing::ValuesIn(Scenarios),
                         [](const testing::TestParamInfo<Scenario>& param) { return param.param.name; });

}  // namespace

namespace {

// The window after a start-up load: client area three pixels wider than the
// displayed page and exactly as high, sideways for EXIF orientations 5 to 8 (the
// toolkit's codes 5, 4, 7, 8), and still as high when the menu bar wraps onto
// many rows (6 rows over the least window's client width, 128, wider than the
// 100-pixel page and its strip).
TEST(WindowFit, ClientAreaFitsTheDisplayedPage) {
  // "file" is a bare name in the fixture folder; the loop adds the folder, so "$DIR" has no place
  // here. "window" is a stretch of the state line copied exactly as the trace prints it: position
  // and outer size, one blank, then the client area. Both fields must stay next to each other and
  // in this order, because they are looked for as one piece of text.
  struct Case { const char* file; const char* window; };
  // The outer size follows from the client area: 8 pixels more in width, and in height 28 plus 20
  // for each row of the menu bar. For page640.pcx the client area is 640 + 3 = 643 by 480 and the
  // bar has one row, giving 651 x 528. For exif5.jpg to exif8.jpg the sides change places, 480 + 3
  // = 483 by 640; at that width the bar needs two rows, so 640 + 28 + 40 = 708. For narrow.pcx 100
  // + 3 would be less than the least client width, 128, where six rows give 300 + 28 + 120 = 448.
  const Case cases[] = {
      {"page640.pcx", "window=0,0,651x528 client=643x480"}, {"exif1.jpg", "window=0,0,651x528 client=643x480"},
      {"exif2.jpg", "window=0,0,651x528 client=643x480"},   {"exif3.jpg", "window=0,0,651x528 client=643x480"},
      {"exif4.jpg", "window=0,0,651x528 client=643x480"},   {"exif5.jpg", "window=0,0,491x708 client=483x640"},
      {"exif6.jpg", "window=0,0,491x708 client=483x640"},   {"exif7.jpg", "window=0,0,491x708 client=483x640"},
      {"exif8.jpg", "window=0,0,491x708 client=483x640"},   {"narrow.pcx", "window=0,0,136x448 client=128x300"},
      {"tiny.pcx", "window=0,0,136x228 client=128x80"},
  };
  // Each file gets a run of its own, so the window's size and position start from the same point
  // and nothing is carried over from the page before. Since the check below is an EXPECT and not
  // an ASSERT, a file that fails does not hide the results of those after it.
  for (const Case& c : cases) {
    // Adds the file's name to a failure reported in this turn of the loop. The check's own message
    // shows only the trace, and several files share the same expected window, so the line number
    // and the expected text would not tell which case failed. The note goes away at the end of the
    // turn.
    SCOPED_TRACE(c.file);
    // "state" only prints where the viewer stands, so what is measured is the window as the
    // start-up load left it, with no command in between that could fit it again. A file that
    // cannot be loaded at start-up gives no message; the window then keeps its empty size, 550x200
    // with a client area of 542x132, which matches none of the cases, so a missing or unreadable
    // fixture fails here and does not pass unnoticed.
    std::string trace = RunReplay({FixtureDir() + "/" + c.file}, "state\n");
    // Only the geometry is looked for, not the whole line, so this test does not depend on the
    // menu letters, the title, or the image size before turning. find gives npos when the text is
    // absent. EXPECT_NE alone would then print two equal numbers, which is why the full trace is
    // added to the message: it shows the window and client sizes that did come out.
    EXPECT_NE(trace.find(c.window), std::string::npos) << trace;
  }
}

}  // namespace
