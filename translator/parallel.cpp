#include "translator/parallel.h"

#include "translator/os.h"

int WorkerCount() {
  static const int count = UsableCores() > 8 ? 8 : UsableCores();
  return count;
}
