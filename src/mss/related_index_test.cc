#include "mss/related_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mss/test_rules.h"

namespace quorbel::mss {
namespace {

Filter F(std::string field, CompOp op, Value v) {
  return Filter{std::move(field), op, std::move(v)};
}

struct indexed {
  std::vector<Rule> rules;
  shapeInterner interner;
  std::vector<ruleShape> shapes;
  std::vector<const ruleShape*> list;

  static std::vector<std::string_view> fields(const std::vector<Rule>& rules) {
    std::vector<std::string_view> out;
    for (const Rule& r : rules) {
      for (const Filter& f : r.Filters) out.push_back(f.Field);
    }
    return out;
  }
  explicit indexed(std::vector<Rule> given) : rules(std::move(given)), interner(fields(rules)) {
    for (const Rule& r : rules) shapes.push_back(interner.shapeOf(r));
    for (const ruleShape& s : shapes) list.push_back(&s);
  }
};

// The index may name rules that turn out unrelated, but never leaves out a
// related one, for rules of the list and for rules outside it, asked twice
// (the second time from what it keeps of the first).
TEST(RelatedIndexTest, NamesEveryRelatedRule) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    testing::ruleSampler sample(seed);
    indexed all(sample.rules(60));
    const size_t inList = 40;
    relatedIndex index(std::span<const ruleShape* const>(all.list).first(inList));
    std::vector<uint32_t> got;
    for (int round = 0; round < 2; ++round) {
      for (size_t x = 0; x < all.rules.size(); ++x) {
        index.candidates(all.shapes[x], 0, inList, got);
        ASSERT_TRUE(std::is_sorted(got.begin(), got.end()));
        for (uint32_t s = 0; s < inList; ++s) {
          const bool related = all.shapes[x].same(all.shapes[s]) ||
                               all.interner.childOf(all.shapes[x], all.shapes[s]) ||
                               all.interner.overlaps(all.shapes[x], all.shapes[s]);
          if (!related) continue;
          ASSERT_TRUE(std::binary_search(got.begin(), got.end(), s))
              << all.rules[x].String() << " and " << all.rules[s].String();
        }
      }
    }
  }
}

TEST(RelatedIndexTest, Bounds) {
  std::vector<Rule> rules(130);
  for (Rule& r : rules) r.Layer = "L";
  indexed all(std::move(rules));
  relatedIndex index(all.list);
  std::vector<uint32_t> got;
  index.candidates(all.shapes[0], 60, 70, got);
  std::vector<uint32_t> want;
  for (uint32_t i = 60; i < 70; ++i) want.push_back(i);
  EXPECT_EQ(got, want);
  index.candidates(all.shapes[0], 64, 128, got);
  EXPECT_EQ(got.size(), 64u);
  EXPECT_EQ(got.front(), 64u);
  EXPECT_EQ(got.back(), 127u);
  index.candidates(all.shapes[0], 129, 500, got);
  EXPECT_EQ(got, std::vector<uint32_t>{129});
  index.candidates(all.shapes[0], 70, 60, got);
  EXPECT_TRUE(got.empty());
}

// The cases the index exists for: rules that differ in a text condition, or
// in their attachment, are passed over.
TEST(RelatedIndexTest, PassesOverRulesThatCannotRelate) {
  auto rule = [](std::string attachment, std::vector<Filter> filters) {
    Rule r;
    r.Layer = "L";
    r.Attachment = std::move(attachment);
    r.Filters = std::move(filters);
    return r;
  };
  indexed all({
      rule("", {F("feature", EQ, "road")}),                       // 0
      rule("", {F("feature", EQ, "rail")}),                       // 1
      rule("", {}),                                               // 2
      rule("", {F("feature", EQ, "road"), F("lanes", GT, 2.0)}),  // 3
      rule("casing", {F("feature", EQ, "road")}),                 // 4
      rule("", {F("feature", EQ, Value())}),                      // 5
      rule("", {F("lanes", GT, 2.0)}),                            // 6
      rule("", {F("lanes", EQ, "many")}),                         // 7
      rule("", {F("lanes", GT, 5.0), F("lanes", LT, 1.0)}),       // 8: no value
      rule("", {F("feature", NEQ, "rail")}),                      // 9
      rule("", {F("feature", NEQ, "road")}),                      // 10
      rule("", {F("feature", GT, "m")}),                          // 11
  });
  relatedIndex index(all.list);
  std::vector<uint32_t> got;
  index.candidates(all.shapes[0], 0, 12, got);
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 2, 3, 6, 7, 8, 9}));
  // A rule of an attachment meets only those of its own.
  index.candidates(all.shapes[4], 0, 12, got);
  EXPECT_EQ(got, (std::vector<uint32_t>{4}));
  // Comparing lanes with a number, a text condition on lanes cannot relate;
  // an empty interval relates to anything.
  index.candidates(all.shapes[6], 0, 12, got);
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 2, 3, 5, 6, 8, 9, 10, 11}));
  index.candidates(all.shapes[8], 0, 12, got);
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11}));
  // A text "!=" meets every equality but of its value, and every "!=".
  index.candidates(all.shapes[9], 0, 12, got);
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 2, 3, 5, 6, 7, 8, 9, 10}));
}

}  // namespace
}  // namespace quorbel::mss
