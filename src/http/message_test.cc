/*
 * Checks how queries, escapes and paths are decoded and encoded, how Values and Headers look up
 * names, and what PlainError, NotFound and Redirect put into a Response. The query and redirect
 * tests walk tables, with SCOPED_TRACE naming the row in a failure. The tests share no state: each
 * builds its own containers, requests and responses.
 */
#include "http/message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorbel::http {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

using PairList = std::vector<std::pair<std::string, std::string>>;

// pairs holds what ParseQueryInto leaves behind even when error is set, so a failing row may still
// list pairs.
struct QueryCase {
  std::string raw;
  PairList pairs;
  std::string error;  // "" when the whole query decodes
};

TEST(ParseQuery, SplitsDecodesAndReportsTheFirstBadEscape) {
  const QueryCase cases[] = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}, ""},
      {"a=1;b=2", {{"a", "1"}, {"b", "2"}}, ""},
      {"&&a&;b=&", {{"a", ""}, {"b", ""}}, ""},
      {"k=v=w", {{"k", "v=w"}}, ""},
      {"x=%41%2b+y&%7e=%2F", {{"x", "A+ y"}, {"~", "/"}}, ""},
      {"a=1&a=2&A=3", {{"a", "1"}, {"a", "2"}, {"A", "3"}}, ""},
      {"=v", {{"", "v"}}, ""},
      {"", {}, ""},
      {"a=1&b=%zz&c=3", {{"a", "1"}, {"c", "3"}}, "invalid URL escape \"%zz\""},
      {"%g1=1", {}, "invalid URL escape \"%g1\""},
      {"a=%4", {}, "invalid URL escape \"%4\""},
      {"a=%", {}, "invalid URL escape \"%\""},
      {"a=%zz&b=%yy", {}, "invalid URL escape \"%zz\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    Values into;
    // ParseQueryInto goes on past a bad escape and keeps the other pairs: "a=1&b=%zz&c=3" yields a
    // and c and still returns the error. ParseQuery on the same text gives only the error.
    base::Status err = ParseQueryInto(c.raw, into);
    EXPECT_EQ(into.pairs(), c.pairs);
    auto whole = ParseQuery(c.raw);
    if (c.error.empty()) {
      EXPECT_FALSE(err.has_value());
      ASSERT_TRUE(whole.ok());
      EXPECT_EQ(whole->pairs(), c.pairs);
    } else {
      ASSERT_TRUE(err.has_value());
      // Of two bad escapes the earlier one is reported: "a=%zz&b=%yy" names %zz.
      EXPECT_EQ(err->text(), c.error);
      ASSERT_FALSE(whole.ok());
      EXPECT_EQ(whole.error().text(), c.error);
    }
  }
}

TEST(Unescape, PlusIsABlankOnlyInQueries) {
  EXPECT_EQ(*QueryUnescape("a+b%20c"), "a b c");
  EXPECT_EQ(*PathUnescape("a+b%20c"), "a+b c");
  EXPECT_EQ(*PathUnescape("%2e%2E%2f"), "../");
  EXPECT_FALSE(PathUnescape("a%2").ok());
}

TEST(EscapePath, KeepsPathCharactersAndEncodesTheRest) {
  // The input is taken as unescaped text, so its own "%" becomes %25, and each byte of a
  // multi-byte character is encoded separately: é turns into %C3%A9.
  EXPECT_EQ(EscapePath("/a b/c%d/é?#"), "/a%20b/c%25d/%C3%A9%3F%23");
  EXPECT_EQ(EscapePath("/x-y_z.~/$&+,:;=@"), "/x-y_z.~/$&+,:;=@");
}

TEST(Values, LookupsExactAndIgnoringCase) {
  Values v;
  v.Add("Width", "1");
  v.Add("width", "2");
  v.Add("WIDTH", "");
  v.Add("mml", "p.mml");
  EXPECT_EQ(v.Get("width"), "2");
  // An empty value and a missing name both read as "", as "height" shows below; Has tells them
  // apart.
  EXPECT_EQ(v.Get("WIDTH"), "");
  EXPECT_TRUE(v.Has("WIDTH"));
  EXPECT_FALSE(v.Has("height"));
  EXPECT_EQ(v.Get("height"), "");
  // Of several names that fold alike, the one added first wins: "Width" with 1.
  EXPECT_EQ(v.GetFold("wIdTh"), "1");
  EXPECT_THAT(v.AllFold("WIDTH"), ElementsAre("1", "2", ""));
  EXPECT_THAT(v.All("width"), ElementsAre("2"));
  // Only the names fold; the form value "mml" is matched exactly.
  EXPECT_EQ(v.Get("MML"), "");
  EXPECT_EQ(v.GetFold("MML"), "p.mml");
}

TEST(Headers, CanonicalNamesAndCaseFreeLookup) {
  const std::pair<std::string, std::string> keys[] = {
      {"content-type", "Content-Type"},
      {"x-CONTENT-type-OPTIONS", "X-Content-Type-Options"},
      {"etag", "Etag"},
      {"a b", "a b"},  // not a token: left alone
      {"", ""},
  };
  for (const auto& [in, out] : keys) EXPECT_EQ(CanonicalHeaderKey(in), out) << in;

  Headers h;
  h.Add("set-cookie", "a");
  h.Add("Set-Cookie", "b");
  h.Set("content-type", "text/plain");
  EXPECT_THAT(h.All("SET-COOKIE"), ElementsAre("a", "b"));
  h.Set("Content-type", "image/png");
  EXPECT_THAT(h.fields(), ElementsAre(Pair("Set-Cookie", "a"), Pair("Set-Cookie", "b"),
                                      Pair("Content-Type", "image/png")));
  h.Del("SET-cookie");
  EXPECT_FALSE(h.Has("Set-Cookie"));
  EXPECT_EQ(h.Get("content-type"), "image/png");
}

TEST(PlainError, StatusHeadersAndLineFeed) {
  Response r;
  // Stands for text left by a half-finished handler, which PlainError must replace rather than
  // extend.
  r.body = "partial";
  PlainError(r, 500, "Missing parameter 'WIDTH'");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.headers.Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(r.body, "Missing parameter 'WIDTH'\n");

  Request q;
  Response nf;
  NotFound(q, nf);
  EXPECT_EQ(nf.status, 404);
  EXPECT_EQ(nf.body, "404 page not found\n");
}

struct RedirectCase {
  std::string method, path, location;
  std::string want_location;
  std::string want_body;
};

TEST(Redirect, ResolvesRelativeLocationsAndWritesABodyForGet) {
  const RedirectCase cases[] = {
      {"GET", "/", "/quorbel/", "/quorbel/", "<a href=\"/quorbel/\">Found</a>.\n"},
      {"GET", "/a/b", "c", "/a/c", "<a href=\"/a/c\">Found</a>.\n"},
      {"GET", "/a/b/", "../c/?x=1&y=2", "/a/c/?x=1&y=2",
       "<a href=\"/a/c/?x=1&amp;y=2\">Found</a>.\n"},
      {"GET", "/a", "http://example.org/x/../y", "http://example.org/x/../y",
       "<a href=\"http://example.org/x/../y\">Found</a>.\n"},
      {"HEAD", "/", "/q", "/q", ""},
      {"POST", "/", "/q", "/q", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " -> " + c.location);
    Request q;
    q.method = c.method;
    q.path = c.path;
    Response r;
    Redirect(q, r, c.location, 302);
    EXPECT_EQ(r.status, 302);
    // A relative location resolves against the request's directory: "c" from "/a/b" gives "/a/c".
    // A full URL goes out untouched, its ".." included.
    EXPECT_EQ(r.headers.Get("Location"), c.want_location);
    // The ampersand is escaped in the link of the body only; the Location header keeps it as it
    // is.
    EXPECT_EQ(r.body, c.want_body);
    // HEAD gets the Content-Type of the page without its body; POST gets neither.
    EXPECT_EQ(r.headers.Has("Content-Type"), c.method != "POST");
  }
}

}  // namespace
}  // namespace quorbel::http
