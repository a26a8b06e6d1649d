// Every input that ever made an ostrel fuzz target fail is kept under
// fuzz/crashers/ostrel/ and goes through the fuzz targets' checks again
// (fuzz/translator/harness.h): the whole pipeline under the table
// invariants and the plain reference, and, for a model written as the
// mesh target's mutator writes it, the reader's tables; on one worker and on
// eight, every split of the stages in eight parts, with the same outputs.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/translator/harness.h"
#include "fuzz/translator/model.h"

namespace {

TEST(Crashers, PassEveryFuzzCheck) {
  std::vector<std::string> names;
  if (DIR* d = opendir(CRASHERS_DIR)) {
    while (dirent* entry = readdir(d))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    std::ifstream in(std::string(CRASHERS_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string input = text.str();
    ExpectedMesh mesh;
    bool known = MeshOfModelText(input, &mesh);
    EXPECT_EQ(RunOnWorkersAndCompare(reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                                     known ? &mesh : nullptr, 8),
              "")
        << name;
  }
}

}  // namespace
