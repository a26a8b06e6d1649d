// Modal calls: message boxes and the file dialogs, answered from the scripted
// answers and recorded, each held open for HeadlessHoldModals' time.
#include <cstring>

#include "platform/headless/headless_internal.h"

// Records the modal call, tells the observer, and holds it open for its time.
static void HeadlessOpenModal(HeadlessModal modal) {
  ++Headless.modalDepth;
  modal.depth = Headless.modalDepth;
  Headless.modals.push_back(modal);
  if (Headless.modalObserver) Headless.modalObserver(modal, Headless.modalContext);
  if (Headless.modalHold > 0) HeadlessRunModalLoop();
  --Headless.modalDepth;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR title, UINT type) {
  HeadlessOpenModal({HEADLESS_MESSAGE_BOX, text ? text : "", title ? title : "", type, {}, "", 0});
  return IDOK;
}

BOOL PlatformOpenFileDialog(HWND, OPENFILENAMEA* ofn) {
  if (ofn == nullptr) return FALSE;
  HeadlessModal modal{HEADLESS_OPEN_DIALOG, "", ofn->lpstrTitle ? ofn->lpstrTitle : "", 0, {}, ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "", 0};
  for (const char* f = ofn->lpstrFilter; f != nullptr && *f; f += std::strlen(f) + 1) modal.filters.push_back(f);
  HeadlessOpenModal(modal);

  if (Headless.openAnswers.empty()) return FALSE;
  std::string path = Headless.openAnswers.front();
  Headless.openAnswers.pop_front();
  return DialogReturnPath(ofn, path.c_str());
}

BOOL PlatformSaveFileDialog(HWND, OPENFILENAMEA* ofn, PlatformSaveChoices* choices) {
  if (ofn == nullptr || choices == nullptr) return FALSE;
  HeadlessOpenModal({HEADLESS_SAVE_DIALOG, "", ofn->lpstrTitle ? ofn->lpstrTitle : "", 0, {}, ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "", 0});

  if (Headless.saveAnswers.empty()) return FALSE;
  HeadlessSaveAnswer answer = Headless.saveAnswers.front();
  Headless.saveAnswers.pop_front();
  if (!DialogReturnPath(ofn, answer.path.c_str())) return FALSE;
  choices->format = answer.format;
  choices->bitsPerPixel = answer.bitsPerPixel;
  choices->quality = answer.quality;
  choices->mode = answer.mode;
  choices->count = answer.count;
  return TRUE;
}

void HeadlessAnswerOpenDialog(const std::string& path) { Headless.openAnswers.push_back(path); }
void HeadlessCancelOpenDialog() { Headless.openAnswers.push_back(""); }
void HeadlessAnswerSaveDialog(const HeadlessSaveAnswer& answer) { Headless.saveAnswers.push_back(answer); }
void HeadlessCancelSaveDialog() { Headless.saveAnswers.push_back(HeadlessSaveAnswer{"", 0, 0, 0}); }
void HeadlessHoldModals(uint32_t ms) { Headless.modalHold = ms; }

const std::vector<HeadlessModal>& HeadlessModals() { return Headless.modals; }
void HeadlessSetModalObserver(HeadlessModalObserver observer, void* context) {
  Headless.modalObserver = observer;
  Headless.modalContext = context;
}
const std::vector<HeadlessPaint>& HeadlessPaints() { return Headless.paints; }
