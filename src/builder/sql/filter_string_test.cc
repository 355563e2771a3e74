/*
 * Checks the SQL condition built from hand-made rules, and the field map behind it. F makes a
 * filter and R wraps filters into a rule, so that each row of the table reads as a list of rules.
 * A last test calls filterItems directly for a difference the text cannot show.
 */
#include "builder/sql/filter_string.h"

#include <gtest/gtest.h>

namespace quorbel::builder::sql {
namespace {

using mss::Filter;
using mss::Rule;

Filter F(std::string field, mss::CompOp op, mss::Value v) {
  Filter f;
  f.Field = std::move(field);
  f.CompOp = op;
  f.Value = std::move(v);
  return f;
}

Rule R(std::vector<Filter> filters) {
  Rule r;
  r.Layer = "roads";
  r.Filters = std::move(filters);
  return r;
}

// A number filter beside a text one is merely left out, since the text filter alone already covers
// the rule's rows; a rule with only a comparison empties the result. Byte order puts 'B' (0x42)
// before 'a' (0x61).
TEST(FilterStringTest, Cases) {
  struct Case {
    const char* name;
    std::vector<Rule> rules;
    std::string want;
  };
  const Case cases[] = {
      {"no rules", {}, ""},
      {"number filter is skipped",
       {R({F("type", mss::EQ, "primary"), F("lanes", mss::EQ, 2.0)})},
       "(\"type\" IN ('primary'))"},
      {"two rules one field",
       {R({F("type", mss::EQ, "primary")}), R({F("type", mss::EQ, "secondary")})},
       "(\"type\" IN ('primary', 'secondary'))"},
      {"a rule without filters leaves the layer unfiltered",
       {R({F("type", mss::EQ, "primary")}), R({})},
       ""},
      {"unfiltered rule first", {R({}), R({F("type", mss::EQ, "primary")})}, ""},
      {"only a comparison", {R({F("population", mss::GT, 1000.0)})}, ""},
      {"test for null", {R({F("name", mss::EQ, mss::Value())})}, ""},
      {"not-equal text", {R({F("type", mss::NEQ, "primary")})}, ""},
      {"one rule without a usable filter spoils the rest",
       {R({F("type", mss::EQ, "primary")}), R({F("population", mss::GT, 10.0)})},
       ""},
      {"quote doubled", {R({F("name", mss::EQ, "O'Brien")})}, "(\"name\" IN ('O''Brien'))"},
      {"identifier quote doubled", {R({F("we\"ird", mss::EQ, "x")})}, "(\"we\"\"ird\" IN ('x'))"},
      {"same value once",
       {R({F("type", mss::EQ, "primary")}), R({F("type", mss::EQ, "primary")})},
       "(\"type\" IN ('primary'))"},
      // Fields and values in ascending byte order whatever the rule order.
      {"two fields sorted",
       {R({F("type", mss::EQ, "secondary")}), R({F("class", mss::EQ, "road")}),
        R({F("type", mss::EQ, "primary")})},
       "(\"class\" IN ('road') OR \"type\" IN ('primary', 'secondary'))"},
      {"byte order puts capitals first",
       {R({F("type", mss::EQ, "b")}), R({F("type", mss::EQ, "B")}), R({F("type", mss::EQ, "a")})},
       "(\"type\" IN ('B', 'a', 'b'))"},
      {"empty text value is a value", {R({F("ref", mss::EQ, "")})}, "(\"ref\" IN (''))"},
  };
  // The row's name is printed on failure to tell which case broke.
  for (const auto& c : cases) EXPECT_EQ(FilterString(c.rules), c.want) << c.name;
}

// FilterString answers "" both for an absent map and for an empty one, so only filterItems can
// tell "no rules" from "a rule that needs every row".
TEST(FilterStringTest, ItemsAbsentVersusEmpty) {
  EXPECT_TRUE(filterItems({}).has_value());
  EXPECT_TRUE(filterItems({})->empty());
  EXPECT_FALSE(filterItems({R({})}).has_value());
  auto items = filterItems({R({F("a", mss::EQ, "1"), F("b", mss::EQ, "2")})});
  ASSERT_TRUE(items.has_value());
  // Both fields of one rule are recorded, although the rule needs both to match.
  EXPECT_EQ(items->size(), 2u);
}

}  // namespace
}  // namespace quorbel::builder::sql
