// Fuzz target: models in the accepted subset with odd topologies and odd
// numbers, made by the mutator of model.h, through the whole pipeline with
// the checks of harness.h (tables and files against the plain reference)
// and, for every model as the mutator writes it, the reader's tables.
// Now and then the model's text is also mutated byte by byte, so that the
// reader meets damaged models too. Built with FUZZ_WORKERS, every model runs
// on one worker and on that many, each split of the stages in that many
// parts however small it is, and the two runs' outputs are compared.
#include <cstring>
#include <random>
#include <string>

#include "harness.h"
#include "model.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

size_t Store(const std::string& text, uint8_t* data, size_t maxSize) {
  size_t n = text.size() < maxSize ? text.size() : maxSize;
  memcpy(data, text.data(), n);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExpectedMesh mesh;
  bool known = MeshOfModelText(std::string(reinterpret_cast<const char*>(data), size), &mesh);
#ifdef FUZZ_WORKERS
  AbortOnFault(RunOnWorkersAndCompare(data, size, known ? &mesh : nullptr, FUZZ_WORKERS));
#else
  RunOrAbort(data, size, known ? &mesh : nullptr);
#endif
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  std::mt19937 rng(seed);
  if (rng() % 20 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  Model model;
  if (!ReadModel(std::string(reinterpret_cast<const char*>(data), size), &model) || rng() % 50 == 0)
    model = RandomModel(rng);
  MutateModel(model, rng);
  return Store(WriteModel(model), data, maxSize);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2, size_t size2,
                                            uint8_t* out, size_t maxOutSize, unsigned int seed) {
  std::mt19937 rng(seed);
  Model first, second;
  if (!ReadModel(std::string(reinterpret_cast<const char*>(data1), size1), &first)) first = RandomModel(rng);
  if (ReadModel(std::string(reinterpret_cast<const char*>(data2), size2), &second)) CrossModels(first, second, rng);
  return Store(WriteModel(first), out, maxOutSize);
}
