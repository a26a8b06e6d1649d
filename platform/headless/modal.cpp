// Modal calls: message boxes and the file dialogs, answered from the scripted
// answers and recorded, each held open for HeadlessHoldModals' time. Every file
// dialog ends through DialogReturnPath, a cancel with no path.
#include <cstring>

#include "platform/headless/headless_internal.h"

// Records the modal call, tells the observer, and holds it open for its time.
static void HeadlessOpenModal(HeadlessModal modal) {
  // Raised before the observer and the loop run, so a modal call made from either is recorded one
  // deeper: a box opened by a timer tick while a dialog is held gets depth 2, the dialog has 1.
  ++Headless.modalDepth;
  modal.depth = Headless.modalDepth;
  Headless.modals.push_back(modal);
  // The observer gets the local record, not the stored one, since a nested modal call can grow the
  // vector and move its elements.
  if (Headless.modalObserver) Headless.modalObserver(modal, Headless.modalContext);
  if (Headless.modalHold > 0) HeadlessRunModalLoop();
  --Headless.modalDepth;
}

static HeadlessModal HeadlessDialog(HeadlessModalKind kind, const OPENFILENAMEA* ofn) {
  HeadlessModal modal{};
  modal.kind = kind;
  modal.title = ofn->lpstrTitle ? ofn->lpstrTitle : "";
  modal.folder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
  modal.file = ofn->lpstrFile ? ofn->lpstrFile : "";
  return modal;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR title, UINT type) {
  HeadlessModal modal{};
  modal.kind = HEADLESS_MESSAGE_BOX;
  modal.text = text ? text : "";
  modal.title = title ? title : "";
  modal.type = type;
  modal.answer = IDOK;
  // The mask drops the icon and default-button bits: 0x0134 gives 4, MB_YESNO, and its 0x0100 bit
  // makes IDNO the default. Other boxes answer IDOK and leave the queue alone.
  if ((type & MB_TYPEMASK) == MB_YESNO) {
    modal.answer = (type & MB_DEFBUTTON2) ? IDNO : IDYES;
    if (!Headless.boxAnswers.empty()) {
      // Taken before the box opens, so a yes/no box nested in its hold gets the following answer.
      modal.answer = Headless.boxAnswers.front();
      Headless.boxAnswers.pop_front();
    }
  }
  HeadlessOpenModal(modal);
  return modal.answer;
}

BOOL PlatformOpenFileDialog(HWND, OPENFILENAMEA* ofn) {
  if (ofn == nullptr) return FALSE;
  HeadlessModal modal = HeadlessDialog(HEADLESS_OPEN_DIALOG, ofn);
  // Steps over each string's terminator until an empty string: "A\0*.a\0\0" gives "A" and "*.a".
  for (const char* f = ofn->lpstrFilter; f != nullptr && *f; f += std::strlen(f) + 1) modal.filters.push_back(f);
  HeadlessOpenModal(modal);

  std::string path;  // none: cancelled
  // Read after the hold, so an answer queued by the observer or during the loop still counts, and
  // a nested open dialog takes its answer first.
  if (!Headless.openAnswers.empty()) {
    path = Headless.openAnswers.front();
    Headless.openAnswers.pop_front();
  }
  return DialogReturnPath(ofn, path.c_str());
}

BOOL PlatformSaveFileDialog(HWND, OPENFILENAMEA* ofn, PlatformSaveChoices* choices) {
  if (ofn == nullptr || choices == nullptr) return FALSE;
  HeadlessModal modal = HeadlessDialog(HEADLESS_SAVE_DIALOG, ofn);
  modal.format = choices->format;
  modal.bitsPerPixel = choices->bitsPerPixel;
  modal.quality = choices->quality;
  HeadlessOpenModal(modal);

  HeadlessSaveAnswer answer{"", 0, 0, 0};  // none: cancelled
  if (!Headless.saveAnswers.empty()) {
    answer = Headless.saveAnswers.front();
    Headless.saveAnswers.pop_front();
  }
  // On a cancel or a path that does not fit, the caller's choices stay untouched.
  if (!DialogReturnPath(ofn, answer.path.c_str())) return FALSE;
  choices->format = answer.format;
  choices->bitsPerPixel = answer.bitsPerPixel;
  choices->quality = answer.quality;
  choices->mode = answer.mode;
  choices->count = answer.count;
  return TRUE;
}

void HeadlessAnswerOpenDialog(const std::string& path) { Headless.openAnswers.push_back(path); }
// Queued like an answer, so a cancel keeps its turn among the paths; an empty queue cancels too.
void HeadlessCancelOpenDialog() { Headless.openAnswers.push_back(""); }
void HeadlessAnswerSaveDialog(const HeadlessSaveAnswer& answer) { Headless.saveAnswers.push_back(answer); }
void HeadlessCancelSaveDialog() { Headless.saveAnswers.push_back(HeadlessSaveAnswer{"", 0, 0, 0}); }
void HeadlessHoldModals(uint32_t ms) { Headless.modalHold = ms; }
void HeadlessAnswerMessageBox(int button) { Headless.boxAnswers.push_back(button); }

// The live record: a later modal call can invalidate references to its elements.
const std::vector<HeadlessModal>& HeadlessModals() { return Headless.modals; }
void HeadlessSetModalObserver(HeadlessModalObserver observer, void* context) {
  Headless.modalObserver = observer;
  Headless.modalContext = context;
}
const std::vector<HeadlessPaint>& HeadlessPaints() { return Headless.paints; }
