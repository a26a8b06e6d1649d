// Fuzz target: models in the accepted subset with odd topologies and odd
// numbers, made by the mutator of model.h, through the whole pipeline with
// the checks of harness.h (tables and files against the plain reference).
// Now and then the model's text is also mutated byte by byte, so that the
// reader meets damaged models too.
#include <cstdlib>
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

// A coordinate as the accepted syntax reads it: the longest prefix that is a
// decimal number (sign, digits with a point and fraction, an exponent), or 0.
double Coordinate(const std::string& field) {
  size_t i = field[0] == '+' || field[0] == '-';
  size_t digits = 0;
  auto isDigit = [&](size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '9'; };
  for (; isDigit(i); ++i) ++digits;
  if (i < field.size() && field[i] == '.')
    for (++i; isDigit(i); ++i) ++digits;
  if (digits == 0) return 0.0;
  if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
    size_t j = i + 1;
    if (j < field.size() && (field[j] == '+' || field[j] == '-')) ++j;
    if (isDigit(j)) {
      while (isDigit(j)) ++j;
      i = j;
    }
  }
  return strtod(field.substr(0, i).c_str(), nullptr);
}

// The tables of a model that is exactly as WriteModel writes it.
bool MeshOf(const std::string& text, ExpectedMesh* mesh) {
  Model model;
  if (!ReadModel(text, &model) || WriteModel(model) != text) return false;
  for (size_t s = 0; s < model.shapes.size(); ++s) {
    int32_t offset = static_cast<int32_t>(mesh->x.size());
    for (const auto& p : model.shapes[s].points)
      mesh->x.push_back({Coordinate(p[0]), Coordinate(p[1]), Coordinate(p[2])});
    for (const auto& t : model.shapes[s].triangles) {
      mesh->node.push_back({t[0] + offset + 1, t[1] + offset + 1, t[2] + offset + 1});
      mesh->iflag.push_back(static_cast<int32_t>(s) + 1);
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExpectedMesh mesh;
  bool known = MeshOf(std::string(reinterpret_cast<const char*>(data), size), &mesh);
  RunOrAbort(data, size, known ? &mesh : nullptr);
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
