#include "version.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

TEST(VersionTest, NumberFollowedDirectlyByTheBuildLabel) {
  // The label as the build was configured, handed to this test apart from
  // the generated header the library reads.
  EXPECT_EQ(Version, std::string("0.1") + QUORBEL_EXPECTED_LABEL);
  EXPECT_EQ(Version.rfind("0.1", 0), 0u);
}

TEST(VersionTest, DefaultLabel) {
  if (std::string(QUORBEL_EXPECTED_LABEL) != "dev-20150901-e7dc663")
    GTEST_SKIP() << "built with the label " << QUORBEL_EXPECTED_LABEL;
  EXPECT_EQ(Version, "0.1dev-20150901-e7dc663");
}

}  // namespace
}  // namespace quorbel
