// Models in the accepted VRML subset, for the grammar-aware mutator: a model
// is read back from the text it was written as, changed by one to a few
// mutations that make odd topologies and odd numbers, and written again in
// one of the layouts real exporters use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "harness.h"

struct ModelShape {
  std::vector<std::array<std::string, 3>> points;  // the coordinates as written
  std::vector<std::array<int32_t, 3>> triangles;   // 0-based indices into points
  bool indexFirst = false;                         // the index array before the point array
};

struct Model {
  std::string angle;  // the merge angle line's number; empty for the default
  std::vector<ModelShape> shapes;
  bool commas = false;
  bool crlf = false;
};

// Models stay small enough for the plain reference implementation.
const size_t kMaxModelTriangles = 160;
const size_t kMaxShapePoints = 300;

// Reads a model from text that WriteModel wrote (or anything close to it);
// false when no shape with a point array is found.
bool ReadModel(const std::string& text, Model* model);

std::string WriteModel(const Model& model);

// A small model of one to three primitives.
Model RandomModel(std::mt19937& rng);

// Applies one to four mutations.
void MutateModel(Model& model, std::mt19937& rng);

// The mesh tables of a model whose text is exactly what WriteModel writes
// for it; false for any other text.
bool MeshOfModelText(const std::string& text, ExpectedMesh* mesh);

// Moves shapes of `other` into `model`.
void CrossModels(Model& model, const Model& other, std::mt19937& rng);
