/*
 * Drives MSS through the calls that build a style-sheet tree and inspects the result. Blocks open
 * and close on a stack, selector parts go to the last selector of the innermost open block, and
 * declarations go into that block's property set. A selector must be pushed before any part or
 * zoom condition is added, because currentSelector takes the last element of a list that starts
 * empty. Each test, and each zoom case, builds trees of its own.
 */
#include "mss/tree.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorbel::mss {
namespace {

struct zoomCond {
  CompOp op;
  int64_t level;
};

struct zoomCase {
  const char* name;
  std::vector<zoomCond> conds;
  ZoomRange want;
};

// Sets one bit per level, both ends included: levels(5, 10) is 32+64+128+256+512+1024 = 2016.
// Level 30 is the highest used, which keeps clear of the sign bit.
ZoomRange levels(int from, int to) {
  ZoomRange z{0};
  for (int l = from; l <= to; ++l) z.bits |= int32_t{1} << l;
  return z;
}

class AddZoom : public testing::TestWithParam<zoomCase> {};

TEST_P(AddZoom, Narrows) {
  const zoomCase& c = GetParam();
  MSS t;
  t.pushBlock();
  t.pushSelector();
  for (const zoomCond& z : c.conds) t.addZoom(z.op, z.level);
  const Selector& s = t.current().currentSelector();
  // Compared as text, so a failure shows the ranges.
  EXPECT_EQ(s.Zoom.String(), c.want.String());
  EXPECT_EQ(s.excludesAllZooms(), c.want == InvalidZoom);
}

// Conditions narrow step by step: GTE 5 leaves 5 to 30, then LTE 10 leaves 5 to 10. Operands from
// 31 to 127 are accepted although no such level exists, so they exclude everything (GT 40) or
// nothing (LTE 50).
const zoomCase kZoomCases[] = {
    {"no_condition", {}, AllZoom},
    {"between", {{GTE, 5}, {LTE, 10}}, levels(5, 10)},
    {"single", {{EQ, 7}}, levels(7, 7)},
    {"repeated_equal", {{EQ, 7}, {EQ, 7}}, levels(7, 7)},
    {"above_every_level", {{GT, 40}}, InvalidZoom},
    // Once the conditions exclude every level, later ones cannot bring
    // levels back.
    {"empty_stays_empty", {{GT, 40}, {EQ, 7}}, InvalidZoom},
    {"contradiction_then_level", {{LT, 5}, {GT, 10}, {EQ, 7}}, InvalidZoom},
    {"contradiction_then_all", {{EQ, 3}, {EQ, 4}, {LTE, 30}}, InvalidZoom},
    {"below_large_level_keeps_all", {{LTE, 50}}, AllZoom},
    {"not_equal_large_level_keeps_all", {{NEQ, 127}}, AllZoom},
    {"largest_accepted_level", {{GTE, 127}}, InvalidZoom},
    {"level_zero", {{EQ, 0}}, levels(0, 0)},
    {"level_thirty", {{GT, 29}}, levels(30, 30)},
    {"above_thirty", {{GT, 30}}, InvalidZoom},
};

INSTANTIATE_TEST_SUITE_P(Tree, AddZoom, testing::ValuesIn(kZoomCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tree, ZoomLevelOutsideTheAcceptedRangeThrows) {
  // 128 is the first value above the range. The check has to come before the cast to int8_t, where
  // 200 would turn into -56 and pass as a small number.
  for (int64_t level : {int64_t{-1}, int64_t{128}, int64_t{200}, INT64_MAX, INT64_MIN}) {
    MSS t;
    t.pushBlock();
    t.pushSelector();
    try {
      t.addZoom(GTE, level);
      ADD_FAILURE() << "no failure for level " << level;
    } catch (const ZoomLevelError& e) {
      EXPECT_EQ(e.message, "zoom not between 0 and 30");
    }
    // The throw comes before the selector is touched, so its range is unchanged.
    EXPECT_EQ(t.current().currentSelector().Zoom, AllZoom);
  }
}

// A repeated layer or class overwrites the earlier one, while filters accumulate in written order:
// "type" stays before "pop", unsorted. The second selector starts from defaults and inherits
// nothing from the first.
TEST(Tree, SelectorParts) {
  MSS t;
  t.pushBlock();
  t.pushSelector();
  t.addLayer("a");
  t.addLayer("b");
  t.addClass("x");
  t.addClass("y");
  t.addAttachment("glow");
  t.addFilter("type", EQ, Value("primary"));
  t.addFilter("pop", GT, Value(5.0));
  t.pushSelector();
  t.addLayer("c");
  const block& b = t.current();
  ASSERT_EQ(b.selectors.size(), 2u);
  const Selector& s = *b.selectors[0];
  EXPECT_EQ(s.Layer, "b");
  EXPECT_EQ(s.Class, "y");
  EXPECT_EQ(s.Attachment, "glow");
  ASSERT_EQ(s.Filters.size(), 2u);
  EXPECT_EQ(s.Filters[0], (Filter{"type", EQ, Value("primary")}));
  EXPECT_EQ(s.Filters[1], (Filter{"pop", GT, Value(5.0)}));
  const Selector& s2 = *b.selectors[1];
  EXPECT_EQ(s2.Layer, "c");
  EXPECT_EQ(s2.Class, "");
  EXPECT_TRUE(s2.Filters.empty());
  EXPECT_EQ(s2.Zoom, AllZoom);
}

TEST(Tree, BlocksNestUnderTheInnermostOpenBlock) {
  MSS t;
  t.pushBlock();  // #a
  t.pushBlock();  // nested in #a
  t.popBlock();
  t.pushBlock();  // second nested in #a
  t.popBlock();
  t.popBlock();
  t.pushBlock();  // #b
  t.popBlock();
  t.pushMapBlock();
  t.pushBlock();  // nested in Map
  t.popBlock();
  t.popBlock();
  // Balanced pushes and pops lead back to the root block, which the constructor put on the stack.
  EXPECT_EQ(&t.current(), &t.root());
  ASSERT_EQ(t.root().blocks.size(), 2u);
  EXPECT_EQ(t.root().blocks[0]->blocks.size(), 2u);
  EXPECT_TRUE(t.root().blocks[1]->blocks.empty());
  // A block opened inside Map hangs under base(), which is why the root still counts two.
  EXPECT_EQ(t.base().blocks.size(), 1u);
}

TEST(Tree, InstanceAppliesToOneDeclaration) {
  MSS t;
  t.pushBlock();
  position p1;
  p1.index = 1;
  position p2;
  p2.index = 3;
  position p3;
  p3.index = 5;
  t.setInstance("a");
  t.setProperty("line-width", Value(2.0), p1);
  t.setProperty("line-width", Value(1.0), p2);
  t.setProperty("line-color", Value("x"), p3);
  const Properties& props = *t.current().properties;
  // The instance is part of the key, so "line-width" with and without "a" are two entries beside
  // "line-color".
  ASSERT_EQ(props.size(), 3u);
  const attr* a = props.find(key{"line-width", "a"});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->value, Value(2.0));
  // Only the index is filled in, from the declaration's position; the other parts are still zero
  // at this stage.
  EXPECT_EQ(a->spec, (specificity{0, 0, 0, 1}));
  EXPECT_EQ(props.find(key{"line-width", ""})->value, Value(1.0));
  EXPECT_EQ(t.current().instance, "");
}

// Declaring the same key again keeps one entry but replaces value, position and specificity index
// together.
TEST(Tree, LaterDeclarationReplacesWithItsPosition) {
  MSS t;
  t.pushBlock();
  position p1;
  p1.line = 1;
  p1.index = 1;
  position p2;
  p2.line = 9;
  p2.index = 7;
  t.setProperty("line-width", Value(1.0), p1);
  t.setProperty("line-width", Value(2.0), p2);
  const attr* a = t.current().properties->find(key{"line-width", ""});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->value, Value(2.0));
  EXPECT_EQ(a->pos.line, 9);
  EXPECT_EQ(a->spec.index, 7);
  EXPECT_EQ(t.current().properties->size(), 1u);
}

TEST(Tree, MapWithoutDeclarationsIsAnEmptySetOutsideTheTree) {
  MSS t;
  EXPECT_TRUE(t.Map().isEmpty());
  EXPECT_EQ(t.Map().find(key{"background-color", ""}), nullptr);
  // Map() returned a shared empty set without creating one in the tree, so the pointer is still
  // null.
  EXPECT_EQ(t.mapProperties(), nullptr);
  t.pushMapBlock();
  t.setProperty("background-color", Value("red"), position{});
  t.popBlock();
  // Reopens the same block, so this declaration meets the earlier one and "blue" replaces "red".
  t.pushMapBlock();
  position later;
  later.index = 4;
  t.setProperty("background-color", Value("blue"), later);
  t.popBlock();
  ASSERT_NE(t.mapProperties(), nullptr);
  const attr* bg = t.Map().find(key{"background-color", ""});
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(bg->value, Value("blue"));
  EXPECT_EQ(bg->pos.index, 4);
  EXPECT_TRUE(t.root().blocks.empty());
}

}  // namespace
}  // namespace quorbel::mss
