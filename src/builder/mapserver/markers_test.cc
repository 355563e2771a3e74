/*
 * Checks how marker properties become a STYLE block, starting with the transform text and ending
 * with the symbols a Map keeps. The first table runs parseTransform alone. The others pass rules
 * to addMarkerSymbolizer, which fills a class block and leaves its symbol requests and messages in
 * a sharedSteps; testing::Committed is called with those steps before the text, the log or the
 * Map's symbols are looked at.
 */
#include "builder/mapserver/markers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "builder/mapserver/map.h"
#include "builder/mapserver/test_support.h"

namespace quorbel::builder::mapserver {
namespace {

using testing::Decl;
using testing::FakeLocator;
using testing::MakeRule;
using testing::Rgba;

// Shows which numbers the scanner accepts, and that for each of the two functions the last
// accepted one counts.
TEST(ParseTransformTest, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    std::string text;
    double scale, rotate;
  };
  // A zero means nothing was accepted. The bracket must close directly after the digits, so "1e3",
  // "1.", "1.2.3" and a leading space are refused. After a refusal the scan moves on by one
  // character, which is how "rotate(rotate(5))" still finds the inner 5. No word boundary is
  // needed, so "xscale(2)" counts as scale 2, but the case of the letters matters. The number with
  // 400 zeros overflows a double and reads as infinity.
  const Row rows[] = {
      {"", 0, 0},
      {"rotate(45) scale(2)", 2, 45},
      {"scale(0.5)", 0.5, 0},
      {"rotate(-30)", 0, -30},
      {"translate(5, 5)", 0, 0},
      {"scale(2) scale(3)", 3, 0},
      {"rotate(10)rotate(20)scale(4)", 4, 20},
      {"rotate(45, 10, 10)", 0, 0},
      {"rotate( 45)", 0, 0},
      {"scale(1.)", 0, 0},
      {"scale(.5)", 0.5, 0},
      {"scale(-.25)", -0.25, 0},
      {"scale(1e3)", 0, 0},
      {"scale(--2)", 0, 0},
      {"scale(1.2.3)", 0, 0},
      {"matrix(1,0,0,1,0,0) rotate(90)", 0, 90},
      {"rotate(rotate(5))", 0, 5},
      {"xscale(2)", 2, 0},
      {"SCALE(2)", 0, 0},
      {"scale(1" + std::string(400, '0') + ")", inf, 0},
  };
  for (const Row& r : rows) {
    transformation t = parseTransform(r.text);
    EXPECT_EQ(t.scale, r.scale) << r.text;
    EXPECT_EQ(t.rotate, r.rotate) << r.text;
  }
}

// One rule and the block expected from it. An empty want also means that the method must return
// false.
struct Case {
  std::string what;
  std::vector<Decl> decls;
  // Chooses the geometry bit the text is rendered for. GAP is added for lines only, so it appears
  // only when this is true.
  bool isLine;
  std::string want;  // the STYLE's items, one per line; "" when nothing is written
};

TEST(MarkerSymbolizerTest, Table) {
  // Alpha is multiplied by opacity and then cut to a byte: 0.8 gives 204, cc; 0.5 times 0.5 gives
  // 63.75, 3f. The scale multiplies the default size, 12 for the arrow and 10 for the ellipse, so
  // scale(3) makes an arrow of 36, while zero or infinity leaves the default. GAP is the negated
  // spacing, which turns 0 into -0, and -100 when no spacing is given.
  const Case cases[] = {
      {"image form ignores the rest",
       {{"marker-type", "arrow"},
        {"marker-file", "icons/m.svg"},
        {"marker-width", 8.0},
        {"marker-opacity", 0.5},
        {"marker-fill", Rgba(1, 0, 0)},
        {"marker-transform", "scale(2)"}},
       true,
       "SYMBOL \"icons-m-svg\"\nSIZE 8\nOPACITY 50"},
      {"image alone", {{"marker-file", "m.png"}}, false, "SYMBOL \"m-png\""},
      {"empty image name", {{"marker-file", ""}, {"marker-type", "arrow"}}, false, ""},
      {"arrow", {{"marker-type", "arrow"}}, false, "SYMBOL \"arrow\"\nSIZE 12"},
      {"ellipse on a line",
       {{"marker-type", "ellipse"}},
       true,
       "SYMBOL \"ellipse\"\nSIZE 10\nGAP -100"},
      {"spacing",
       {{"marker-type", "ellipse"}, {"marker-spacing", 50.0}},
       true,
       "SYMBOL \"ellipse\"\nSIZE 10\nGAP -50"},
      {"zero spacing",
       {{"marker-type", "ellipse"}, {"marker-spacing", 0.0}},
       true,
       "SYMBOL \"ellipse\"\nSIZE 10\nGAP -0"},
      {"no gap off lines",
       {{"marker-type", "ellipse"}, {"marker-spacing", 50.0}},
       false,
       "SYMBOL \"ellipse\"\nSIZE 10"},
      // The opacity scales the colour's alpha.
      {"fill with opacity",
       {{"marker-type", "ellipse"}, {"marker-fill", Rgba(1, 0, 0)}, {"marker-opacity", 0.8}},
       false,
       "SYMBOL \"ellipse\"\nCOLOR \"#ff0000cc\"\nSIZE 10"},
      {"fill without opacity",
       {{"marker-type", "ellipse"}, {"marker-fill", Rgba(1, 0, 0)}},
       false,
       "SYMBOL \"ellipse\"\nCOLOR \"#ff0000\"\nSIZE 10"},
      {"translucent colours at half opacity",
       {{"marker-type", "arrow"},
        {"marker-fill", Rgba(0, 0, 1, 0.5)},
        {"marker-line-color", Rgba(0, 1, 0)},
        {"marker-opacity", 0.5}},
       false,
       "SYMBOL \"arrow\"\nCOLOR \"#0000ff3f\"\nOUTLINECOLOR \"#00ff007f\"\nSIZE 12"},
      {"full opacity keeps six digits",
       {{"marker-type", "arrow"}, {"marker-fill", Rgba(1, 0, 0)}, {"marker-opacity", 1.0}},
       false,
       "SYMBOL \"arrow\"\nCOLOR \"#ff0000\"\nSIZE 12"},
      {"line width between outline and size",
       {{"marker-type", "arrow"}, {"marker-line-width", 1.5}, {"marker-line-color", Rgba(0, 0, 0)}},
       false,
       "SYMBOL \"arrow\"\nOUTLINECOLOR \"#000000\"\nWIDTH 1.5\nSIZE 12"},
      {"rotate and scale",
       {{"marker-type", "arrow"}, {"marker-transform", "rotate(45) scale(2)"}},
       true,
       "SYMBOL \"arrow\"\nANGLE 45\nSIZE 24\nGAP -100"},
      {"scale an ellipse",
       {{"marker-type", "ellipse"}, {"marker-transform", "scale(0.5)"}},
       false,
       "SYMBOL \"ellipse\"\nSIZE 5"},
      {"negative rotation",
       {{"marker-type", "arrow"}, {"marker-transform", "rotate(-30)"}},
       false,
       "SYMBOL \"arrow\"\nANGLE -30\nSIZE 12"},
      {"translate only",
       {{"marker-type", "arrow"}, {"marker-transform", "translate(5, 5)"}},
       false,
       "SYMBOL \"arrow\"\nSIZE 12"},
      {"scale zero",
       {{"marker-type", "arrow"}, {"marker-transform", "scale(0)"}},
       false,
       "SYMBOL \"arrow\"\nSIZE 12"},
      {"last scale wins",
       {{"marker-type", "arrow"}, {"marker-transform", "scale(2) scale(3)"}},
       false,
       "SYMBOL \"arrow\"\nSIZE 36"},
      // MapServer refuses an infinite size.
      {"overflowing scale",
       {{"marker-type", "arrow"}, {"marker-transform", "scale(1" + std::string(400, '0') + ")"}},
       false,
       "SYMBOL \"arrow\"\nSIZE 12"},
      {"width and height set no size",
       {{"marker-type", "ellipse"}, {"marker-width", 30.0}, {"marker-height", 30.0}},
       false,
       "SYMBOL \"ellipse\"\nSIZE 10"},
      {"fill alone", {{"marker-fill", Rgba(1, 0, 0)}}, false, ""},
      {"type is case-sensitive", {{"marker-type", "Arrow"}}, false, ""},
  };
  for (const Case& c : cases) {
    // Each row gets its own Map, block and steps, so no symbol or message carries over from the
    // row before.
    Map m(std::make_shared<FakeLocator>());
    Block cls;
    Map::sharedSteps steps;
    ::testing::internal::CaptureStderr();
    bool wrote = m.addMarkerSymbolizer(cls, MakeRule("l", c.decls), steps);
    // The method is const on the Map and only notes its requests in steps, so the text is taken
    // after those are passed on. Standard error is still captured here because unsupported types
    // write a log line.
    std::string text = testing::Committed(m, cls, steps, c.isLine ? kLineBit : kPointBit);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(wrote, !c.want.empty()) << c.what;
    // The table lists the bare items; this adds the STYLE frame and two spaces of indentation. An
    // empty want stays empty instead of becoming an empty block.
    std::string want = c.want.empty() ? "" : "STYLE\n" + Indent(c.want, "  ") + "\nEND";
    EXPECT_EQ(text, want) << c.what;
  }
}

TEST(MarkerSymbolizerTest, UnsupportedTypeIsLogged) {
  Map m(std::make_shared<FakeLocator>());
  Block cls;
  Map::sharedSteps steps;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(m.addMarkerSymbolizer(cls, MakeRule("l", {{"marker-type", "square"}}), steps));
  // The message waits in steps, so this call has to come before the captured text is read.
  testing::Committed(m, cls, steps);
  std::string err = ::testing::internal::GetCapturedStderr();
  // The pattern must match the whole text, so exactly one line is allowed: date, time and message.
  // A second message would fail the test.
  EXPECT_THAT(err, ::testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                           "marker-type square not supported\n"));
  // The refused type leaves no half-built STYLE in the class.
  EXPECT_EQ(cls.String(), "");
}

TEST(MarkerSymbolizerTest, BuiltinSymbolAddedOnce) {
  Map m(std::make_shared<FakeLocator>());
  Block cls;
  for (int i = 0; i < 3; ++i) {
    // New steps in every round, so it is the Map that must recognise the repeated arrow, not a
    // record within one set of steps.
    Map::sharedSteps steps;
    m.addMarkerSymbolizer(cls, MakeRule("l", {{"marker-type", "arrow"}}), steps);
    testing::Committed(m, cls, steps);
  }
  std::string text = m.String();
  size_t first = text.find("NAME \"arrow\"");
  ASSERT_NE(first, std::string::npos);
  // The search starts one character after the first hit, so it can find only a second block.
  EXPECT_EQ(text.find("NAME \"arrow\"", first + 1), std::string::npos);
  // Built-in symbols are written only when a rule uses them.
  EXPECT_EQ(text.find("ellipse"), std::string::npos);
}

}  // namespace
}  // namespace quorbel::builder::mapserver
