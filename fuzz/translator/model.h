// Models for the grammar-aware mutator: a model is read back from the text
// it was written as, changed by one to a few mutations that make odd
// topologies and odd numbers, and written again in one of the layouts real
// exporters use: one point or face a line, whole arrays on one line with
// glued brackets, several a line with the first point on the bracket's line,
// glued braces with comments; with DEF/USE, a PROTO whose shape is no model
// shape, comments inside the arrays, quads, and gzip, and as scenes (ccw
// FALSE, VRML 1.0, instances placed with --transforms, an Inline of a second
// file); or in OBJ, PLY, OFF or STL, with the edge cases of their writers.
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

enum Layout { kLines, kOneLine, kSeveralALine, kGluedBraces, kLayouts };

// The format a model is written in: VRML in the layouts above, or one of the
// other formats read, with the edge cases their writers produce, chosen by
// the bits of the model's `variant` (model.cpp tells which bit is which).
// PLY, OFF and a binary STL hold one block: the shapes are joined into one.
enum Format { kVrml, kObj, kPlyAscii, kPlyLittle, kPlyBig, kOff, kStlAscii, kStlBinary, kFormats };

struct Model {
  std::string angle;  // the merge angle line's number; empty for the default
  std::vector<ModelShape> shapes;
  bool commas = false;
  bool crlf = false;
  int layout = kLines;
  bool defs = false;      // DEF names, and coord USE where a shape has the points of an earlier one
  bool proto = false;     // a PROTO declaration holding a shape first
  bool comments = false;  // comments inside the arrays
  bool quads = false;     // triangle pairs a b c, a c d written as quads a b c d (read with --triangulate)
  bool gzip = false;      // the text gzip-compressed
  int format = kVrml;
  uint32_t variant = 0;
  // VRML only:
  bool ccwFalse = false;  // the face sets say ccw FALSE and list their corners backwards (not with quads)
  bool vrml1 = false;     // VRML 1.0: a Separator with a Coordinate3 and an IndexedFaceSet a shape
  bool transforms = false;         // read with --transforms ("# transforms"): instances are blocks too
  std::vector<int32_t> instances;  // shapes USEd again after all of them, under a Transform that moves nothing
  int32_t inlined = 0;             // the last shapes stand in the second file, b.wrl, inlined where they would be
};

// Models stay small enough for the plain reference implementation.
const size_t kMaxModelTriangles = 160;
const size_t kMaxShapePoints = 300;
const size_t kMaxInstances = 4;

// Reads a model from the bytes that WriteModel wrote (or anything close to
// them); false when no shape is found.
bool ReadModel(const std::string& bytes, Model* model);

// The model's file: its text, gzip-compressed for a gzip model.
std::string WriteModel(const Model& model);

// A small model of one to three primitives.
Model RandomModel(std::mt19937& rng);

// Applies one to four mutations.
void MutateModel(Model& model, std::mt19937& rng);

// The mesh tables of a model whose bytes are exactly what WriteModel writes
// for it (the text, for a gzip model); false for anything else.
bool MeshOfModelText(const std::string& bytes, ExpectedMesh* mesh);

// Moves shapes of `other` into `model`.
void CrossModels(Model& model, const Model& other, std::mt19937& rng);
