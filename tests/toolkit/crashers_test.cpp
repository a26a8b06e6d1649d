// Every input that ever made a toolkit fuzz target fail is kept under
// fuzz/crashers/toolkit/ and goes through all the fuzz targets' checks again
// (fuzz/toolkit/checks.h): each decoder, the write round trip and the DCX edits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/toolkit/checks.h"

namespace {

TEST(ToolkitCrashers, PassEveryFuzzCheck) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TOOLKIT_CRASHERS_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(CheckEverything(reinterpret_cast<const uint8_t*>(input.data()), input.size()), "") << entry.path();
    ++count;
  }
  EXPECT_GT(count, 0u);
}

}  // namespace
