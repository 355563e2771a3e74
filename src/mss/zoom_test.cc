/*
 * Checks zoom ranges as sets of levels and the comparison operators as text. Expected ranges are
 * built by Of and Between directly from level numbers, without going through add, so the shifts in
 * add are compared with an independent result. The tests move from single conditions to levels
 * past the bits, chains, unknown operators and the 64-bit entry point, then to the queries and the
 * text form. The operator tests at the end cover printing and parsing.
 */
#include "mss/zoom.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace quorbel::mss {
namespace {

// The range holding exactly the given levels.
ZoomRange Of(std::vector<int> levels) {
  // Collected unsigned and converted at the end; each level must lie in 0..31 for the shift to be
  // defined.
  uint32_t bits = 0;
  for (int l : levels) bits |= 1u << l;
  return {static_cast<int32_t>(bits)};
}

// Both ends belong to the range; from greater than to gives the empty range.
ZoomRange Between(int from, int to) {
  std::vector<int> levels;
  for (int l = from; l <= to; ++l) levels.push_back(l);
  return Of(levels);
}

TEST(ZoomRangeTest, AddRestrictsByOneCondition) {
  struct Case {
    ZoomRange start;
    CompOp op;
    int v;
    ZoomRange want;
  };
  // Rows at 0, 29, 30 and 31 probe the edges of the masks. "> 30" shifts by 31, which leaves
  // nothing but bit 31 in the mask, and the AND with the start range clears that too. The rows
  // starting from {3, 9} show that add restricts the given range rather than starting over from
  // all levels.
  const Case cases[] = {
      {AllZoom, GTE, 0, AllZoom},
      {AllZoom, GT, 0, Between(1, 30)},
      {AllZoom, GT, 29, Of({30})},
      {AllZoom, GT, 30, InvalidZoom},
      {AllZoom, GTE, 30, Of({30})},
      {AllZoom, GTE, 31, InvalidZoom},
      {AllZoom, LT, 0, InvalidZoom},
      {AllZoom, LT, 5, Between(0, 4)},
      {AllZoom, LT, 31, AllZoom},
      {AllZoom, LTE, 0, Of({0})},
      {AllZoom, LTE, 30, AllZoom},
      {AllZoom, EQ, 0, Of({0})},
      {AllZoom, EQ, 30, Of({30})},
      {AllZoom, EQ, 31, InvalidZoom},
      {AllZoom, NEQ, 3, Of({0,  1,  2,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                            16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30})},
      {AllZoom, NEQ, 40, AllZoom},
      {Of({3, 9}), GT, 3, Of({9})},
      {Of({3, 9}), NEQ, 9, Of({3})},
      {InvalidZoom, LTE, 30, InvalidZoom},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.start.add(c.op, static_cast<int8_t>(c.v)), c.want)
        << c.start.String() << " " << String(c.op) << c.v;
  }
}

// Levels far above 30 (the parser hands up to 127) and negative 8-bit
// levels must give well-defined results, never touch bit 31, and never
// shift by 32 or more (undefined behaviour the sanitizer build would flag).
TEST(ZoomRangeTest, AddWithLevelsBeyondTheBits) {
  const CompOp ops[] = {GT, LT, GTE, LTE, EQ, NEQ};
  for (int v = 31; v <= 127; ++v) {
    const int8_t l = static_cast<int8_t>(v);
    // Above the top level the outcome depends on the operator alone: no level is greater than or
    // equal to v, and every level is less than or different from it.
    EXPECT_EQ(AllZoom.add(GT, l), InvalidZoom) << v;
    EXPECT_EQ(AllZoom.add(GTE, l), InvalidZoom) << v;
    EXPECT_EQ(AllZoom.add(EQ, l), InvalidZoom) << v;
    EXPECT_EQ(AllZoom.add(LT, l), AllZoom) << v;
    EXPECT_EQ(AllZoom.add(LTE, l), AllZoom) << v;
    EXPECT_EQ(AllZoom.add(NEQ, l), AllZoom) << v;
  }
  for (int v = -128; v < 0; ++v) {
    for (CompOp op : ops) {
      const ZoomRange r = AllZoom.add(op, static_cast<int8_t>(v));
      // A non-negative signed value means that bit 31 is clear; which levels remain is not checked
      // here.
      EXPECT_GE(r.bits, 0) << String(op) << v;
    }
  }
  // 31 itself: "> 31" must not shift by 32.
  EXPECT_EQ(AllZoom.add(GT, 31), InvalidZoom);
  // "<= 31" asks for a shift by 32, which yields 0; its complement then keeps the whole range.
  EXPECT_EQ(AllZoom.add(LTE, 31), AllZoom);
}

TEST(ZoomRangeTest, AddChains) {
  // Conditions intersect: 7 satisfies ">= 5" and stays, while below it fails "< 5" and the range
  // ends up empty.
  EXPECT_EQ(AllZoom.add(GTE, 5).add(EQ, 7), Of({7}));
  EXPECT_EQ(AllZoom.add(LT, 5).add(EQ, 7), InvalidZoom);
  EXPECT_EQ(AllZoom.add(EQ, 7).add(EQ, 7), Of({7}));
  const ZoomRange r = AllZoom.add(GTE, 5).add(LTE, 10);
  EXPECT_EQ(r, Between(5, 10));
  // The range touches neither 0 nor 30, so no single comparison stands for it and the levels are
  // listed.
  EXPECT_EQ(r.String(), "Zoom{5 6 7 8 9 10}");
}

TEST(ZoomRangeTest, AddRejectsUnknownOperator) {
  // The values lie just outside 1..6 on both sides, plus a negative one; the enum has int as its
  // fixed type, so the casts are well defined.
  for (int op : {0, 7, -1}) {
    try {
      AllZoom.add(CompOp(op), 3);
      // Without this line a call that throws nothing would pass unnoticed.
      ADD_FAILURE() << "no failure for operator " << op;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "unknown CompOp");
    }
  }
}

TEST(ZoomRangeTest, NewZoomRange) {
  EXPECT_EQ(newZoomRange(EQ, 31), InvalidZoom);
  // "> -1" would hold for every level, yet the result is empty: the level is refused before the
  // operator is looked at.
  EXPECT_EQ(newZoomRange(GT, -1), InvalidZoom);
  EXPECT_EQ(newZoomRange(LTE, -1), InvalidZoom);
  // Out of range in 64 bits but equal to a valid level in 8 bits.
  EXPECT_EQ(newZoomRange(EQ, 256 + 7), InvalidZoom);
  // The low 8 bits are all zero, so a plain narrowing would give level 0.
  EXPECT_EQ(newZoomRange(EQ, int64_t{1} << 40), InvalidZoom);
  EXPECT_EQ(newZoomRange(LTE, 12), Between(0, 12));
  EXPECT_EQ(newZoomRange(LTE, 12).String(), "Zoom{<=12}");
  EXPECT_EQ(newZoomRange(GTE, 0), AllZoom);
  EXPECT_EQ(newZoomRange(EQ, 30), Of({30}));
}

TEST(ZoomRangeTest, Combine) {
  // Only levels in both ranges remain: 3..10 and 8..20 share 8, 9 and 10.
  EXPECT_EQ(Between(3, 10).combine(Between(8, 20)), Between(8, 10));
  EXPECT_EQ(Of({1}).combine(Of({2})), InvalidZoom);
  EXPECT_EQ(AllZoom.combine(Of({4, 6})), Of({4, 6}));
}

TEST(ZoomRangeTest, ValidForUsesTheLow8Bits) {
  const ZoomRange r = Of({0, 7, 30});
  EXPECT_TRUE(r.validFor(0));
  EXPECT_TRUE(r.validFor(7));
  EXPECT_TRUE(r.validFor(30));
  EXPECT_FALSE(r.validFor(8));
  // Bit 31 is clear even in the full range, and 255 is past the 32 bits, so both are refused for
  // different reasons.
  EXPECT_FALSE(AllZoom.validFor(31));
  EXPECT_FALSE(AllZoom.validFor(255));
  // 256 + 7 and -249 have 7 as their low byte.
  EXPECT_TRUE(r.validFor(256 + 7));
  EXPECT_TRUE(r.validFor(-249));
  EXPECT_FALSE(r.validFor(-1));  // low byte 255
  for (int l = 0; l <= 30; ++l) EXPECT_TRUE(AllZoom.validFor(l)) << l;
  for (int l = 0; l <= 30; ++l) EXPECT_FALSE(InvalidZoom.validFor(l)) << l;
}

TEST(ZoomRangeTest, LevelsFirstLast) {
  struct Case {
    ZoomRange r;
    int levels, first, last;
  };
  // The empty and the full range share First 0 and Last 30; the level count is what tells them
  // apart.
  const Case cases[] = {
      {AllZoom, 31, 0, 30},        {InvalidZoom, 0, 0, 30}, {Of({9}), 1, 9, 9},
      {Of({0}), 1, 0, 0},          {Of({30}), 1, 30, 30},   {Of({3, 5, 7}), 3, 3, 7},
      {Between(1, 30), 30, 1, 30},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.r.Levels(), c.levels) << c.r.String();
    EXPECT_EQ(c.r.First(), c.first) << c.r.String();
    EXPECT_EQ(c.r.Last(), c.last) << c.r.String();
  }
}

TEST(ZoomRangeTest, SimplifyAndText) {
  // Holds both 0 and 30, so it differs from the full range only by the gap at 3, which the
  // simplified form does not show.
  ZoomRange allBut3 = AllZoom.add(NEQ, 3);
  struct Case {
    ZoomRange r;
    CompOp op;
    int level;
    const char* text;
  };
  const Case cases[] = {
      {AllZoom, CompOp(0), 0, "Zoom{*}"},
      {InvalidZoom, CompOp(0), 0, "Zoom{}"},
      {Of({0}), EQ, 0, "Zoom{=0}"},
      {Of({30}), EQ, 30, "Zoom{=30}"},
      {Of({7}), EQ, 7, "Zoom{=7}"},
      {Between(0, 29), LTE, 29, "Zoom{<=29}"},
      {Between(1, 30), GTE, 1, "Zoom{>=1}"},
      {Between(5, 30), GTE, 5, "Zoom{>=5}"},
      // Gaps do not matter once the range starts at 0 or ends at 30.
      {Of({0, 5}), LTE, 5, "Zoom{<=5}"},
      {Of({4, 30}), GTE, 4, "Zoom{>=4}"},
      {allBut3, LTE, 30, "Zoom{<=30}"},
      {Of({3, 5, 7}), CompOp(0), 0, "Zoom{3 5 7}"},
      {Between(5, 10), CompOp(0), 0, "Zoom{5 6 7 8 9 10}"},
  };
  for (const auto& c : cases) {
    // Operator 0 with level 0 means that no comparison was chosen; the text is then "*", the list
    // of levels or nothing.
    const auto [op, level] = c.r.simplify();
    EXPECT_EQ(op, c.op) << c.text;
    EXPECT_EQ(level, c.level) << c.text;
    EXPECT_EQ(c.r.String(), c.text);
  }
}

TEST(CompOpTest, TextAndParse) {
  struct Case {
    CompOp op;
    const char* text;
  };
  const Case cases[] = {{GT, ">"}, {LT, "<"}, {GTE, ">="}, {LTE, "<="}, {EQ, "="}, {NEQ, "!="}};
  for (const auto& c : cases) {
    EXPECT_EQ(String(c.op), c.text);
    auto parsed = parseCompOp(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(*parsed, c.op);
  }
  // Values without an operator still print, unlike add, which throws for them.
  EXPECT_EQ(String(CompOp(0)), "?");
  EXPECT_EQ(String(CompOp(7)), "?");
  EXPECT_EQ(String(CompOp(-1)), "?");
}

TEST(CompOpTest, ParseFailures) {
  struct Case {
    const char* text;
    const char* err;
  };
  // Parsing is exact: no blanks are trimmed, "=>" is not taken for ">=", and the empty text is an
  // error too.
  const Case cases[] = {
      {"==", "unknown comparsion '=='"}, {"", "unknown comparsion ''"},
      {"=>", "unknown comparsion '=>'"}, {" >", "unknown comparsion ' >'"},
      {"<>", "unknown comparsion '<>'"},
  };
  for (const auto& c : cases) {
    auto parsed = parseCompOp(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().kind(), base::ErrorKind::kText);
    // The whole message is compared, so its spelling is part of the contract.
    EXPECT_EQ(parsed.error().text(), c.err);
  }
}

}  // namespace
}  // namespace quorbel::mss
