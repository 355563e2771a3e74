/*
 * Pins the text of each formatter with tables of values and wanted results, including the inputs
 * for which nothing may be written. Most cases sit at a limit: negative zero, NaN, infinities,
 * channels outside 0..1, and texts that try to end their own quotes. The functions keep no state,
 * so the tests can run in any order.
 */
#include "builder/mapserver/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorbel::builder::mapserver {
namespace {

using color::RGBA;

TEST(FormatTest, AbsentGivesNothing) {
  EXPECT_FALSE(fmtKeyword(std::nullopt));
  EXPECT_FALSE(fmtFloat(std::nullopt));
  EXPECT_FALSE(fmtColor(std::nullopt));
  EXPECT_EQ(fmtPattern(std::nullopt), nullptr);
  EXPECT_FALSE(fmtField(std::nullopt));
  EXPECT_FALSE(fmtOpacity(std::nullopt));
}

// Digits and hyphens pass unchanged, and an empty text stays a present, empty value instead of
// turning into nothing.
TEST(FormatTest, Keyword) {
  EXPECT_EQ(*fmtKeyword("butt"), "BUTT");
  EXPECT_EQ(*fmtKeyword("Round-1"), "ROUND-1");
  EXPECT_EQ(*fmtKeyword(""), "");
}

// MapServer refuses a whole mapfile for one number it does not take, so
// such numbers give nothing and their items are left out.
TEST(FormatTest, Float) {
  const double inf = std::numeric_limits<double>::infinity();
  using Text = std::optional<std::string>;
  struct Case {
    double v;
    Text any, positive, nonNegative;
  };
  const Case cases[] = {
      {2, "2", "2", "2"},
      {0.5, "0.5", "0.5", "0.5"},
      {1e21, "1000000000000000000000", "1000000000000000000000", "1000000000000000000000"},
      {-0.0, "-0", {}, "-0"},
      {0, "0", {}, "0"},
      {-1, "-1", {}, {}},
      {1e-7, "0.0000001", "0.0000001", "0.0000001"},
      {7.438257993384785, "7.438257993384785", "7.438257993384785", "7.438257993384785"},
      {std::nan(""), {}, {}, {}},
      {inf, {}, {}, {}},
      {-inf, {}, {}, {}},
  };
  // Each number goes through all three formatters, and {} means that the item is left out.
  // Negative zero separates them: it is not above zero, so fmtPositive refuses it, but it equals
  // zero, so fmtNonNegative writes "-0".
  for (const Case& c : cases) {
    EXPECT_EQ(fmtFloat(c.v), c.any) << c.v;
    EXPECT_EQ(fmtPositive(c.v), c.positive) << c.v;
    EXPECT_EQ(fmtNonNegative(c.v), c.nonNegative) << c.v;
  }
  EXPECT_EQ(fmtFloat(std::nullopt), std::nullopt);
  EXPECT_EQ(fmtPattern(std::vector<double>{4, inf}), nullptr);
}

// 0.999 * 255 is 254.745, cut to 254, which is "fe". Such an alpha is still written, since only
// exactly 1 leaves it out. The red channel 2 gives 510, three digits long.
TEST(FormatTest, Color) {
  struct Case {
    RGBA c;
    std::string want;
  };
  const Case cases[] = {
      {{1, 0, 0, 1}, "\"#ff0000\""},
      {{0, 0, 0, 0.5}, "\"#0000007f\""},
      {{1, 1, 1, 0.999}, "\"#fffffffe\""},
      {{0, 0, 0, 0}, "\"#00000000\""},
      {{0.5, 0.25, 0.125, 1}, "\"#7f3f1f\""},
      {{0, 0, 0, std::nan("")}, "\"#00000000\""},
      // Out-of-range channels are not clipped: they print as %02x would.
      {{2, 0, 0, 1}, "\"#1fe0000\""},
  };
  for (const Case& c : cases) EXPECT_EQ(*fmtColor(c.c), c.want) << c.want;
}

// An empty list is not an absent one: it gives a PATTERN block without items, where std::nullopt
// gives a null pointer.
TEST(FormatTest, Pattern) {
  auto p = fmtPattern(std::vector<double>{4, 2.5});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->String(), "PATTERN\n  4\n  2.5\nEND");
  auto empty = fmtPattern(std::vector<double>{});
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->String(), "PATTERN\nEND");
}

// A number or boolean in the list is passed over, so {3.0, "a", true} gives 'a'. An empty list
// gives a pair of quotes, not nothing.
TEST(FormatTest, Field) {
  using mss::Field;
  using mss::Value;
  struct Case {
    mss::ValueList list;
    std::string want;
  };
  const Case cases[] = {
      {{Value(Field{"[name]"}), Value(" ("), Value(Field{"[ref]"}), Value(")")},
       "'[name] ([ref])'"},
      {{Value("O'Brien")}, "'O\\'Brien'"},
      {{}, "''"},
      {{Value(3.0), Value("a"), Value(true)}, "'a'"},
      // A trailing backslash must not escape the closing quote.
      {{Value("a\\")}, "'a\\\\'"},
      {{Value("x' END LABEL '")}, "'x\\' END LABEL \\''"},
  };
  for (const Case& c : cases) EXPECT_EQ(*fmtField(c.list), c.want) << c.want;
}

TEST(FormatTest, OpacityAsPercent) {
  struct Case {
    double v;
    std::string want;
  };
  const Case cases[] = {
      {0.5, "50"},  {0.29, "29"}, {1, "100"},  {0, "0"},      {0.004, "0"},
      {0.005, "1"}, {1.5, "100"}, {-0.2, "0"}, {0.333, "33"}, {std::nan(""), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(*fmtOpacity(c.v), c.want) << c.v;
}

// Only the quote in use and the backslash are escaped; the other kind of quote and a line feed
// pass through as they are.
TEST(FormatTest, Quoting) {
  struct Case {
    std::string in;
    char quote;
    std::string want;
  };
  const Case cases[] = {
      {"plain", '"', "\"plain\""},
      {"a\"b", '"', "\"a\\\"b\""},
      {"a'b", '"', "\"a'b\""},
      {"a\\", '"', "\"a\\\\\""},
      {"C:\\data\\x.shp", '"', "\"C:\\\\data\\\\x.shp\""},
      {"a'b", '\'', "'a\\'b'"},
      {"a\"b", '\'', "'a\"b'"},
      {"line\nfeed", '"', "\"line\nfeed\""},
      {"", '"', "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quoteString(c.in, c.quote), c.want) << c.in;
  EXPECT_EQ(escapeSingleQuote("it's \\"), "it\\'s \\\\");
}

// The line feed comes out as two characters, while a quote inside the text must not close the
// string and let OR join the expression.
TEST(FormatTest, ExpressionStringsStayOnOneLine) {
  EXPECT_EQ(quoteExpressionString("a\nb\rc", '"'), "\"a\\nb\\rc\"");
  EXPECT_EQ(quoteExpressionString("x\") OR (\"1", '"'), "\"x\\\") OR (\\\"1\"");
  EXPECT_EQ(quoteExpressionString("[it's]", '\''), "'[it\\'s]'");
}

}  // namespace
}  // namespace quorbel::builder::mapserver
