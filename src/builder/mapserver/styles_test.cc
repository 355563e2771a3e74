/*
 * Pins the exact mapfile text that Map's symbolizer translators append for a rule. Most tests are
 * tables: runTable builds a rule from declarations, passes it to one translator through a member
 * pointer, and compares the blocks once the steps the translator noted have been done on the map.
 * Two tests work without a table, one to select an instance of a property and one to look at the
 * symbols that end up in the map itself.
 */
#include <gtest/gtest.h>

#include "builder/mapserver/map.h"
#include "builder/mapserver/test_support.h"

namespace quorbel::builder::mapserver {
namespace {

using testing::Decl;
using testing::FakeLocator;
using testing::List;
using testing::MakeRule;
using testing::Rgba;

using Translator = bool (Map::*)(Block&, const mss::Rule&, Map::sharedSteps&) const;

struct Case {
  std::string what;
  std::vector<Decl> decls;
  std::string want;  // the blocks appended; "" when the translator answers false
};

// Each row gets its own Map, block and step list, so a symbol added for one row cannot change the
// text of the next. The answer and the text are checked apart: a translator that answers false but
// leaves half a block behind fails on the text.
void runTable(Translator fn, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Map m(std::make_shared<FakeLocator>());
    Block cls;
    Map::sharedSteps steps;
    bool wrote = (m.*fn)(cls, MakeRule("l", c.decls), steps);
    EXPECT_EQ(wrote, !c.want.empty()) << c.what;
    EXPECT_EQ(testing::Committed(m, cls, steps), c.want) << c.what;
  }
}

// A numeric width decides whether a style is written at all; without one the other properties
// count for nothing. A value of the wrong kind is treated as missing, so the cap 3.0 gives BUTT
// and the dash 4.0 gives no PATTERN. In floating point 0.29 * 100 falls just below 29, so that row
// fails if the percentage is cut off instead of rounded. Alpha stays in the colour: 0.5 * 255 =
// 127.5 is written as 7f.
TEST(LineSymbolizerTest, Table) {
  runTable(&Map::addLineSymbolizer,
           {
               {"width alone takes the defaults",
                {{"line-width", 2.0}},
                "STYLE\n  WIDTH 2\n  COLOR 0 0 0\n  LINECAP BUTT\n  LINEJOIN MITER\nEND"},
               {"every property",
                {{"line-width", 1.5},
                 {"line-color", Rgba(1, 0, 0)},
                 {"line-opacity", 0.5},
                 {"line-cap", "round"},
                 {"line-dasharray", List({4.0, 2.0})}},
                "STYLE\n  WIDTH 1.5\n  PATTERN\n    4\n    2\n  END\n  COLOR \"#ff0000\"\n"
                "  OPACITY 50\n  LINECAP ROUND\n  LINEJOIN MITER\nEND"},
               {"opacity as a percentage",
                {{"line-width", 1.0}, {"line-opacity", 0.29}},
                "STYLE\n  WIDTH 1\n  COLOR 0 0 0\n  OPACITY 29\n  LINECAP BUTT\n  LINEJOIN "
                "MITER\nEND"},
               {"a single dash number is no list",
                {{"line-width", 1.0}, {"line-dasharray", 4.0}},
                "STYLE\n  WIDTH 1\n  COLOR 0 0 0\n  LINECAP BUTT\n  LINEJOIN MITER\nEND"},
               {"alpha colour, no opacity derived",
                {{"line-width", 1.0}, {"line-color", Rgba(1, 0, 0, 0.5)}},
                "STYLE\n  WIDTH 1\n  COLOR \"#ff00007f\"\n  LINECAP BUTT\n  LINEJOIN MITER\nEND"},
               {"join and cap of the wrong kind",
                {{"line-width", 1.0}, {"line-join", "bevel"}, {"line-cap", 3.0}},
                "STYLE\n  WIDTH 1\n  COLOR 0 0 0\n  LINECAP BUTT\n  LINEJOIN BEVEL\nEND"},
               {"colour without width", {{"line-color", Rgba(1, 0, 0)}}, ""},
               {"width as text", {{"line-width", "2"}}, ""},
           });
}

TEST(LineSymbolizerTest, ReadsTheSelectedInstance) {
  Map m(std::make_shared<FakeLocator>());
  auto rule = MakeRule("l", {{"line-width", 1.0}, {"a/line-width", 7.0}});
  // The selection is state of the Properties, not an argument of the translator, so it has to be
  // made before the call. The default instance holds width 1 and "a" holds 7, which tells the two
  // apart.
  rule.Properties->SetDefaultInstance("a");
  Block cls;
  Map::sharedSteps steps;
  ASSERT_TRUE(m.addLineSymbolizer(cls, rule, steps));
  EXPECT_NE(cls.String().find("WIDTH 7"), std::string::npos);
}

// Differs from the line translator in three ways: a missing colour is left out instead of becoming
// 0 0 0, line-opacity is ignored, and the colour comes before PATTERN.
TEST(PolygonOutlineSymbolizerTest, Table) {
  runTable(&Map::addPolygonOutlineSymbolizer,
           {
               {"width alone",
                {{"line-width", 2.0}},
                "STYLE\n  WIDTH 2\n  LINECAP BUTT\n  LINEJOIN MITER\nEND"},
               {"colour before pattern, no opacity",
                {{"line-width", 0.5},
                 {"line-color", Rgba(0, 0, 1)},
                 {"line-opacity", 0.5},
                 {"line-dasharray", List({3.0, 1.5})},
                 {"line-join", "round"}},
                "STYLE\n  WIDTH 0.5\n  OUTLINECOLOR \"#0000ff\"\n  PATTERN\n    3\n    1.5\n"
                "  END\n  LINECAP BUTT\n  LINEJOIN ROUND\nEND"},
               {"no width", {{"line-color", Rgba(0, 0, 1)}}, ""},
           });
}

// The fill has to be a colour, and opacity without it writes nothing. The grey 128 / 255.0 must
// come back as 0x80, and an alpha in the fill gives no OPACITY line.
TEST(PolygonSymbolizerTest, Table) {
  runTable(&Map::addPolygonSymbolizer,
           {
               {"fill and opacity",
                {{"polygon-fill", Rgba(128 / 255.0, 128 / 255.0, 128 / 255.0)},
                 {"polygon-opacity", 0.3}},
                "STYLE\n  COLOR \"#808080\"\n  OPACITY 30\nEND"},
               {"fill alone",
                {{"polygon-fill", Rgba(0, 1, 0, 0.5)}},
                "STYLE\n  COLOR \"#00ff007f\"\nEND"},
               {"opacity alone", {{"polygon-opacity", 0.3}}, ""},
               {"fill as text", {{"polygon-fill", "red"}}, ""},
           });
}

// The symbol's name comes from the file as declared, with "/" and "." turned into "-", and not
// from the path the locator answers.
TEST(PolygonPatternSymbolizerTest, Table) {
  runTable(&Map::addPolygonPatternSymbolizer,
           {
               {"file",
                {{"polygon-pattern-file", "img/hatch.png"}},
                "STYLE\n  SYMBOL \"img-hatch-png\"\nEND"},
               {"empty file names no image", {{"polygon-pattern-file", ""}}, ""},
               {"no file", {{"polygon-pattern-alignment", "global"}}, ""},
           });
}

TEST(PolygonPatternSymbolizerTest, OneSymbolPerImage) {
  Map m(std::make_shared<FakeLocator>());
  Block cls;
  for (int i = 0; i < 2; ++i) {
    // A new list each round makes the second use of the image reach the map as a commit of its
    // own, where the symbol already exists.
    Map::sharedSteps steps;
    m.addPolygonPatternSymbolizer(cls, MakeRule("l", {{"polygon-pattern-file", "img/hatch.png"}}),
                                  steps);
    // Called for its effect on m, which receives the symbol; the text it returns is not needed.
    testing::Committed(m, cls, steps);
  }
  std::string text = m.String();
  // The doubled "img" is right: FakeLocator puts its directory /img before the relative name
  // img/hatch.png.
  size_t first = text.find("IMAGE \"/img/img/hatch.png\"");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("IMAGE", first + 1), std::string::npos);
  EXPECT_NE(text.find("TYPE pixmap"), std::string::npos);
}

TEST(PointSymbolizerTest, Table) {
  runTable(&Map::addPointSymbolizer,
           {
               {"file and opacity",
                {{"point-file", "poi/shop.svg"}, {"point-opacity", 0.5}},
                "STYLE\n  SYMBOL \"poi-shop-svg\"\n  OPACITY 50\nEND"},
               {"file alone", {{"point-file", "x.png"}}, "STYLE\n  SYMBOL \"x-png\"\nEND"},
               {"empty file", {{"point-file", ""}, {"point-opacity", 0.5}}, ""},
               {"opacity alone", {{"point-opacity", 0.5}}, ""},
           });
}

// The outline is the fill with its lightness lowered by 0.15: 128 / 255 - 0.15 is about 0.352,
// times 255 about 89.8, written as 0x59. Only the last style carries the fill itself, and with
// height 10 its offset of -3 is twice that of the first.
TEST(BuildingSymbolizerTest, Table) {
  const double g = 128 / 255.0;
  runTable(&Map::addBuildingSymbolizer,
           {
               {"three styles darkened by 0.15",
                {{"building-fill", Rgba(g, g, g)}, {"building-height", 10.0}},
                "STYLE\n  WIDTH 2\n  OFFSET -0.5 -1.5\n  OUTLINECOLOR \"#595959\"\n"
                "  LINECAP SQUARE\n  LINEJOIN MITER\nEND\n"
                "STYLE\n  WIDTH 2\n  OUTLINECOLOR \"#595959\"\n  LINECAP SQUARE\n"
                "  LINEJOIN MITER\nEND\n"
                "STYLE\n  WIDTH 1\n  OFFSET -0.5 -3\n  COLOR \"#808080\"\n"
                "  OUTLINECOLOR \"#595959\"\n  LINECAP SQUARE\n  LINEJOIN MITER\nEND"},
               {"height alone", {{"building-height", 10.0}}, ""},
           });
}

}  // namespace
}  // namespace quorbel::builder::mapserver
