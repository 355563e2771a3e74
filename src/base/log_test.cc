#include "base/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

namespace quorbel::base {
namespace {

// Fixed local time so the expected text does not depend on the machine.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz) saved_ = tz, hadTZ_ = true;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTZ_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool hadTZ_ = false;
};

TEST_F(LogTest, LineFormTwoDigitFields) {
  // 2015-09-01 07:05:09 UTC: single-digit month, day, hour, minute and second.
  EXPECT_EQ(LogLine("File not found: a.shp", 1441091109),
            "2015/09/01 07:05:09 File not found: a.shp\n");
  // Year 1970 and midnight.
  EXPECT_EQ(LogLine("x", 0), "1970/01/01 00:00:00 x\n");
  EXPECT_EQ(LogLine("", 0), "1970/01/01 00:00:00 \n");
}

TEST_F(LogTest, WritesOneLineToStandardError) {
  ::testing::internal::CaptureStderr();
  Log("error building map: bad");
  Logs("File not found: ", std::string("b.ttf"));
  std::string got = ::testing::internal::GetCapturedStderr();
  std::regex want(
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d error building map: bad\n"
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d File not found: b.ttf\n");
  EXPECT_TRUE(std::regex_match(got, want)) << got;
}

}  // namespace
}  // namespace quorbel::base
