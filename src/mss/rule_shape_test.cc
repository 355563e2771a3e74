/*
 * Holds the interned shapes against the rules they stand for: each test numbers some rules with an
 * interner, asks the shapes a question and compares the answer with what the rules themselves say.
 * Sampled rules cover the relations and combinations broadly, and hand-written ones pin the cases
 * where numbering could merge or split filters. The rules are declared before their shapes, whose
 * filters point into them.
 */
#include "mss/rule_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mss/cascade.h"
#include "mss/test_rules.h"

namespace quorbel::mss {
namespace {

Filter F(std::string field, CompOp op, Value v) {
  return Filter{std::move(field), op, std::move(v)};
}

// The views point into the rules' filters. Passing a temporary, as fieldsOf({a, b}) does, still
// works because it lives until the interner's constructor has copied the names.
std::vector<std::string_view> fieldsOf(const std::vector<Rule>& rules) {
  std::vector<std::string_view> out;
  for (const Rule& r : rules) {
    for (const Filter& f : r.Filters) out.push_back(f.Field);
  }
  return out;
}

// Compares filters by their print, which tells -0 from 0 where == does not.
std::string texts(const std::vector<Filter>& fs) {
  std::string out;
  for (const Filter& f : fs) out += f.String() + "; ";
  return out;
}

// Every relation of every pair of sample rules, asked of the shapes (twice,
// the second time from what the interner remembers of the lists) and of
// the rules themselves.
TEST(RuleShapeTest, RelationsAgreeWithRules) {
  // 30 seeds, two rounds and 24 by 24 ordered pairs make 34560 comparisons. Both orders of a pair
  // count because childOf and overlaps are not symmetric.
  for (unsigned seed = 1; seed <= 30; ++seed) {
    testing::ruleSampler sample(seed);
    const std::vector<Rule> rules = sample.rules(24);
    shapeInterner interner(fieldsOf(rules));
    std::vector<ruleShape> shapes;
    for (const Rule& r : rules) shapes.push_back(interner.shapeOf(r));
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < rules.size(); ++i) {
        for (size_t j = 0; j < rules.size(); ++j) {
          const Rule& r = rules[i];
          const Rule& o = rules[j];
          SCOPED_TRACE(r.String() + " and " + o.String());
          ASSERT_EQ(shapes[i].same(shapes[j]), r.same(o));
          ASSERT_EQ(shapes[i].sameExceptClass(shapes[j]), r.sameExceptClass(o));
          ASSERT_EQ(interner.childOf(shapes[i], shapes[j]), r.childOf(o));
          ASSERT_EQ(interner.overlaps(shapes[i], shapes[j]), r.overlaps(o));
          // One way only: rules that differ may still share a hash.
          if (r.same(o)) {
            ASSERT_EQ(shapes[i].hash(), shapes[j].hash());
          }
        }
      }
    }
  }
}

TEST(RuleShapeTest, EqualListsShareANumber) {
  struct Case {
    std::string name;
    std::vector<Filter> a, b;
    bool same;
  } cases[] = {
      {"identical", {F("x", EQ, 1.0)}, {F("x", EQ, 1.0)}, true},
      {"zero and minus zero are equal numbers", {F("x", EQ, 0.0)}, {F("x", EQ, -0.0)}, true},
      {"a number and its text differ", {F("x", EQ, 1.0)}, {F("x", EQ, "1")}, false},
      {"null and the empty text differ", {F("x", EQ, Value())}, {F("x", EQ, "")}, false},
      {"operators differ", {F("x", GT, 1.0)}, {F("x", GTE, 1.0)}, false},
      {"fields differ", {F("x", EQ, 1.0)}, {F("y", EQ, 1.0)}, false},
      {"order counts",
       {F("x", GT, 1.0), F("x", LT, 5.0)},
       {F("x", LT, 5.0), F("x", GT, 1.0)},
       false},
      {"a condition more", {F("x", GT, 1.0)}, {F("x", GT, 1.0), F("x", LT, 5.0)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rule a;
    a.Filters = c.a;
    Rule b;
    b.Filters = c.b;
    shapeInterner interner(fieldsOf({a, b}));
    EXPECT_EQ(interner.shapeOf(a).list == interner.shapeOf(b).list, c.same);
    // Ties the table to the equality of Filter, so an expectation written wrongly above cannot
    // pass alone.
    EXPECT_EQ(interner.shapeOf(a).list == interner.shapeOf(b).list, a.Filters == b.Filters);
  }
}

// The shape of a combination, with its filters, is that of combineRules.
TEST(RuleShapeTest, CombinationsAgreeWithCombineRules) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    testing::ruleSampler sample(100 + seed);
    const std::vector<Rule> rules = sample.rules(20);
    shapeInterner interner(fieldsOf(rules));
    std::vector<ruleShape> shapes;
    for (const Rule& r : rules) shapes.push_back(interner.shapeOf(r));
    for (size_t i = 0; i < rules.size(); ++i) {
      for (size_t j = 0; j < rules.size(); ++j) {
        // Only overlapping pairs are combined here, so nothing is checked about the rest.
        if (!rules[i].overlaps(rules[j])) continue;
        const Rule want = combineRules(rules[i], rules[j]);
        ruleShape c;
        interner.combine(shapes[i], shapes[j], c, true);
        Rule got;
        interner.fill(got, c);
        SCOPED_TRACE(rules[i].String() + " with " + rules[j].String());
        ASSERT_EQ(got.Layer, want.Layer);
        ASSERT_EQ(got.Attachment, want.Attachment);
        ASSERT_EQ(got.Class, want.Class);
        ASSERT_EQ(got.Zoom, want.Zoom);
        ASSERT_EQ(texts(got.Filters), texts(want.Filters));
        // Without its filters the shape still has the combination's number.
        ruleShape bare;
        // The call before has already settled this pair of lists, so the number now comes from
        // memory when both lists are non-empty and differ.
        interner.combine(shapes[i], shapes[j], bare, false);
        ASSERT_TRUE(bare.filters.empty());
        ASSERT_EQ(bare.list, c.list);
        // Numbers the finished list from its own filters; its fields are all known, since it joins
        // conditions of the two rules.
        ASSERT_EQ(c.list, interner.shapeOf(want).list);
      }
    }
  }
}

// What the interner remembers of two lists is where combineFilters takes
// each filter from, not the filters themselves: a second pair of lists with
// the same numbers gets its own filters, which may print otherwise.
TEST(RuleShapeTest, RememberedCombinationsTakeTheirOwnRulesFilters) {
  Rule a1;
  a1.Filters = {F("x", GTE, -0.0)};
  Rule b1;
  b1.Filters = {F("x", LT, 5.0)};
  Rule a2;
  a2.Filters = {F("x", GTE, 0.0)};
  Rule b2 = b1;
  shapeInterner interner(fieldsOf({a1, b1, a2, b2}));
  const ruleShape s1 = interner.shapeOf(a1);
  const ruleShape t1 = interner.shapeOf(b1);
  const ruleShape s2 = interner.shapeOf(a2);
  const ruleShape t2 = interner.shapeOf(b2);
  // Without equal numbers the second combine would not reach the remembered pair, and the test
  // would prove nothing.
  ASSERT_EQ(s1.list, s2.list);
  ruleShape first;
  interner.combine(s1, t1, first, true);
  ruleShape second;
  interner.combine(s2, t2, second, true);
  Rule r1;
  interner.fill(r1, first);
  Rule r2;
  interner.fill(r2, second);
  EXPECT_EQ(texts(r1.Filters), "x >= -0; x < 5; ");
  // Remembering the filters instead of their positions would print x >= -0 here too.
  EXPECT_EQ(texts(r2.Filters), "x >= 0; x < 5; ");
  EXPECT_EQ(first.list, second.list);
}

TEST(RuleShapeTest, NamesAndFill) {
  Rule r;
  r.Layer = "roads";
  r.Attachment = "casing";
  r.Class = "major";
  // Sets bits 8, 9 and 10, a range other than the default, so a zoom lost on the way shows.
  r.Zoom = ZoomRange{0x700};
  r.Filters = {F("type", EQ, "primary"), F("width", GT, 2.0)};
  shapeInterner interner(fieldsOf({r}));
  const ruleShape s = interner.shapeOf(r);
  EXPECT_EQ(interner.nameOf(s.layer), "roads");
  EXPECT_EQ(interner.nameOf(s.attachment), "casing");
  EXPECT_EQ(interner.nameOf(s.cls), "major");
  // The constructor gives the empty name 0, and asking for a known name again returns its number.
  EXPECT_EQ(interner.name(""), 0u);
  EXPECT_EQ(interner.name("roads"), s.layer);
  Rule back;
  interner.fill(back, s);
  EXPECT_EQ(back.Layer, r.Layer);
  EXPECT_EQ(back.Attachment, r.Attachment);
  EXPECT_EQ(back.Class, r.Class);
  EXPECT_EQ(back.Zoom, r.Zoom);
  EXPECT_EQ(back.Filters, r.Filters);
}

}  // namespace
}  // namespace quorbel::mss
