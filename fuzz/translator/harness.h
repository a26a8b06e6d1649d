// Runs ostrel's whole pipeline in this process on one input as "a.wrl", in a
// scratch directory of its own, and checks what it did:
//   - the console shows only printable text, and a refused input gets one
//     short line;
//   - a run that ends early (input refused) leaves no output file;
//   - no temporary file stays behind, and every table is either one that
//     lives until the end or freed;
//   - the tables keep their invariants (every eot slot within the edge
//     table, every boundary node a node, each node's range holding each of
//     its edges once, ...);
//   - on models of up to kReferenceTriangles triangles, every table, the
//     console text and both files equal those of the plain implementation
//     in reference.h.
// Every table is freed afterwards, so input after input runs in one process.
// Runs on several workers are checked the same way and compared with the
// run on one.
//
// The merge angle is 1, or the number after "# merge angle " when the
// input's second line begins with that; polygons are split when one of its
// first lines is "# triangulate". A gzip input is looked into decompressed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

const int32_t kReferenceTriangles = 1000;

// An input that holds this line is two files: what stands before it is
// a.wrl, what follows it b.wrl, which a.wrl may inline.
const char kSecondFile[] = "\n#-- b.wrl --\n";

// The mesh tables that ReadVrml must fill, where the input's maker knows them.
struct ExpectedMesh {
  std::vector<std::array<double, 3>> x;  // compared bit for bit: -0.0 is not 0
  std::vector<std::array<int32_t, 3>> node;
  std::vector<int32_t> iflag;
};

// The text of an input: the bytes, or what a gzip input decompresses to
// (nothing when it does not).
std::string TextOfInput(const std::string& bytes);
// The text as a gzip file.
std::string GzipText(const std::string& text);

// What a run showed and wrote, the files' time stamps masked.
struct RunOutputs {
  std::string console, deck, nas;
};

// What went wrong, or an empty text when every check held. The stages work
// with `workers` workers, each split in that many parts however small.
std::string RunAndCheck(const uint8_t* data, size_t size, const ExpectedMesh* expected = nullptr, int workers = 1,
                        RunOutputs* outputs = nullptr);

// RunAndCheck on one worker and on `workers`, and the console and both files
// of the two runs compared.
std::string RunOnWorkersAndCompare(const uint8_t* data, size_t size, const ExpectedMesh* expected, int workers);

// For the fuzz targets: a fault is printed on standard error and aborts,
// which libFuzzer reports as a crash.
void AbortOnFault(const std::string& fault);
void RunOrAbort(const uint8_t* data, size_t size, const ExpectedMesh* expected = nullptr);
