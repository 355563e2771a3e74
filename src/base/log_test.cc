#include "base/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace quorbel::base {
namespace {

// Fixed local time so the expected text does not depend on the machine.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied before setenv, which may invalidate the pointer; hadTZ_ tells an unset
    // TZ from an empty one.
    if (tz) saved_ = tz, hadTZ_ = true;
    setenv("TZ", "UTC", 1);
    // localtime_r need not reread TZ by itself, so tzset makes the change take effect.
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
  // A line break from input (a layer path) keeps the message on one line.
  EXPECT_EQ(LogLine("File not found: a\nb\r.shp", 0),
            "1970/01/01 00:00:00 File not found: a\\nb\\r.shp\n");
}

TEST_F(LogTest, ControlCharactersNeverStartALine) {
  const struct {
    const char* message;
    const char* want;  // after the stamp
  } cases[] = {
      // A form value with a line break must not forge a second line.
      {"open x\n2026/12/31 00:00:00 FAKE.mml", "open x\\n2026/12/31 00:00:00 FAKE.mml\n"},
      {"a\rb\tc", "a\\rb\\tc\n"},
      {"esc \x1b[31m del \x7f nul", "esc \\x1b[31m del \\x7f nul\n"},
      // The caller's own line end is the line's end, not a second line.
      {"rebuild style a\n", "rebuild style a\n"},
      {"two\n\n", "two\\n\n"},
      // Printable text, UTF-8 included, stays as it is.
      {"caf\xc3\xa9 \\n", "caf\xc3\xa9 \\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::string line = LogLine(c.message, 0);
    EXPECT_EQ(line.substr(20), c.want);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
  }
  EXPECT_EQ(LogLine(std::string_view("a\0b", 3), 0).substr(20), "a\\x00b\n");
}

// "YYYY/MM/DD HH:MM:SS " with digits where the template has 9.
bool hasStamp(const std::string& line) {
  const std::string shape = "9999/99/99 99:99:99 ";
  if (line.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == '9' ? !digit : line[i] != shape[i]) return false;
  }
  return true;
}

TEST_F(LogTest, WritesOneLineToStandardError) {
  ::testing::internal::CaptureStderr();
  Log("error building map: bad");
  Logs("File not found: ", std::string("b.ttf"));
  std::string got = ::testing::internal::GetCapturedStderr();
  size_t nl = got.find('\n');
  ASSERT_NE(nl, std::string::npos) << got;
  std::string first = got.substr(0, nl + 1), second = got.substr(nl + 1);
  EXPECT_TRUE(hasStamp(first)) << first;
  EXPECT_TRUE(hasStamp(second)) << second;
  // The stamp takes 20 characters: 10 for the date, 8 for the time and 2 spaces.
  EXPECT_EQ(first.substr(20), "error building map: bad\n");
  EXPECT_EQ(second.substr(20), "File not found: b.ttf\n");
}

TEST_F(LogTest, LogAllWritesEachMessageAsItsOwnLine) {
  ::testing::internal::CaptureStderr();
  LogAll(std::vector<std::string>{});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::testing::internal::CaptureStderr();
  LogAll(std::vector<std::string>{"File not found: a.png", "File not found: b\nc.png",
                                  "File not found: d\n"});
  const std::string got = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  for (size_t at = 0; at < got.size();) {
    const size_t nl = got.find('\n', at);
    ASSERT_NE(nl, std::string::npos) << got;
    lines.push_back(got.substr(at, nl + 1 - at));
    at = nl + 1;
  }
  ASSERT_EQ(lines.size(), 3u) << got;
  for (const std::string& l : lines) EXPECT_TRUE(hasStamp(l)) << l;
  EXPECT_EQ(lines[0].substr(20), "File not found: a.png\n");
  EXPECT_EQ(lines[1].substr(20), "File not found: b\\nc.png\n");
  EXPECT_EQ(lines[2].substr(20), "File not found: d\n");
}

}  // namespace
}  // namespace quorbel::base
