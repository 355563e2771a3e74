#include "mss/fuzz_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quorbel::mss::fuzz {
namespace {

namespace fs = std::filesystem;

// The inputs kept from fuzzing runs, each a case that once broke a check or
// stresses a limit: testdata/fuzz for the parser, testdata/fuzz-rules for
// evaluation and the cascade. Every one of them goes through both checks.
TEST(FuzzChecks, KeptInputs) {
  int n = 0;
  for (const char* kept : {"fuzz", "fuzz-rules"}) {
    const fs::path dir = fs::path(QUORBEL_TESTDATA) / kept;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::ifstream in(e.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      EXPECT_EQ(CheckParse(text), "") << e.path();
      EXPECT_EQ(CheckLayerRules(text), "") << e.path();
      ++n;
    }
  }
  EXPECT_GT(n, 4);
}

}  // namespace
}  // namespace quorbel::mss::fuzz
