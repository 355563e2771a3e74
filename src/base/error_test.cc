/*
 * Checks the text of each error kind, with and without a file name for parse errors, and that a
 * Result reports whether it holds a value or an Error.
 */
#include "base/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace quorbel::base {
namespace {

TEST(ErrorTest, TextForms) {
  EXPECT_EQ(Error("empty color").text(), "empty color");
  EXPECT_EQ(Error::OS("open", "a.mss", ENOENT).text(), "open a.mss: no such file or directory");
  EXPECT_EQ(Error::Parse("style.mss", 3, 5, "bad").text(), "bad in style.mss line: 3 col: 5");
  EXPECT_EQ(Error::Parse("", 1, 1, "bad").text(), "bad in ? line: 1 col: 1");
  EXPECT_EQ(Error::FilesMissing({"a.shp", "b.ttf"}).text(), "missing files: [a.shp b.ttf]");
}

TEST(ErrorTest, ResultCarriesValueOrError) {
  // Both constructors are implicit, so a function can return a plain value or an Error directly.
  Result<int> ok = 3;
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 3);
  Result<int> bad = Error("x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), ErrorKind::kText);
}

}  // namespace
}  // namespace quorbel::base
