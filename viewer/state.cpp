// The viewer's process-wide state and its initial values.
#include "viewer/viewer.h"

// Defines the state that the viewer's message handlers share, starting with no movie and playback
// set forwards at one tick a second.
LoadOptionsRecord LoadOptions{};
// An alias, not a copy: refilling LoadOptions also overwrites the current page.
int32_t& CurrentPage = LoadOptions.PageNumber;
int32_t PageCount = 0;
int32_t TimerPeriod = 1000;
int32_t Direction = +1;
int32_t SplitNaming = 0;
int32_t SplitRunning = 0;
int32_t SavedPeriod = 0;
int32_t SplitErrorShowing = 0;
std::string CommandFile;
char MovieFile[MAX_PATH] = "";
BitmapRecord Bitmap{};
FileInfoRecord FileInfo{};
SaveOptionsRecord SaveOptions{};
HPALETTE Palette = nullptr;
int32_t FittedWidth = 0, FittedHeight = 0;
int32_t ShownWidth = 0, ShownHeight = 0;
// FIT is -1, so test for it before indexing ZoomSteps.
int32_t ZoomStep = FIT;
int32_t ScrollX = 0, ScrollY = 0;
int32_t ShownPage = 0;
bool WindowSizedByUser = false;
HMENU MainMenu = nullptr;
HCURSOR SavedCursor = nullptr;
char MessageText[2 * MAX_PATH] = "";

SaveSettings LastSaveSettings{};
char BaseName[MAX_PATH] = "";
int32_t BaseLength = 0;
// Four characters and the terminating null.
char Extension[5] = "";
char SplitFileName[MAX_PATH] = "";

OPENFILENAMEA SaveFileName{};
SaveDialogRecord SaveDialog{};
