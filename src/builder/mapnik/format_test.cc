/*
 * Checks the formatters of property values and filters against tables of inputs and exact expected
 * texts, one table or group of expectations per function. The quoting functions are covered
 * through the label and filter expressions that use them. Each table loop adds a row's label or
 * expected text to the failure message, so that a failing row can be told from its neighbours.
 */
#include "builder/mapnik/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "builder/mapnik/test_support.h"

namespace quorbel::builder::mapnik {
namespace {

using mss::Value;
using testing::MakeFilter;

// The rows at the edges matter most: 1e-7 and 1e21 must not switch to an exponent, negative zero
// keeps its sign, and 0.1 + 0.2 needs 17 significant digits to read back as the same double.
TEST(FmtFloat, ShortestPositionalDigits) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {2, "2"},
      {0.5, "0.5"},
      {1.5, "1.5"},
      {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000"},
      {-0.0, "-0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456.75, "123456.75"},
      {-2.5, "-2.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmtFloat(c.v), c.want) << c.want;
  // The table holds plain doubles, so the absent value needs its own check.
  EXPECT_EQ(fmtFloat(std::nullopt), std::nullopt);
}

// An empty list and an absent one must stay apart: the first gives an empty text, the second
// nullopt.
TEST(FmtPattern, NumbersJoinedByCommaAndBlank) {
  EXPECT_EQ(fmtPattern(std::vector<double>{5, 2.5}), "5, 2.5");
  EXPECT_EQ(fmtPattern(std::vector<double>{1e-7}), "0.0000001");
  EXPECT_EQ(fmtPattern(std::vector<double>{}), "");
  EXPECT_EQ(fmtPattern(std::nullopt), std::nullopt);
}

// Full alpha gives the hex form, and alpha 0.5 the rgba form with five decimals. Half intensity is
// 127.5 of 255 and is expected as 127 (7f), so channels are cut down, not rounded up.
TEST(FmtColor, TextFormByAlpha) {
  EXPECT_EQ(fmtColor(color::RGBA{1, 0.5, 0, 1}), "#ff7f00");
  EXPECT_EQ(fmtColor(color::RGBA{1, 0.5, 0, 0.5}), "rgba(255, 127, 0, 0.50000)");
  EXPECT_EQ(fmtColor(std::nullopt), std::nullopt);
}

// C++ doubles each backslash in these literals. The last row's input is three backslashes: the
// first two pass as a pair, the third stands alone at the end and is doubled, which makes four
// between the quotes. The rows with skipped values expect no stray plus sign, and an empty text
// when nothing is left.
TEST(FmtField, LabelExpressions) {
  struct Case {
    const char* name;
    mss::ValueList in;
    const char* want;
  } cases[] = {
      {"field alone", {mss::Field{"[name]"}}, "[name]"},
      {"concatenation",
       {mss::Field{"[name]"}, Value(" ("), mss::Field{"[ref]"}},
       "[name] + ' (' + [ref]"},
      {"numbers are skipped", {mss::Field{"[name]"}, Value(5.0)}, "[name]"},
      {"only skipped values", {Value(5.0), Value(true)}, ""},
      {"empty list", {}, ""},
      {"quote and backslash escaped", {Value("O'Brien"), Value("a\\")}, "'O\\'Brien' + 'a\\\\'"},
      // The author's escapes keep their meaning.
      {"escapes kept",
       {Value("a\\nb"), Value("it\\'s"), Value("c:\\\\"), Value("\\\"")},
       "'a\\nb' + 'it\\'s' + 'c:\\\\' + '\\\"'"},
      {"escaped backslash then a lone one", {Value("\\\\\\")}, "'\\\\\\\\'"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmtField(c.in), c.want) << c.name;
  EXPECT_EQ(fmtField(std::nullopt), std::nullopt);
}

// The rows around 2^63 pin the switch: the nearest double below it stays an integer, while 2^63
// and its negative gain a fractional part.
TEST(FilterNumber, IntegersBeyondSixtyFourBitsReadAsFloatingPoint) {
  // Infinities are expected as this value. Its 309 digits are taken from fmtFloat instead of being
  // spelled out, so these two rows rest on that function being right.
  const double max = std::numeric_limits<double>::max();
  struct Case {
    double v;
    std::string want;
  } cases[] = {
      {10.5, "10.5"},
      {3, "3"},
      {-0.0, "-0"},
      {9223372036854774784.0, "9223372036854775000"},  // below 2^63: an int64
      {9223372036854775808.0, "9223372036854776000.0"},
      {-9223372036854775808.0, "-9223372036854776000.0"},
      {1e21, "1000000000000000000000.0"},
      {-1e21, "-1000000000000000000000.0"},
      {HUGE_VAL, fmtFloat(max).value() + ".0"},
      {-HUGE_VAL, "-" + fmtFloat(max).value() + ".0"},
  };
  for (const auto& c : cases) EXPECT_EQ(filterNumber(c.v), c.want) << c.want;
}

// The rows fix the parentheses (one filter has its own pair, two or more get an outer pair), the
// stripping of a double-quoted field name, and the difference between the number 1 and the text
// '1', which must keep its quotes.
TEST(FmtFilters, Expressions) {
  struct Case {
    const char* name;
    std::vector<mss::Filter> in;
    const char* want;
  } cases[] = {
      {"none", {}, ""},
      {"one text", {MakeFilter("type", mss::EQ, Value("motorway"))}, "([type] = 'motorway')"},
      {"two in parentheses",
       {MakeFilter("a", mss::EQ, Value(1.0)), MakeFilter("b", mss::NEQ, Value())},
       "(([a] = 1) and ([b] != null))"},
      {"three",
       {MakeFilter("a", mss::GT, Value(1.0)), MakeFilter("a", mss::LT, Value(5.0)),
        MakeFilter("b", mss::GTE, Value(0.5))},
       "(([a] > 1) and ([a] < 5) and ([b] >= 0.5))"},
      {"operators", {MakeFilter("x", mss::LTE, Value(10.5))}, "([x] <= 10.5)"},
      {"huge number",
       {MakeFilter("pop", mss::GT, Value(1e21))},
       "([pop] > 1000000000000000000000.0)"},
      {"tiny number", {MakeFilter("v", mss::EQ, Value(1e-7))}, "([v] = 0.0000001)"},
      {"double-quoted field", {MakeFilter("\"name\"", mss::EQ, Value("x"))}, "([name] = 'x')"},
      {"two double quotes pass", {MakeFilter("\"\"", mss::EQ, Value("x"))}, "([\"\"] = 'x')"},
      {"one leading quote passes", {MakeFilter("\"a", mss::EQ, Value("x"))}, "([\"a] = 'x')"},
      {"single quote escaped",
       {MakeFilter("name", mss::EQ, Value("O'Brien"))},
       "([name] = 'O\\'Brien')"},
      {"trailing backslash escaped",
       {MakeFilter("path", mss::EQ, Value("C:\\"))},
       "([path] = 'C:\\\\')"},
      {"number-like text stays text", {MakeFilter("ref", mss::EQ, Value("1"))}, "([ref] = '1')"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmtFilters(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace quorbel::builder::mapnik
