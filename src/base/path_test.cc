/*
 * Checks the path functions against tables of inputs and exact results, without creating files.
 * Only the relative cases of Abs depend on where the test runs, so they are compared with text
 * built from getcwd. Each successful Rel answer is checked twice: against the expected text, and
 * by joining it back onto the base, which ties Rel to Join and Clean.
 */
#include "base/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace quorbel::base {
namespace {

struct Case {
  const char* in;
  const char* want;
};

TEST(PathTest, Clean) {
  // The rows separate cases that look alike: ".." is dropped after the root but kept at the start
  // of a relative path, and "..." is an ordinary name.
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"/", "/"},
      {"//", "/"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"..", ".."},
      {"../..", "../.."},
      {"a/..", "."},
      {"a/../..", ".."},
      {"a/b/../../../c", "../c"},
      {"../a/..", ".."},
      {"a//b", "a/b"},
      {"a/./b", "a/b"},
      {"a/b/", "a/b"},
      {"a/b//", "a/b"},
      {"/a/b/./../c/", "/a/c"},
      {"abc/def/../../..", ".."},
      {"./a", "a"},
      {"...", "..."},
      {"a/.../b", "a/.../b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.want) << "Clean(" << c.in << ")";
}

TEST(PathTest, Join) {
  EXPECT_EQ(Join({}), "");
  // Parts that are all empty give "", whereas "." is a non-empty part, so two of them clean to "."
  // further down.
  EXPECT_EQ(Join({"", ""}), "");
  EXPECT_EQ(Join({"", "a"}), "a");
  EXPECT_EQ(Join({"a", ""}), "a");
  EXPECT_EQ(Join({"a", "b"}), "a/b");
  EXPECT_EQ(Join({"a/", "/b/"}), "a/b");
  EXPECT_EQ(Join({"a", "../b"}), "b");
  // Cleaning happens after joining, so a later part can climb out of the earlier ones: "a/../../b"
  // becomes "../b".
  EXPECT_EQ(Join({"a", "../../b"}), "../b");
  EXPECT_EQ(Join({"/", "a"}), "/a");
  EXPECT_EQ(Join({".", "."}), ".");
  // An absolute later part is joined below, not taken alone.
  EXPECT_EQ(Join({"dir", "/abs/x.shp"}), "dir/abs/x.shp");
  EXPECT_EQ(Join({"/base", "/abs"}), "/base/abs");
  EXPECT_EQ(Join(std::vector<std::string>{"x", "", "y", "./z"}), "x/y/z");
  EXPECT_EQ(Join(std::vector<std::string>{}), "");
}

TEST(PathTest, DirAndBase) {
  // A trailing slash ends the directory part, so "a/b/" gives "a/b". For "a/../b/c" the cut leaves
  // "a/../b/", which cleans to "b".
  const Case dirs[] = {
      {"", "."},        {"a", "."},
      {"a/b", "a"},     {"a/b/", "a/b"},
      {"/a", "/"},      {"/", "/"},
      {"//a//b", "/a"}, {"a/../b/c", "b"},
      {"./x.mml", "."}, {"p/sub/roads.mss", "p/sub"},
  };
  for (const auto& c : dirs) EXPECT_EQ(Dir(c.in), c.want) << "Dir(" << c.in << ")";
  const Case bases[] = {
      {"", "."}, {"/", "/"}, {"///", "/"}, {"a", "a"}, {"a/b", "b"}, {"a/b/", "b"}, {"/a//", "a"},
  };
  for (const auto& c : bases) EXPECT_EQ(Base(c.in), c.want) << "Base(" << c.in << ")";
}

TEST(PathTest, IsAbsAndAbs) {
  EXPECT_TRUE(IsAbs("/"));
  EXPECT_TRUE(IsAbs("/a"));
  EXPECT_FALSE(IsAbs(""));
  EXPECT_FALSE(IsAbs("a/b"));
  EXPECT_FALSE(IsAbs("./a"));

  // An absolute input does not involve the working directory, so the expected text can be fixed.
  auto a = Abs("/x/../y/");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, "/y");

  char cwd[4096];
  // A working directory too long for this buffer stops the test here, although Abs itself would
  // grow its own buffer.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  auto r = Abs("sub/../f.txt");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Join({cwd, "f.txt"}));
  // Join skips the empty part, leaving just the cleaned working directory.
  auto e = Abs("");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(*e, Clean(cwd));
}

TEST(PathTest, Rel) {
  struct RelCase {
    const char* base;
    const char* target;
    const char* want;  // nullptr: an error
  };
  // The ".." rows depend on direction. From ".." to "../.." the common ".." is skipped and ".."
  // remains of the target. From "../.." to ".." a ".." remains in the base, and the directory to
  // go back down into has no known name, so it fails. "a/.." cleans to "." and acts as an empty
  // base.
  const RelCase cases[] = {
      {"a/b", "a/b", "."},
      {"a/b/.", "a/b", "."},
      {"a/b", "a/b/c", "c"},
      {"a/b", "a/b/c/d", "c/d"},
      {"a/b", "a/c", "../c"},
      {"a/b", "c", "../../c"},
      {"a/b", "a", ".."},
      {"/out", "/data/x.shp", "../data/x.shp"},
      {"/out/deep", "/data/x.shp", "../../data/x.shp"},
      {"/", "/a/b", "a/b"},
      {"/a", "/", ".."},
      {".", "a/b", "a/b"},
      {"", "a", "a"},
      {"ab", "abc", "../abc"},
      {"a/b/", "a/b/c/", "c"},
      {"../a", "../b", "../b"},
      {"/abs", "rel", nullptr},
      {"rel", "/abs", nullptr},
      {"..", "a", nullptr},
      {"../..", "..", nullptr},
      {"..", "../..", ".."},
      {"a/..", "b", "b"},
  };
  for (const auto& c : cases) {
    auto r = Rel(c.base, c.target);
    if (c.want == nullptr) {
      // The message dereferences r only when the check fails, which is when r does hold a value.
      EXPECT_FALSE(r.ok()) << "Rel(" << c.base << ", " << c.target << ") = " << *r;
      continue;
    }
    ASSERT_TRUE(r.ok()) << "Rel(" << c.base << ", " << c.target << "): " << r.error().text();
    EXPECT_EQ(*r, c.want) << "Rel(" << c.base << ", " << c.target << ")";
    // What Rel answers must lead back to the target.
    EXPECT_EQ(Join({c.base, *r}), Clean(c.target)) << c.base << " " << c.target;
  }
  // The message repeats the arguments as the caller passed them, target first.
  EXPECT_EQ(Rel("/abs", "rel").error().text(), "can't make rel relative to /abs");
}

}  // namespace
}  // namespace quorbel::base
