/*
 * Checks the recorder by running short call sequences and comparing the state they leave, then
 * checks the header map and its two readers. The first test drives a table of cases, each on a
 * fresh recorder; the others build their maps directly.
 */
#include "render/response_recorder.h"

#include <gtest/gtest.h>

namespace quorbel::render {
namespace {

TEST(ResponseRecorderTest, FirstStatusWins) {
  struct Case {
    const char* name;
    // A lambda without captures converts to this plain function pointer, so a case can act only on
    // the recorder it is given.
    void (*run)(responseRecorder&);
    int code;
    std::string body;
    bool flushed;
  };
  const Case cases[] = {
      {"nothing written", [](responseRecorder&) {}, 0, "", false},
      {"body before status",
       [](responseRecorder& r) {
         EXPECT_EQ(r.Write("ab"), 2u);
         r.WriteHeader(500);
         EXPECT_EQ(r.Write("cde"), 3u);
       },
       200, "abcde", false},
      {"status before body",
       [](responseRecorder& r) {
         r.WriteHeader(404);
         r.WriteHeader(200);
         r.Write("x");
       },
       404, "x", false},
      {"flush before status",
       [](responseRecorder& r) {
         r.Flush();
         r.WriteHeader(503);
       },
       200, "", true},
      {"flush after status",
       [](responseRecorder& r) {
         r.WriteHeader(302);
         r.Flush();
       },
       302, "", true},
      {"empty write still writes the status",
       [](responseRecorder& r) {
         // Even an empty write settles the status at 200, so the 500 that follows comes too late.
         EXPECT_EQ(r.Write(""), 0u);
         r.WriteHeader(500);
       },
       200, "", false},
      {"binary bytes kept", [](responseRecorder& r) { r.Write(std::string("\0\xff\n", 3)); }, 200,
       std::string("\0\xff\n", 3), false},
  };
  for (const auto& c : cases) {
    responseRecorder r;
    c.run(r);
    EXPECT_EQ(r.Code, c.code) << c.name;
    // Code is 0 only while no status has been written, so the expected flag follows from the
    // expected code.
    EXPECT_EQ(r.wroteHeader, c.code != 0) << c.name;
    EXPECT_EQ(r.Body, c.body) << c.name;
    EXPECT_EQ(r.Flushed, c.flushed) << c.name;
  }
}

TEST(ResponseRecorderTest, HeaderMapIsMadeOnFirstUse) {
  responseRecorder r;
  EXPECT_FALSE(r.HeaderMap.has_value());
  EXPECT_EQ(headerText(r.HeaderMap), "map[]");
  EXPECT_EQ(headerValue(r.HeaderMap, "Content-Type"), "");
  // Header() itself creates the map here, which is why the checks for an absent map come before
  // it.
  EXPECT_TRUE(r.Header().empty());
  ASSERT_TRUE(r.HeaderMap.has_value());
  r.Header()["X-A"].push_back("1");
  EXPECT_EQ(r.Header().at("X-A").size(), 1u);  // the same map, not a fresh one
}

TEST(ResponseRecorderTest, HeaderTextAndLookup) {
  std::optional<headerMap> h = headerMap{
      {"Content-Type", {"text/plain; charset=utf-8"}},
      {"X-A", {"1", "2"}},
      {"X-Empty", {}},
  };
  EXPECT_EQ(headerText(h), "map[Content-Type:[text/plain; charset=utf-8] X-A:[1 2] X-Empty:[]]");
  for (const char* name : {"Content-Type", "content-type", "CONTENT-TYPE", "Content-type"}) {
    EXPECT_EQ(headerValue(h, name), "text/plain; charset=utf-8") << name;
  }
  EXPECT_EQ(headerValue(h, "X-A"), "1");
  // A field that is present without values answers the same as a missing one.
  EXPECT_EQ(headerValue(h, "X-Empty"), "");
  // "Content" is a prefix of "Content-Type" and must not match it.
  EXPECT_EQ(headerValue(h, "Content"), "");
}

}  // namespace
}  // namespace quorbel::render
