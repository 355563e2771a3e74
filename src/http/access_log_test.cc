/*
 * Checks the exact log line under fixed time zones, and the order in which the wrapper calls
 * handler and sink. The format cases pass a constant time and switch TZ; the wrapper tests run on
 * the current time and therefore compare only the start and end of the line.
 */
#include "http/access_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace quorbel::http {
namespace {

// 2006-01-02 15:04:05 UTC.
constexpr std::time_t kTime = 1136214245;

class ZoneTest : public ::testing::Test {
 protected:
  // tzset makes the new TZ take effect, which localtime_r need not do by itself. POSIX counts
  // offsets west of UTC as positive: "<-07>7" is seven hours behind, which turns 15:04:05 into
  // 08:04:05.
  void SetZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  // The environment belongs to the whole process, so the zone is dropped again for the tests that
  // follow.
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

Request Req(std::string remote, std::string method, std::string target) {
  Request q;
  q.remote_addr = std::move(remote);
  q.method = std::move(method);
  q.target = std::move(target);
  q.proto = "HTTP/1.1";
  return q;
}

TEST_F(ZoneTest, CommonLogFormatLines) {
  struct Case {
    const char* zone;
    Request request;
    int status;
    std::string body;
    std::string line;
  };
  const Case cases[] = {
      {"UTC", Req("127.0.0.1:5000", "GET", "/a?b=1"), 200, "hello",
       "127.0.0.1 - - [02/Jan/2006:15:04:05 +0000] \"GET /a?b=1 HTTP/1.1\" 200 5\n"},
      {"<-07>7", Req("127.0.0.1:5000", "POST", "/api/v1/projects/p.mml"), 500, "internal error",
       "127.0.0.1 - - [02/Jan/2006:08:04:05 -0700] \"POST /api/v1/projects/p.mml HTTP/1.1\" 500 "
       "14\n"},
      {"<+0530>-5:30", Req("[::1]:80", "GET", "/"), 302, "",
       "::1 - - [02/Jan/2006:20:34:05 +0530] \"GET / HTTP/1.1\" 302 0\n"},
      // Quotes and line ends of the target cannot break the line.
      {"UTC", Req("", "GET", "/a\"b\nc\\"), 404, "404 page not found\n",
       "- - - [02/Jan/2006:15:04:05 +0000] \"GET /a\\\"b\\nc\\\\ HTTP/1.1\" 404 19\n"},
  };
  for (const auto& c : cases) {
    SetZone(c.zone);
    Response r;
    r.status = c.status;
    r.body = c.body;
    EXPECT_EQ(AccessLogLine(c.request, r, kTime), c.line);
  }
}

TEST(AccessLog, LogsAfterTheHandlerWithItsAnswer) {
  std::vector<std::string> lines;
  bool handled = false;
  Handler logged = AccessLog(
      [&](Request&, Response& r) {
        // No line may exist while the handler runs; the 418 and the 6 bytes of "teapot" then show
        // that the line was built from its answer.
        EXPECT_TRUE(lines.empty());
        handled = true;
        r.status = 418;
        r.body = "teapot";
      },
      [&](std::string_view line) { lines.emplace_back(line); });
  Request q = Req("10.0.0.1:1", "GET", "/x");
  Response r;
  logged(q, r);
  EXPECT_TRUE(handled);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("10.0.0.1 - - [")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("] \"GET /x HTTP/1.1\" 418 6\n")) << lines[0];
}

TEST(AccessLog, DefaultsToStandardOutput) {
  Handler logged = AccessLog([](Request&, Response& r) { r.body = "abc"; });
  Request q = Req("127.0.0.1:9", "HEAD", "/y");
  Response r;
  ::testing::internal::CaptureStdout();
  logged(q, r);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.starts_with("127.0.0.1 - - [")) << out;
  // The handler sets only the body, so the 200 is the status a new Response starts with.
  EXPECT_TRUE(out.ends_with("] \"HEAD /y HTTP/1.1\" 200 3\n")) << out;
}

}  // namespace
}  // namespace quorbel::http
