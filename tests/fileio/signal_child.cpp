// The process the signal tests end: it takes the lock of its outputs, opens
// both, writes half of each and stops itself (SIGSTOP) for the test to send
// it a signal; when it goes on, it finishes both files.
//
//   fileio_signal_child SIGNAL DECK BULK [ignore]
//
// Status 3: the program's run-time handles SIGNAL itself (the address
// sanitizer's SIGSEGV), so the writer leaves it alone. A signal that whatever
// started the tests ignores is set back to its default action first. With "ignore" the
// signal is ignored, as ostrel ignores SIGPIPE.
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include "fileio/fileio.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const int signal = std::atoi(argv[1]);
  struct sigaction old;
  if (sigaction(signal, nullptr, &old) != 0) return 2;
  if (argc > 4 && std::strcmp(argv[4], "ignore") == 0) ::signal(signal, SIG_IGN);
  else if (old.sa_handler == SIG_IGN) ::signal(signal, SIG_DFL);
  else if (old.sa_handler != SIG_DFL) return 3;
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);  // the signals that dump core leave no core file
  fileio::OutputFile deck, bulk;
  if (fileio::LockOutputs(argv[2], false) != fileio::LOCK_TAKEN || !fileio::OpenOutput(&deck, argv[2]) ||
      !fileio::OpenOutput(&bulk, argv[3]))
    return 1;
  fileio::WriteText(&deck, "half of a deck");
  fileio::WriteText(&bulk, "half of the bulk data");
  raise(SIGSTOP);
  fileio::WriteText(&deck, ", the rest");
  fileio::WriteText(&bulk, ", the rest");
  bool written = fileio::CloseOutput(&deck) && fileio::CloseOutput(&bulk);
  fileio::UnlockOutputs();
  return written ? 0 : 1;
}
