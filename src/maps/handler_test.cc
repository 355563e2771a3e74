/*
 * Checks how a request's form values become style file paths, how a path is judged to lie inside a
 * directory, and what an internal error answers. Table-driven cases feed styleParams with forms
 * made by formRequest and compare the joined paths or the refusal text. The tests that involve
 * symbolic links build a real directory tree under a TempDir, because links can be followed only
 * on disk. That tree disappears with the TempDir object at the end of the test.
 */
#include "maps/handler.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "maps/paths.h"

namespace quorbel::maps {
namespace {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable string.
    std::string t = (std::filesystem::temp_directory_path() / "maps-test-XXXXXX").string();
    path_ = std::filesystem::canonical(::mkdtemp(t.data())).string();
  }
  // remove_all deletes symbolic links themselves and does not follow them, so the links the tests
  // create need no special care.
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Pairs are added in list order, which matters to the case that gives mml twice and expects the
// first.
http::Request formRequest(std::initializer_list<std::pair<const char*, const char*>> values) {
  http::Request r;
  for (const auto& [k, v] : values) r.form.Add(k, v);
  return r;
}

TEST(StyleParamsTest, JoinsBelowTheStylesDirectory) {
  TempDir dir;
  const std::string s = dir.path();
  // A form without mss expects nullopt, not an empty list. An empty piece between commas is kept:
  // "a.mss,,b.mss" under base "sub" gives three entries, the middle one being the directory s +
  // "/sub" itself.
  const struct {
    http::Request req;
    std::string mml;
    std::optional<std::vector<std::string>> mss;
  } cases[] = {
      {formRequest({}), "", std::nullopt},
      {formRequest({{"mml", "p.mml"}}), s + "/p.mml", std::nullopt},
      {formRequest({{"base", "sub"}, {"mml", "p.mml"}, {"mss", "a.mss,,b.mss"}}), s + "/sub/p.mml",
       std::vector<std::string>{s + "/sub/a.mss", s + "/sub", s + "/sub/b.mss"}},
      {formRequest({{"mml", "./x//p.mml"}, {"mss", "d/../a.mss"}}), s + "/x/p.mml",
       std::vector<std::string>{s + "/a.mss"}},
      // Only the exact lower-case names count, and only the first value.
      {formRequest({{"MML", "x.mml"}, {"mml", "p.mml"}, {"mml", "q.mml"}, {"Mss", "a.mss"}}),
       s + "/p.mml", std::nullopt},
      // Style sheets without a project.
      {formRequest({{"mss", "a.mss"}}), "", std::vector<std::string>{s + "/a.mss"}},
  };
  for (const auto& c : cases) {
    auto p = styleParams(s, c.req);
    // ASSERT stops here on an error, since the lines below read the value.
    ASSERT_TRUE(p.ok()) << p.error().text();
    EXPECT_EQ(p->MML, c.mml);
    EXPECT_EQ(p->MSS, c.mss);
  }
}

TEST(StyleParamsTest, RelativeAndEmptyStylesDirectory) {
  auto p = styleParams("", formRequest({{"mml", "p.mml"}, {"mss", "a.mss,"}}));
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_EQ(p->MML, "p.mml");
  // The trailing comma yields a second, empty entry; with an empty styles directory nothing is put
  // in front of it.
  EXPECT_EQ(p->MSS, (std::vector<std::string>{"a.mss", ""}));
  auto q = styleParams("styles", formRequest({{"base", "b"}, {"mml", "p.mml"}}));
  ASSERT_TRUE(q.ok()) << q.error().text();
  EXPECT_EQ(q->MML, "styles/b/p.mml");
}

TEST(StyleParamsTest, PathsLeadingOutAreRefused) {
  TempDir root;
  // The styles directory sits one level below the temporary root, so its siblings, such as the
  // target of "link", are outside it yet still cleaned up.
  const std::string styles = root.path() + "/styles";
  std::filesystem::create_directories(styles + "/in");
  std::filesystem::create_directories(root.path() + "/out");
  std::filesystem::create_directory_symlink(root.path() + "/out", styles + "/link");
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"mml", "../secret.mml"}, {"mml", "/etc/passwd"},    {"mml", "in/../../x.mml"},
      {"base", ".."},           {"base", "/tmp"},          {"base", "link"},
      {"mml", "link/p.mml"},    {"mss", "a.mss,../b.mss"}, {"mss", "/abs.mss"},
      {"mss", "link/a.mss"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    http::Request req = formRequest({{c.name, c.value}});
    // The base and mss cases get a harmless mml, so the refusal can come only from the value under
    // test.
    if (std::string(c.name) != "mml") req.form.Add("mml", "p.mml");
    auto p = styleParams(styles, req);
    ASSERT_FALSE(p.ok());
    EXPECT_TRUE(p.error().text().starts_with("path outside the styles directory: "))
        << p.error().text();
  }
  // A base that climbs out and back in stays inside.
  auto back = styleParams(styles, formRequest({{"base", "../styles/in"}, {"mml", "p.mml"}}));
  ASSERT_TRUE(back.ok()) << back.error().text();
  // styles + "/../styles/in/p.mml" cleans up to styles + "/in/p.mml".
  EXPECT_EQ(back->MML, styles + "/in/p.mml");
}

TEST(InsideDirTest, Cases) {
  TempDir root;
  const std::string d = root.path() + "/styles";
  std::filesystem::create_directories(d + "/sub");
  std::filesystem::create_directories(root.path() + "/other");
  std::filesystem::create_directory_symlink(root.path() + "/other", d + "/out");
  std::filesystem::create_directory_symlink(d + "/sub", d + "/in");
  // The target never exists, so resolving stops at the link's own name, which is inside d.
  std::filesystem::create_symlink(root.path() + "/nowhere", d + "/dangling");
  // "styles2" begins with the same characters as "styles", so a plain string prefix test would
  // wrongly accept it. The explicit length 7 keeps the NUL byte and what follows it in the string.
  const struct {
    std::string path;
    bool inside;
  } cases[] = {
      {d, true},
      {d + "/p.mml", true},
      {d + "/sub/new/deeper.mml", true},
      {d + "/in/p.mml", true},
      {d + "/dangling", true},  // replacing the link itself writes inside
      {d + "/../styles/p.mml", true},
      {d + "/..", false},
      {root.path() + "/styles2/p.mml", false},
      {d + "/out/p.mml", false},
      {d + "/out", false},
      {d + std::string("/p\0.mml", 7), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InsideDir(d, c.path), c.inside) << c.path;
  }
}

TEST(InternalErrorTest, FixedAnswerWithoutHeaders) {
  http::Request req;
  http::Response resp;
  // A body already begun must be replaced, not extended, and "boom" must not show up in the
  // answer.
  resp.body = "partial";
  internalError(resp, req, "boom");
  EXPECT_EQ(resp.status, 500);
  EXPECT_EQ(resp.body, "internal error");
  EXPECT_TRUE(resp.headers.fields().empty());
}

}  // namespace
}  // namespace quorbel::maps
