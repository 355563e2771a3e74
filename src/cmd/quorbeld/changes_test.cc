/*
 * Pins the exact JSON text changeMessage gives for successful and failed updates, and the timing
 * rule of repeatFilter. The helpers build an update with either a time or an error, and the
 * expected times hold because a global environment sets the zone to UTC before the tests run. The
 * filter is given made-up time points, so nothing here sleeps.
 */
#include "cmd/quorbeld/changes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "cmd/quorbeld/time_text.h"

namespace quorbel::quorbeld {
namespace {

class UTC : public ::testing::Environment {
 public:
  void SetUp() override {
    // Times of messages print in the local zone; fix it for the goldens.
    setenv("TZ", "UTC", 1);
    // Makes the C library read TZ again; a changed variable alone need not reach conversions such
    // as localtime_r.
    tzset();
  }
};
// googletest owns the environment from here on and deletes it.
const auto* const kUTC = ::testing::AddGlobalTestEnvironment(new UTC);

builder::Update ok(Clock::time_point t, bool mml) {
  builder::Update u;
  u.Time = t;
  u.UpdatedMML = mml;
  return u;
}

builder::Update failed(base::Error e) {
  builder::Update u;
  u.Err = std::move(e);
  return u;
}

TEST(ChangeMessageTest, Forms) {
  using namespace std::chrono;
  const Clock::time_point t = Clock::time_point(seconds(1441116187) + milliseconds(250));
  // An empty file name reads "?" in full_error but stays "" in filename, an empty list of missing
  // files becomes null rather than [], and an invalid UTF-8 byte becomes U+FFFD.
  const struct {
    builder::Update update;
    const char* want;
  } cases[] = {
      {ok(t, false), R"({"updated_at":"2015-09-01T14:03:07.25Z","updated_mml":false})"},
      {ok(Clock::time_point(seconds(1441116187)), true),
       R"({"updated_at":"2015-09-01T14:03:07Z","updated_mml":true})"},
      {failed(base::Error::Parse("/s/a.mss", 3, 14, "unexpected value SEMICOLON")),
       R"({"full_error":"unexpected value SEMICOLON in /s/a.mss line: 3 col: 14",)"
       R"("error":"unexpected value SEMICOLON","filename":"/s/a.mss","line":3,"column":14})"},
      {failed(base::Error::Parse("", 1, 1, "bad")),
       R"({"full_error":"bad in ? line: 1 col: 1","error":"bad","filename":"","line":1,"column":1})"},
      {failed(base::Error::FilesMissing({"roads.shp", "symbols/park.svg"})),
       R"({"error":"missing files","files":["roads.shp","symbols/park.svg"]})"},
      {failed(base::Error::FilesMissing({})), R"({"error":"missing files","files":null})"},
      {failed(base::Error::OS("open", "/s/p.mml", ENOENT)),
       R"({"error":"open /s/p.mml: no such file or directory"})"},
      {failed(base::Error("say \"hi\"\n")), R"({"error":"say \"hi\"\n"})"},
      {failed(base::Error("bad \xff byte")), "{\"error\":\"bad \xef\xbf\xbd byte\"}"},
  };
  for (const auto& c : cases) {
    auto m = changeMessage(c.update);
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_EQ(*m, c.want);
  }
}

TEST(RepeatFilterTest, SameMessageWithinTwoSecondsOfItsSend) {
  using namespace std::chrono;
  const auto t0 = std::chrono::steady_clock::time_point(seconds(100));
  repeatFilter f;
  EXPECT_TRUE(f.ShouldSend("a", t0));
  f.Sent("a", t0);
  EXPECT_FALSE(f.ShouldSend("a", t0));
  EXPECT_FALSE(f.ShouldSend("a", t0 + milliseconds(1999)));
  // The window is half open: 1999 ms after the send is a repeat, 2000 ms is not.
  EXPECT_TRUE(f.ShouldSend("a", t0 + seconds(2)));
  // A different message is always sent.
  EXPECT_TRUE(f.ShouldSend("b", t0 + milliseconds(1)));
  EXPECT_TRUE(f.ShouldSend("a ", t0));

  // Dropped messages do not renew the window: only sends do.
  EXPECT_FALSE(f.ShouldSend("a", t0 + milliseconds(1500)));
  // A window renewed at 1500 ms would still be open here, 1000 ms later.
  EXPECT_TRUE(f.ShouldSend("a", t0 + milliseconds(2500)));
  f.Sent("a", t0 + milliseconds(2500));
  EXPECT_FALSE(f.ShouldSend("a", t0 + milliseconds(4000)));

  // After another message was sent, the first counts as new again.
  f.Sent("b", t0 + milliseconds(4100));
  // Only the last sent message is remembered: "a" went out just 1700 ms ago, but "b" has replaced
  // it.
  EXPECT_TRUE(f.ShouldSend("a", t0 + milliseconds(4200)));
}

}  // namespace
}  // namespace quorbel::quorbeld
