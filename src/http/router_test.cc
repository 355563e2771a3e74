/*
 * Checks routing by comparing the body that a Named handler writes, which spells out the chosen
 * route and its variables. ServerRoutes builds its router anew for each test and sends GET
 * requests through ServeHTTP, so redirects and the not-found answer take part; PatternForms calls
 * Match directly and sees no path cleaning. A path without a route is expected as the plain 404
 * text, or as a null handler where Match is used.
 */
#include "http/router.h"

#include <gtest/gtest.h>

namespace quorbel::http {
namespace {

// A handler that answers its own name and the route variables.
Handler Named(std::string name) {
  return [name](Request& q, Response& r) {
    r.body = name;
    // Variables come out in key order, not pattern order: y stands before rest in the "/years/"
    // pattern, yet the text is "year rest=abba y=2015".
    for (const auto& [k, v] : q.vars) r.body += " " + k + "=" + v;
  };
}

// The routes of the preview server, in their order.
class ServerRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    Router& api = router_.PathPrefix("/api/v1");
    // Handle returns an error or nothing, so false means that the route was added.
    ASSERT_FALSE(api.Handle("/map", Named("map")));
    // The expression is lazy, but the whole path must match: "a.mml.mml" gives the path "a.mml",
    // and an empty name is accepted.
    ASSERT_FALSE(api.Handle("/projects/{path:.*?}.mml", Named("mml")));
    ASSERT_FALSE(api.Handle("/projects/{path:.*?}.qbp", Named("qbp")));
    ASSERT_FALSE(api.Handle("/projects", Named("projects")));
    ASSERT_FALSE(api.Handle("/changes", Named("changes")));
    ASSERT_FALSE(router_.Handle("/quorbel/{path:.*}", Named("static")));
    ASSERT_FALSE(router_.Handle("/", Named("root")));
  }

  Response Serve(std::string path, std::string query = "") {
    Request q;
    q.method = "GET";
    q.path = std::move(path);
    q.raw_query = std::move(query);
    // Named sets no status, so the 200 expected of a match is the default of a fresh Response.
    Response r;
    router_.ServeHTTP(q, r);
    return r;
  }

  Router router_;
};

TEST_F(ServerRoutes, FirstMatchingRouteWithItsVariables) {
  const std::pair<std::string, std::string> cases[] = {
      {"/api/v1/map", "map"},
      {"/api/v1/projects/a.mml", "mml path=a"},
      {"/api/v1/projects/sub/p.mml", "mml path=sub/p"},
      {"/api/v1/projects/a.mml.mml", "mml path=a.mml"},
      {"/api/v1/projects/.mml", "mml path="},
      {"/api/v1/projects/x.qbp", "qbp path=x"},
      {"/api/v1/projects/x.qbpz", "404 page not found\n"},
      {"/api/v1/projects", "projects"},
      {"/api/v1/projects/", "404 page not found\n"},
      {"/api/v1/changes", "changes"},
      {"/api/v1/map/", "404 page not found\n"},
      {"/api/v1", "404 page not found\n"},
      {"/api/v1/other", "404 page not found\n"},
      {"/quorbel/", "static path="},
      {"/quorbel/js/app.js", "static path=js/app.js"},
      {"/quorbel", "404 page not found\n"},
      {"/", "root"},
      {"/favicon.ico", "404 page not found\n"},
      // "." takes any byte of an invalid sequence, but no line feed.
      {"/api/v1/projects/\xff\xfe.mml", "mml path=\xff\xfe"},
      {"/api/v1/projects/a\nb.mml", "404 page not found\n"},
      {"/api/v1/projects/a\rb.mml", "mml path=a\rb"},
      {"/quorbel/caf\xc3\xa9", "static path=caf\xc3\xa9"},
  };
  for (const auto& [path, want] : cases) {
    Response r = Serve(path);
    EXPECT_EQ(r.body, want) << path;
    EXPECT_EQ(r.status, want.starts_with("404") ? 404 : 200) << path;
  }
}

TEST_F(ServerRoutes, NotFoundIsThePlainAnswer) {
  Response r = Serve("/nothing");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.headers.Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(r.body, "404 page not found\n");
}

TEST_F(ServerRoutes, UncleanPathsAreRedirectedToTheirCleanForm) {
  struct Case {
    std::string path, query, location;
  };
  const Case cases[] = {
      {"/a/../b", "", "/b"},
      {"//x", "", "/x"},
      {"/./a", "", "/a"},
      {"/a/./b/", "", "/a/b/"},
      {"/a//b", "x=1&y=%20", "/a/b?x=1&y=%20"},
      {"/quorbel/../etc/passwd", "", "/etc/passwd"},
      {"/api/v1/projects/../../../x.mml", "", "/x.mml"},
      {"/a b/../c d", "", "/c%20d"},
      {"/..", "", "/"},
      {"", "", "/"},
      {"a", "", "/a"},
  };
  for (const auto& c : cases) {
    // Paths are given decoded, so "/a b/../c d" is cleaned to "/c d" and leaves as "/c%20d", while
    // the query keeps its own escapes.
    Response r = Serve(c.path, c.query);
    EXPECT_EQ(r.status, 301) << c.path;
    EXPECT_EQ(r.headers.Get("Location"), c.location) << c.path;
    EXPECT_EQ(r.body, "") << c.path;
  }
  // Clean paths are never redirected, a trailing slash included.
  for (std::string clean : {"/", "/api/v1/projects/", "/quorbel/a.b/c"}) {
    // "/api/v1/projects/" matches no route and is answered 404, so only 301 is ruled out here.
    EXPECT_NE(Serve(clean).status, 301) << clean;
  }
}

TEST(Router, PatternForms) {
  Router router;
  ASSERT_FALSE(router.Handle("/items/{id}", Named("item")));
  // The braces of {4} nest inside the variable, and (?:a|b) holds a second colon; both must
  // survive the parsing.
  ASSERT_FALSE(router.Handle("/years/{y:[0-9]{4}}/{rest:(?:a|b)+}", Named("year")));
  ASSERT_FALSE(router.Handle("/lit/a.b+c", Named("literal")));
  ASSERT_FALSE(router.Handle("/groups/{g:(x)(y)?}/{h}", Named("groups")));
  const std::pair<std::string, std::string> cases[] = {
      {"/items/5", "item id=5"},
      {"/items/5/6", ""},
      {"/items/", ""},
      {"/years/2015/abba", "year rest=abba y=2015"},
      {"/years/201/ab", ""},
      {"/years/2015/abc", ""},
      // Pattern text outside variables is literal.
      {"/lit/a.b+c", "literal"},
      {"/lit/axbbc", ""},
      // Groups inside an expression do not shift the variables.
      {"/groups/x/z", "groups g=x h=z"},
      {"/groups/xy/z", "groups g=xy h=z"},
  };
  for (const auto& [path, want] : cases) {
    std::map<std::string, std::string> vars;
    // An empty want means that no route may match. vars starts empty for each path.
    const Handler* h = router.Match(path, vars);
    if (want.empty()) {
      EXPECT_EQ(h, nullptr) << path;
      continue;
    }
    ASSERT_NE(h, nullptr) << path;
    Request q;
    q.vars = vars;
    Response r;
    (*h)(q, r);
    EXPECT_EQ(r.body, want) << path;
  }
}

TEST(Router, BadPatternsAddNoRoute) {
  Router router;
  // An unclosed brace, a stray closing one and two expressions that do not compile.
  for (std::string bad : {"/a/{b", "/a}", "/a/{b:(}", "/a/{b:[}"}) {
    EXPECT_TRUE(router.Handle(bad, Named("bad")).has_value()) << bad;
  }
  std::map<std::string, std::string> vars;
  // Had a refused pattern been kept as literal text, these paths would match it.
  EXPECT_EQ(router.Match("/a/{b", vars), nullptr);
  EXPECT_EQ(router.Match("/a}", vars), nullptr);
}

TEST(Router, PrefixRoutesSubRoutersAndOrder) {
  Router router;
  Router& api = router.PathPrefix("/api");
  ASSERT_FALSE(api.Handle("/v1/{x}", Named("api")));
  // Prefixes add up through both levels, so the route below covers "/api/v2/files/".
  Router& nested = api.PathPrefix("/v2");
  nested.HandlePrefix("/files/", Named("v2files"));
  router.HandlePrefix("/api/", Named("fallback"));
  // "/v1/{x}" of the sub-router stands earlier and takes this path, so "later" never answers.
  ASSERT_FALSE(router.Handle("/api/v1/x", Named("later")));
  const std::pair<std::string, std::string> cases[] = {
      {"/api/v1/x", "api x=x"},     // the sub-router comes first
      {"/api/v1/x/y", "fallback"},  // nothing below /api matched: the next route
      {"/api/v2/files/a/b", "v2files"},  {"/api/v2/filesx", "fallback"},
      {"/apix", "404 page not found\n"},
  };
  // "/apix" starts with "/api" and so reaches the sub-router, where nothing matches; the fallback
  // wants "/api/" and refuses it too.
  for (const auto& [path, want] : cases) {
    Request q;
    q.path = path;
    Response r;
    router.ServeHTTP(q, r);
    EXPECT_EQ(r.body, want) << path;
  }
  // Takes the place of the plain 404, status included, for the same path that failed above.
  router.SetNotFound([](Request&, Response& r) {
    r.status = 410;
    r.body = "gone";
  });
  Request q;
  q.path = "/apix";
  Response r;
  router.ServeHTTP(q, r);
  EXPECT_EQ(r.status, 410);
  EXPECT_EQ(r.body, "gone");
}

TEST(CleanURLPath, KeepsATrailingSlash) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "/"},      {"/", "/"},      {"a/b", "/a/b"},     {"/a/b/", "/a/b/"}, {"//", "/"},
      {"/a/..", "/"}, {"/a/../", "/"}, {"/a/b/../", "/a/"}, {"/.../", "/.../"},
  };
  // "..." is an ordinary name and stays; "/a/../" shrinks to the root without a doubled slash.
  for (const auto& [in, out] : cases) EXPECT_EQ(CleanURLPath(in), out) << in;
}

}  // namespace
}  // namespace quorbel::http
