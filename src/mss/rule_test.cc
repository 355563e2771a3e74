/*
 * Checks rules and filter lists, mostly through tables of cases: the printed form, specificity and
 * hash of one rule, the relations between two, the order in which rules sort, and the union of
 * their zoom ranges. F builds one filter, levels a zoom range and R a whole rule from a RuleSpec,
 * so a case names just the parts it is about. The loops over the tables then compare each result
 * with the expected value in its row.
 */
#include "mss/rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mss/properties.h"
#include "mss/value.h"
#include "mss/zoom.h"

namespace quorbel::mss {
namespace {

// Relies on the conversions to Value: 1.0 makes a number, "1" a text and Value() a null, which the
// tests keep apart.
Filter F(std::string field, CompOp op, Value v) {
  return Filter{std::move(field), op, std::move(v)};
}

// Levels first to last, built from bits so these tests do not lean on the
// zoom operations they are not about.
ZoomRange levels(int first, int last) {
  // One bit stands for each level, so levels(3, 4) is 8 + 16 = 24 and levels(0, 30) is 0x7fffffff.
  // The last level must be at most 30, because bit 31 is the sign bit.
  int32_t bits = 0;
  for (int z = first; z <= last; ++z) bits |= int32_t{1} << z;
  return ZoomRange{bits};
}

std::string texts(const std::vector<Filter>& fs) {
  std::string out;
  for (const Filter& f : fs) {
    if (!out.empty()) out += ", ";
    out += f.String();
  }
  return out;
}

// The default member values let a case leave out what it does not name. Designated initializers
// must follow the order of declaration, so moving a field here can break the cases.
struct RuleSpec {
  std::string layer = {};
  std::string attachment = {};
  std::string cls = {};
  std::vector<Filter> filters = {};
  ZoomRange zoom = AllZoom;
  int order = 0;
};

Rule R(RuleSpec s) {
  Rule r;
  r.Layer = s.layer;
  r.Attachment = s.attachment;
  r.Class = s.cls;
  r.Filters = s.filters;
  r.Zoom = s.zoom;
  r.order = s.order;
  // Each call makes a new Properties object, so a test can call set on one rule without touching
  // another.
  r.Properties = std::make_shared<Properties>();
  return r;
}

// Numbers print in their short form, 10.0 as 10 and 1e6 as 1e+06, and texts print without quotes.
// The operator with value 0 is the one a default Filter holds; it prints as a question mark.
TEST(FilterTest, String) {
  struct Case {
    Filter f;
    std::string want;
  } cases[] = {
      {F("type", EQ, "primary"), "type = primary"},
      {F("height", GT, 10.0), "height > 10"},
      {F("pop", GTE, 1e6), "pop >= 1e+06"},
      {F("name", NEQ, Value()), "name != <nil>"},
      {F("w", LT, 0.5), "w < 0.5"},
      {F("w", LTE, -3.0), "w <= -3"},
      {F("s", EQ, "two words"), "s = two words"},
      {F("q", EQ, "1"), "q = 1"},  // a text prints like the number
      {F("z", static_cast<CompOp>(0), 1.0), "z ? 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.f.String(), c.want);
}

TEST(RuleTest, String) {
  // A range that runs up to level 30 prints by its lower end alone, here >=10.
  Rule r = R({.layer = "roads", .filters = {F("type", EQ, "primary")}, .zoom = levels(10, 30)});
  r.Properties->set("line-width", 3.0);
  EXPECT_EQ(r.String(),
            R"(Rule{"roads" "" "" [type = primary] Zoom{>=10} Properties{line-width: 3}})");

  Rule bare = R({.layer = "a", .attachment = "glow", .cls = "x"});
  EXPECT_EQ(bare.String(), R"(Rule{"a" "glow" "x" [] Zoom{*} Properties{}})");

  Rule two = R({.layer = "a\"b", .filters = {F("a", EQ, 1.0), F("b", NEQ, Value())}});
  EXPECT_EQ(two.String(), R"(Rule{"a\"b" "" "" [a = 1 b != <nil>] Zoom{*} Properties{}})");
}

TEST(RuleTest, Specificity) {
  struct Case {
    RuleSpec rule;
    // The first three numbers are layer, class and filters; Rule::specificity does not set the
    // fourth. A zoom other than AllZoom counts as one more filter however narrow it is, so the
    // last case has two filters plus one for level 3, making 3.
    specificity want;
  } cases[] = {
      {{}, {0, 0, 0, 0}},
      {{.layer = "a"}, {1, 0, 0, 0}},
      {{.cls = "x"}, {0, 1, 0, 0}},
      {{.layer = "a", .filters = {F("x", EQ, 1.0), F("y", EQ, 2.0)}}, {1, 0, 2, 0}},
      {{.zoom = levels(10, 30)}, {0, 0, 1, 0}},
      {{.layer = "a",
        .cls = "x",
        .filters = {F("x", GT, 1.0), F("x", LT, 5.0)},
        .zoom = levels(3, 3)},
       {1, 1, 3, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(R(c.rule).specificity(), c.want) << R(c.rule).String();
  }
}

TEST(RuleTest, HashIsFnv1OverTheParts) {
  // FNV-1 (multiply, then xor) over "roads", the zoom bits 0x7fffffff least
  // significant byte first, and the filter text.
  Rule r = R({.layer = "roads", .filters = {F("type", EQ, "primary")}});
  // The literal values pin the order of the parts and their byte layout, so a change to either
  // shows up here.
  EXPECT_EQ(r.hash(), 0xb5978a81c327d54dull);
  // The three empty names add no bytes, which leaves just the four of the zoom.
  EXPECT_EQ(R({}).hash(), 0xd789707bf56e11a9ull);

  // The parts run together, so moving bytes between them keeps the hash.
  EXPECT_EQ(R({.layer = "a", .attachment = "bc"}).hash(),
            R({.layer = "ab", .attachment = "c"}).hash());
  // Both filters print as "x = 1", so a number and a text collide. Equal hashes therefore do not
  // prove equal rules; same() has to decide.
  EXPECT_EQ(R({.filters = {F("x", EQ, 1.0)}}).hash(), R({.filters = {F("x", EQ, "1")}}).hash());

  // Properties and creation number are not part of it; zoom and class are.
  Rule withProps = R({.layer = "roads", .filters = {F("type", EQ, "primary")}, .order = 7});
  withProps.Properties->set("line-width", 2.0);
  EXPECT_EQ(withProps.hash(), r.hash());
  // Without level 30 the bits are 0x3fffffff, so the last zoom byte is 0x3f instead of 0x7f.
  EXPECT_NE(R({.layer = "a", .zoom = levels(0, 29)}).hash(), R({.layer = "a"}).hash());
  EXPECT_NE(R({.layer = "a", .cls = "x"}).hash(), R({.layer = "a"}).hash());
}

TEST(FilterListTest, Equal) {
  const std::vector<Filter> a = {F("x", EQ, 1.0), F("y", GT, 2.0)};
  EXPECT_TRUE(filterEqual(a, a));
  EXPECT_TRUE(filterEqual({}, {}));
  EXPECT_FALSE(filterEqual(a, {F("x", EQ, 1.0)}));
  // A number and a text that print alike are still different filters.
  EXPECT_FALSE(filterEqual({F("x", EQ, 1.0)}, {F("x", EQ, "1")}));
  EXPECT_FALSE(filterEqual({F("x", EQ, 1.0)}, {F("x", NEQ, 1.0)}));
  EXPECT_FALSE(filterEqual({F("x", EQ, 1.0)}, {F("y", EQ, 1.0)}));
  EXPECT_FALSE(filterEqual({F("x", EQ, Value())}, {F("x", EQ, "")}));
}

// Conditions of b can imply together what neither does alone: x >= 3 with x <= 3 leaves just 3 and
// so implies x = 3. A condition of a on a field that b does not mention is not implied, so an
// empty b contains only an empty a.
TEST(FilterListTest, IsSubset) {
  struct Case {
    // The question is whether a feature that meets b must meet a, so the tighter list belongs in
    // b. With b as x > 3 the lower bound is 3 and strict: it implies x >= 3 and also x != 3, as 3
    // lies outside, whereas x >= 3 does not imply x > 3, because 3 itself passes.
    std::vector<Filter> a, b;
    bool want;
  } cases[] = {
      {{}, {}, true},
      {{}, {F("a", EQ, 1.0)}, true},
      {{F("a", EQ, 1.0)}, {}, false},
      {{F("a", EQ, 1.0)}, {F("a", EQ, 1.0), F("b", EQ, 2.0)}, true},
      {{F("b", EQ, 2.0)}, {F("a", EQ, 1.0), F("b", EQ, 2.0)}, true},
      {{F("a", EQ, 1.0)}, {F("a", EQ, 2.0)}, false},
      {{F("a", EQ, 1.0)}, {F("a", EQ, "1")}, false},
      {{F("a", EQ, 1.0)}, {F("a", NEQ, 1.0)}, false},
      {{F("a", EQ, 1.0), F("c", EQ, 3.0)}, {F("a", EQ, 1.0), F("b", EQ, 2.0)}, false},
      // Two conditions on one field are each found, also in the other order.
      {{F("x", GT, 1.0), F("x", LT, 5.0)}, {F("x", GT, 1.0), F("x", LT, 5.0)}, true},
      {{F("x", LT, 5.0)}, {F("x", GT, 1.0), F("x", LT, 5.0)}, true},
      {{F("x", GT, 1.0), F("x", LT, 5.0)}, {F("x", LT, 5.0), F("x", GT, 1.0)}, true},
      {{F("x", GT, 1.0), F("x", LT, 5.0)}, {F("x", GT, 1.0)}, false},
      {{F("x", GT, 1.0), F("x", LT, 5.0)},
       {F("a", EQ, 0.0), F("x", GT, 1.0), F("x", LT, 5.0)},
       true},
      {{F("x", NEQ, 1.0), F("x", NEQ, 2.0)}, {F("x", NEQ, 2.0), F("x", NEQ, 1.0)}, true},
      // On numbers b's conditions, read together, must imply each of a's.
      {{F("x", GT, 1.0)}, {F("x", GT, 3.0)}, true},
      {{F("x", GT, 3.0)}, {F("x", GT, 1.0)}, false},
      {{F("x", GTE, 3.0)}, {F("x", GT, 3.0)}, true},
      {{F("x", GT, 3.0)}, {F("x", GTE, 3.0)}, false},
      {{F("x", GT, 3.0)}, {F("x", GTE, 3.5)}, true},
      {{F("x", LT, 5.0)}, {F("x", GT, 1.0), F("x", LT, 3.0)}, true},
      {{F("x", LTE, 3.0)}, {F("x", LT, 3.0)}, true},
      {{F("x", LT, 3.0)}, {F("x", LTE, 3.0)}, false},
      {{F("x", GT, 1.0)}, {F("x", EQ, 3.0)}, true},
      {{F("x", GT, 3.0)}, {F("x", EQ, 3.0)}, false},
      {{F("x", EQ, 3.0)}, {F("x", GTE, 3.0), F("x", LTE, 3.0)}, true},
      {{F("x", EQ, 3.0)}, {F("x", GTE, 3.0)}, false},
      {{F("x", NEQ, 2.0)}, {F("x", GT, 3.0)}, true},
      {{F("x", NEQ, 3.0)}, {F("x", GT, 3.0)}, true},
      {{F("x", NEQ, 3.0)}, {F("x", GTE, 3.0)}, false},
      {{F("x", NEQ, 5.0)}, {F("x", GT, 3.0), F("x", NEQ, 5.0)}, true},
      {{F("x", NEQ, 5.0)}, {F("x", EQ, 4.0)}, true},
      {{F("x", GT, 1.0), F("x", LT, 5.0)}, {F("x", EQ, 3.0)}, true},
      {{F("x", GT, 1.0), F("y", EQ, 2.0)}, {F("x", GT, 3.0)}, false},
      {{F("x", GT, 1.0)}, {}, false},
      // Texts and nulls compared by "=" and "!=" are read together; texts
      // compared by order, and a number against a text, only found identical.
      {{F("x", NEQ, "b")}, {F("x", EQ, "a")}, true},
      {{F("x", NEQ, Value())}, {F("x", EQ, "a")}, true},
      {{F("x", NEQ, "b")}, {F("x", NEQ, "a"), F("x", NEQ, "b")}, true},
      {{F("x", NEQ, "a")}, {F("x", EQ, "a")}, false},
      {{F("x", EQ, "a")}, {F("x", NEQ, "b")}, false},
      {{F("x", NEQ, "a")}, {F("x", NEQ, "b")}, false},
      {{F("x", NEQ, "1")}, {F("x", EQ, 1.0)}, false},
      {{F("x", GT, "a")}, {F("x", GT, "b")}, false},
      {{F("x", NEQ, Value())}, {F("x", EQ, 1.0)}, false},
      {{F("x", GT, 1.0)}, {F("x", EQ, "3")}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filterIsSubset(c.a, c.b), c.want)
        << "[" << texts(c.a) << "] in [" << texts(c.b) << "]";
  }
}

// Lists that share no field overlap, since one feature can meet both; so does an empty list with
// another.
TEST(FilterListTest, Overlap) {
  struct Case {
    // Where bounds meet, strictness decides: x >= 3 and x <= 3 share the value 3, x > 3 and x < 3
    // share none, and adding x != 3 to the first pair takes its last value away. For conditions
    // that mix a number with a text, or order texts, fieldRangeOf gives nullopt, and these cases
    // expect them to count as apart.
    std::vector<Filter> a, b;
    bool want;
  } cases[] = {
      {{F("x", EQ, 1.0)}, {F("y", EQ, 2.0)}, true},
      {{F("x", EQ, 1.0)}, {F("x", EQ, 2.0)}, false},
      {{F("x", GT, 1.0)}, {F("x", GT, 2.0)}, true},
      {{F("x", GT, 5.0)}, {F("x", LT, 1.0)}, false},
      {{F("x", GT, 1.0)}, {F("x", LT, 5.0)}, true},
      {{F("x", GT, 3.0)}, {F("x", LT, 3.0)}, false},
      {{F("x", GTE, 3.0)}, {F("x", LTE, 3.0)}, true},
      {{F("x", EQ, 1.0)}, {F("x", NEQ, 1.0)}, false},
      {{F("x", EQ, 1.0)}, {F("x", NEQ, 2.0)}, true},
      {{F("x", NEQ, 1.0)}, {F("x", NEQ, 2.0)}, true},
      {{F("x", EQ, "a")}, {F("x", EQ, "b")}, false},
      {{F("x", GT, "a")}, {F("x", GT, "b")}, false},
      {{F("x", EQ, "a")}, {F("x", NEQ, "b")}, true},
      {{F("x", EQ, "a")}, {F("x", NEQ, "a")}, false},
      {{F("x", EQ, "a")}, {F("x", NEQ, "a"), F("x", NEQ, "b")}, false},
      {{F("x", NEQ, "a")}, {F("x", NEQ, "b")}, true},
      {{F("x", EQ, Value())}, {F("x", NEQ, "b")}, true},
      {{F("x", EQ, "a")}, {F("x", GT, "b")}, false},
      {{}, {F("x", EQ, 1.0)}, true},
      {{F("x", EQ, 1.0)}, {}, true},
      {{F("x", EQ, 1.0)}, {F("x", EQ, "1")}, false},
      {{F("x", EQ, 1.0), F("y", EQ, 2.0)}, {F("x", EQ, 1.0), F("z", EQ, 3.0)}, true},
      {{F("x", EQ, 1.0), F("y", EQ, 2.0)}, {F("x", EQ, 1.0), F("y", EQ, 3.0)}, false},
      // Several conditions on a field are read together; the second filter
      // of b on x is not hidden behind the first.
      {{F("x", LT, 5.0)}, {F("x", GT, 1.0), F("x", LT, 5.0)}, true},
      {{F("x", GT, 1.0), F("x", LT, 5.0)}, {F("x", GT, 1.0), F("x", LT, 5.0)}, true},
      {{F("x", GT, 1.0), F("x", LT, 5.0)}, {F("x", GT, 1.0)}, true},
      {{F("x", GT, 1.0), F("x", LT, 6.0)}, {F("x", GT, 1.0), F("x", LT, 5.0)}, true},
      {{F("x", GT, 1.0), F("x", LT, 5.0)}, {F("x", GT, 7.0)}, false},
      {{F("x", GT, 1.0), F("x", LT, 5.0)}, {F("x", NEQ, 3.0)}, true},
      {{F("x", GTE, 3.0), F("x", LTE, 3.0)}, {F("x", NEQ, 3.0)}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filterOverlap(c.a, c.b), c.want)
        << "[" << texts(c.a) << "] with [" << texts(c.b) << "]";
  }
}

TEST(RuleTest, Relations) {
  // Against levels 10 to 30, the part common with 5 to 30 is 10 to 30. That is not this rule's own
  // range, so it is no child, but the part is not empty, so the two overlap.
  const Rule child = R({.layer = "a", .filters = {F("x", EQ, 1.0)}, .zoom = levels(5, 30)});
  struct Case {
    std::string name;
    // The relations are asked of r with o as the argument. childOf is one-way: o is the wider
    // rule, and its empty layer stands for any layer, while its attachment must be equal even when
    // empty.
    Rule r, o;
    // In this table a true is followed only by trues: rules that differ at most in class are
    // children of each other, and a child overlaps its parent.
    bool same, sameExceptClass, childOf, overlaps;
  } cases[] = {
      {"child of its layer", child, R({.layer = "a"}), false, false, true, true},
      {"child of a rule without layer", child, R({.filters = {F("x", EQ, 1.0)}}), false, false,
       true, true},
      {"not of another layer", child, R({.layer = "b"}), false, false, false, false},
      {"not of an attachment", child, R({.layer = "a", .attachment = "glow"}), false, false, false,
       false},
      {"not of a narrower zoom", child, R({.layer = "a", .zoom = levels(10, 30)}), false, false,
       false, true},
      // A class rule reaches the cascade only when the layer has the class,
      // and then covers all of the layer's features.
      {"of a class it lacks", child, R({.layer = "a", .cls = "x"}), false, false, true, true},
      {"of itself", child, child, true, true, true, true},
      {"classes differ", R({.layer = "a", .cls = "a"}), R({.layer = "a", .cls = "b"}), false, true,
       true, true},
      {"an attachment not of the default one", R({.layer = "a", .attachment = "glow"}),
       R({.layer = "a"}), false, false, false, false},
      {"equality inside a text inequality", R({.layer = "a", .filters = {F("x", EQ, "a")}}),
       R({.layer = "a", .filters = {F("x", NEQ, "b")}}), false, false, true, true},
      {"text inequality around an equality", R({.layer = "a", .filters = {F("x", NEQ, "b")}}),
       R({.layer = "a", .filters = {F("x", EQ, "a")}}), false, false, false, true},
      {"equality against its own inequality", R({.layer = "a", .filters = {F("x", EQ, "a")}}),
       R({.layer = "a", .filters = {F("x", NEQ, "a")}}), false, false, false, false},
      {"empty zoom ranges overlap", R({.layer = "a", .zoom = InvalidZoom}),
       R({.layer = "a", .zoom = InvalidZoom}), true, true, true, true},
      {"disjoint zoom ranges", R({.layer = "a", .zoom = levels(5, 10)}),
       R({.layer = "a", .zoom = levels(11, 20)}), false, false, false, false},
      {"touching zoom ranges", R({.layer = "a", .zoom = levels(5, 10)}),
       R({.layer = "a", .zoom = levels(10, 20)}), false, false, false, true},
      {"text and number filter differ", R({.layer = "a", .filters = {F("x", EQ, 1.0)}}),
       R({.layer = "a", .filters = {F("x", EQ, "1")}}), false, false, false, false},
      {"nested in an interval", R({.layer = "a", .filters = {F("x", GT, 1.0), F("x", LT, 5.0)}}),
       R({.layer = "a", .filters = {F("x", GT, 1.0), F("x", LT, 5.0)}, .zoom = AllZoom}), true,
       true, true, true},
      {"one bound of the interval",
       R({.layer = "a", .filters = {F("x", GT, 1.0), F("x", LT, 5.0)}, .zoom = levels(3, 9)}),
       R({.layer = "a", .filters = {F("x", LT, 5.0)}}), false, false, true, true},
      {"reaching beyond the interval", R({.layer = "a", .filters = {F("x", LT, 5.0)}}),
       R({.layer = "a", .filters = {F("x", GT, 1.0), F("x", LT, 5.0)}}), false, false, false, true},
      {"tighter bound", R({.layer = "a", .filters = {F("x", GT, 3.0)}}),
       R({.layer = "a", .filters = {F("x", GT, 1.0)}}), false, false, true, true},
      {"looser bound", R({.layer = "a", .filters = {F("x", GT, 1.0)}}),
       R({.layer = "a", .filters = {F("x", GT, 3.0)}}), false, false, false, true},
      {"equality inside a bound", R({.layer = "a", .filters = {F("x", EQ, 3.0)}}),
       R({.layer = "a", .filters = {F("x", GT, 1.0)}}), false, false, true, true},
      {"disjoint bounds", R({.layer = "a", .filters = {F("x", LT, 1.0)}}),
       R({.layer = "a", .filters = {F("x", GT, 3.0)}}), false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.r.same(c.o), c.same);
    EXPECT_EQ(c.r.sameExceptClass(c.o), c.sameExceptClass);
    EXPECT_EQ(c.r.childOf(c.o), c.childOf);
    // Ranges that share one level overlap, as 5 to 10 and 10 to 20 do at 10. Two equal ranges pass
    // even when both are InvalidZoom, since Rule::overlaps rejects an empty common part only if
    // the ranges differ.
    EXPECT_EQ(c.r.overlaps(c.o), c.overlaps);
  }
}

TEST(FilterListTest, SortByFieldIsStable) {
  // Fields sort by byte, so B (0x42) comes before a (0x61). The values on x are written as 5, 1,
  // 3, so keeping that order shows that the sort looks at the field alone.
  std::vector<Filter> fs = {F("z", EQ, 1.0), F("x", LT, 5.0),  F("a", EQ, 1.0),
                            F("x", GT, 1.0), F("x", NEQ, 3.0), F("B", EQ, 1.0)};
  sortByField(fs);
  EXPECT_EQ(texts(fs), "B = 1, a = 1, x < 5, x > 1, x != 3, z = 1");

  // Long enough that an unstable sort would reorder equal fields: each
  // field's values must stay in the order written.
  std::vector<Filter> many;
  for (int i = 0; i < 200; ++i) {
    // The fields cycle through a, c, e, b, d, which gives 40 filters each, and the value i records
    // the place in the input.
    many.push_back(F(std::string(1, static_cast<char>('a' + (i * 7) % 5)), NEQ, double(i)));
  }
  sortByField(many);
  for (size_t i = 1; i < many.size(); ++i) {
    ASSERT_LE(many[i - 1].Field, many[i].Field);
    if (many[i - 1].Field == many[i].Field) {
      // Within a field the values were added in rising order, so a fall here means that equal
      // fields were swapped.
      ASSERT_LT(*many[i - 1].Value.number(), *many[i].Value.number());
    }
  }
}

TEST(SpecificityOrderTest, Criteria) {
  // A name missing from the map, such as the empty one, has number 0. casing and fill share 3, so
  // this key ties for them and the filter count or creation order decides.
  const attachmentNumbers att = {{"glow", 1}, {"casing", 3}, {"fill", 3}};
  struct Case {
    // More levels is less: AllZoom has 31 and 10 to 30 has 21. Levels 3 and 5 alone tie at one
    // level each, so the bits decide, 8 before 32.
    std::string name;
    // Several cases give the lesser rule order 9 and the greater one order 2: creation order alone
    // would say the opposite, so the criterion in the name must decide.
    RuleSpec less, more;
  } cases[] = {
      {"no layer is less than a layer", {.order = 9}, {.layer = "a", .order = 2}},
      {"layers by bytes", {.layer = "B", .order = 9}, {.layer = "a", .order = 2}},
      {"a higher attachment number is less",
       {.layer = "a", .attachment = "casing"},
       {.layer = "a", .attachment = "glow"}},
      {"any attachment is less than none",
       {.layer = "a", .attachment = "glow", .order = 9},
       {.layer = "a", .order = 2}},
      {"fewer filters",
       {.layer = "a", .filters = {F("a", EQ, 1.0), F("b", EQ, 1.0)}, .order = 9},
       {.layer = "a", .filters = {F("a", EQ, 1.0), F("b", EQ, 1.0), F("c", EQ, 1.0)}, .order = 2}},
      {"more levels",
       {.layer = "a", .zoom = AllZoom, .order = 9},
       {.layer = "a", .zoom = levels(10, 30), .order = 2}},
      {"smaller range at equal levels",
       {.layer = "a", .zoom = levels(3, 3), .order = 9},
       {.layer = "a", .zoom = levels(5, 5), .order = 2}},
      {"created first", {.layer = "a", .order = 2}, {.layer = "a", .order = 3}},
      // Attachments sharing a number do not decide; the later criteria do.
      {"shared number falls through",
       {.layer = "a", .attachment = "fill", .order = 9},
       {.layer = "a", .attachment = "casing", .filters = {F("x", EQ, 1.0)}, .order = 2}},
      {"shared number, created first",
       {.layer = "a", .attachment = "casing", .order = 2},
       {.layer = "a", .attachment = "fill", .order = 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(bySpecifityLess(R(c.less), R(c.more), att));
    // Asked both ways, since a comparison that is true in both directions is no order.
    EXPECT_FALSE(bySpecifityLess(R(c.more), R(c.less), att));
  }
  EXPECT_FALSE(bySpecifityLess(R({.layer = "a", .order = 2}), R({.layer = "a", .order = 2}), att));
}

// Every pair and triple of a mixed set obeys the laws std::stable_sort relies
// on, so no input can make the sort misbehave.
TEST(SpecificityOrderTest, IsStrictWeakOrder) {
  const attachmentNumbers att = {{"x", 1}, {"y", 1}, {"z", 2}};
  // 2 layers, 4 attachments, 2 filter counts, 3 zoom ranges and 2 repetitions make 96 rules, hence
  // 884736 triples below.
  std::vector<Rule> rules;
  int order = 2;
  for (const char* layer : {"", "a"}) {
    for (const char* attachment : {"", "x", "y", "z"}) {
      for (int nf : {0, 1}) {
        for (ZoomRange z : {AllZoom, levels(3, 3), levels(5, 5)}) {
          for (int rep = 0; rep < 2; ++rep) {
            // The first repetition has order 2 and the second takes the next number. The rules of
            // order 2 under x and y then tie on all keys when the rest agrees, which gives the
            // equivalence check pairs to work on.
            RuleSpec s{.layer = layer,
                       .attachment = attachment,
                       .zoom = z,
                       .order = rep == 0 ? 2 : order++};
            if (nf) s.filters = {F("k", EQ, 1.0)};
            rules.push_back(R(s));
          }
        }
      }
    }
  }
  auto less = [&](const Rule& a, const Rule& b) { return bySpecifityLess(a, b, att); };
  auto equiv = [&](const Rule& a, const Rule& b) { return !less(a, b) && !less(b, a); };
  for (const Rule& a : rules) {
    ASSERT_FALSE(less(a, a));
    for (const Rule& b : rules) {
      ASSERT_FALSE(less(a, b) && less(b, a));
      for (const Rule& c : rules) {
        // The message is built just when the check fails, so String does not run for each triple.
        ASSERT_FALSE(less(a, b) && less(b, c) && !less(a, c)) << a.String() << c.String();
        // Ties must carry over too: if a ties with b and b with c, a must tie with c. A comparison
        // that applied a key to some pairs alone could pass the check above and still fail here.
        ASSERT_FALSE(equiv(a, b) && equiv(b, c) && !equiv(a, c)) << a.String() << c.String();
      }
    }
  }
}

// No rules give InvalidZoom, and a gap survives: levels 5 to 10 with 12 are 2016 + 4096 = 6112,
// without the 2048 of level 11. Levels 0 to 14 and 15 to 30 are 0x7fff and 0x7fff8000, which join
// to 0x7fffffff, the bits of AllZoom.
TEST(RulesZoomTest, Union) {
  struct Case {
    std::vector<ZoomRange> zooms;
    ZoomRange want;
  } cases[] = {
      {{}, InvalidZoom},
      {{levels(5, 10), levels(12, 12)}, ZoomRange{levels(5, 10).bits | levels(12, 12).bits}},
      {{AllZoom, levels(3, 4)}, AllZoom},
      {{levels(0, 0)}, levels(0, 0)},
      {{levels(0, 14), levels(15, 30)}, AllZoom},
  };
  for (const auto& c : cases) {
    std::vector<Rule> rules;
    for (ZoomRange z : c.zooms) rules.push_back(R({.layer = "a", .zoom = z}));
    EXPECT_EQ(RulesZoom(rules).bits, c.want.bits);
  }
}

}  // namespace
}  // namespace quorbel::mss
