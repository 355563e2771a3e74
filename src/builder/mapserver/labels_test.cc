/*
 * Checks the LABEL items written for text and shield declarations, the quoting of WRAP values and
 * the OFFSET and POSITION pair. In the symbolizer tables a Map method first fills a class block
 * and a step list from one rule; the block is then rendered for the line or the point bit, since
 * some items depend on the layer type. Each row there has its own Map, block and steps, so no row
 * depends on another. Numbers are compared as text, down to the last digit.
 */
#include "builder/mapserver/labels.h"

#include <gtest/gtest.h>

#include "builder/mapserver/map.h"
#include "builder/mapserver/test_support.h"

namespace quorbel::builder::mapserver {
namespace {

using mss::Field;
using mss::Value;
using testing::Decl;
using testing::FakeLocator;
using testing::List;
using testing::MakeRule;
using testing::Rgba;

struct Case {
  std::string what;
  // In declaration order. The rows named "every item in order" shuffle it, to show that the items
  // come out in a fixed order of their own.
  std::vector<Decl> decls;
  // Picks kLineBit or kPointBit for rendering: a text size of 10 ends in ANGLE FOLLOW on lines and
  // not on points.
  bool isLine;
  std::string want;  // the LABEL's items, one per line; "" when nothing is written
};

// Empty items stay empty instead of becoming a bare LABEL and END, so they match a rule that wrote
// nothing.
std::string label(const std::string& items) {
  return items.empty() ? "" : "LABEL\n" + Indent(items, "  ") + "\nEND";
}

// The comparison is exact, not a near one: sizes are printed with all their digits, so a change in
// a factor's last bit could alter the mapfile.
TEST(FactorsTest, Values) {
  EXPECT_EQ(kSizeFactor, 0.7938257993384785);
  EXPECT_EQ(kHaloFactor, 1.587651598676957);
}

// SIZE is the pixel size times kSizeFactor, less 0.5: 10 * 0.7938257993384785 - 0.5 =
// 7.438257993384785. Without a numeric text-size there is no LABEL, even with a name and a fill. A
// halo radius without a fill writes nothing, while a fill without a radius writes the colour and
// no width.
TEST(TextSymbolizerTest, Table) {
  // MAXLENGTH is the wrap width over the pixel size, not over SIZE: 100 / 12 = 8.333333333333334.
  // A wrap character counts only beside a width. PARTIALS is the inverse of text-avoid-edges.
  // Offsets round half to even, so 2.5 gives 2 and 3.5 gives 4.
  const Case cases[] = {
      {"size alone",
       {{"text-size", 10.0}},
       false,
       "SIZE 7.438257993384785\nPOSITION cc\nTYPE truetype"},
      {"size 12",
       {{"text-size", 12.0}},
       false,
       "SIZE 9.025909592061742\nPOSITION cc\nTYPE truetype"},
      {"size 16",
       {{"text-size", 16.0}},
       false,
       "SIZE 12.201212789415656\nPOSITION cc\nTYPE truetype"},
      {"halo",
       {{"text-size", 10.0}, {"text-halo-fill", Rgba(1, 1, 1)}, {"text-halo-radius", 1.0}},
       false,
       "SIZE 7.438257993384785\nOUTLINECOLOR \"#ffffff\"\nOUTLINEWIDTH 1.587651598676957\n"
       "POSITION cc\nTYPE truetype"},
      {"halo radius without fill",
       {{"text-size", 10.0}, {"text-halo-radius", 2.0}},
       false,
       "SIZE 7.438257993384785\nPOSITION cc\nTYPE truetype"},
      {"halo fill without radius",
       {{"text-size", 10.0}, {"text-halo-fill", Rgba(0, 0, 0, 0.5)}},
       false,
       "SIZE 7.438257993384785\nOUTLINECOLOR \"#0000007f\"\nPOSITION cc\nTYPE truetype"},
      {"spacing gives both distances",
       {{"text-size", 10.0}, {"text-spacing", 50.0}},
       false,
       "SIZE 7.438257993384785\nMINDISTANCE 50\nREPEATDISTANCE 50\nPOSITION cc\nTYPE truetype"},
      {"min-distance is not read",
       {{"text-size", 10.0}, {"text-min-distance", 30.0}},
       false,
       "SIZE 7.438257993384785\nPOSITION cc\nTYPE truetype"},
      {"dy",
       {{"text-size", 10.0}, {"text-dy", 3.0}},
       false,
       "SIZE 7.438257993384785\nOFFSET 0 3\nPOSITION lc\nTYPE truetype"},
      {"dx and dy negative",
       {{"text-size", 10.0}, {"text-dx", -4.0}, {"text-dy", -2.0}},
       false,
       "SIZE 7.438257993384785\nOFFSET 4 2\nPOSITION ul\nTYPE truetype"},
      {"dx alone",
       {{"text-size", 10.0}, {"text-dx", 5.0}},
       false,
       "SIZE 7.438257993384785\nOFFSET 5 -0\nPOSITION cr\nTYPE truetype"},
      {"half rounds to even down",
       {{"text-size", 10.0}, {"text-dx", 2.5}},
       false,
       "SIZE 7.438257993384785\nOFFSET 2 -0\nPOSITION cr\nTYPE truetype"},
      {"half rounds to even up",
       {{"text-size", 10.0}, {"text-dx", 3.5}, {"text-dy", -0.5}},
       false,
       "SIZE 7.438257993384785\nOFFSET 4 0\nPOSITION ur\nTYPE truetype"},
      {"zero displacement",
       {{"text-size", 10.0}, {"text-dx", 0.0}, {"text-dy", 0.0}},
       false,
       "SIZE 7.438257993384785\nPOSITION cc\nTYPE truetype"},
      {"follow on lines",
       {{"text-size", 10.0}},
       true,
       "SIZE 7.438257993384785\nPOSITION cc\nTYPE truetype\nANGLE FOLLOW"},
      {"placement does not matter off lines",
       {{"text-size", 10.0}, {"text-placement", "line"}},
       false,
       "SIZE 7.438257993384785\nPOSITION cc\nTYPE truetype"},
      {"wrap width",
       {{"text-size", 12.0}, {"text-wrap-width", 100.0}},
       false,
       "SIZE 9.025909592061742\nPOSITION cc\nTYPE truetype\nMAXLENGTH 8.333333333333334\n"
       "ALIGN CENTER"},
      {"wrap character",
       {{"text-size", 12.0}, {"text-wrap-width", 100.0}, {"text-wrap-character", " "}},
       false,
       "SIZE 9.025909592061742\nPOSITION cc\nTYPE truetype\nMAXLENGTH 8.333333333333334\n"
       "WRAP \" \"\nALIGN CENTER"},
      {"wrap character without width",
       {{"text-size", 12.0}, {"text-wrap-character", ";"}},
       false,
       "SIZE 9.025909592061742\nPOSITION cc\nTYPE truetype"},
      {"edges and overlap true",
       {{"text-size", 10.0}, {"text-avoid-edges", true}, {"text-allow-overlap", true}},
       false,
       "SIZE 7.438257993384785\nFORCE true\nPARTIALS false\nPOSITION cc\nTYPE truetype"},
      {"edges and overlap false",
       {{"text-size", 10.0}, {"text-avoid-edges", false}, {"text-allow-overlap", false}},
       false,
       "SIZE 7.438257993384785\nFORCE false\nPARTIALS true\nPOSITION cc\nTYPE truetype"},
      {"name and fill without size",
       {{"text-name", "[name]"}, {"text-fill", Rgba(0, 0, 0)}},
       false,
       ""},
      {"size as text", {{"text-size", "10"}}, false, ""},
      {"every item in order",
       {{"text-wrap-character", "-"},
        {"text-face-name", List({"DejaVu Sans Book", "Unifont Medium"})},
        {"text-dx", 1.0},
        {"text-halo-radius", 2.0},
        {"text-halo-fill", Rgba(1, 1, 1)},
        {"text-spacing", 20.0},
        {"text-avoid-edges", true},
        {"text-allow-overlap", true},
        {"text-name", List({Field{"[name]"}, " (", Field{"[ref]"}, ")"})},
        {"text-fill", Rgba(1, 0, 0)},
        {"text-wrap-width", 20.0},
        {"text-size", 10.0}},
       true,
       "SIZE 7.438257993384785\nCOLOR \"#ff0000\"\nTEXT '[name] ([ref])'\nFORCE true\n"
       "PARTIALS false\nMINDISTANCE 20\nREPEATDISTANCE 20\nOUTLINECOLOR \"#ffffff\"\n"
       "OUTLINEWIDTH 3.175303197353914\nOFFSET 1 -0\nPOSITION cr\n"
       "FONT \"DejaVuSansBook,UnifontMedium\"\nTYPE truetype\nANGLE FOLLOW\nMAXLENGTH 2\n"
       "WRAP \"-\"\nALIGN CENTER"},
      {"a text name is a field",
       {{"text-size", 10.0}, {"text-name", "[name]"}},
       false,
       "SIZE 7.438257993384785\nTEXT '[name]'\nPOSITION cc\nTYPE truetype"},
      {"a text name cannot end its string",
       {{"text-size", 10.0}, {"text-name", List({"it's \\", Field{"[n]"}})}},
       false,
       "SIZE 7.438257993384785\nTEXT 'it\\'s \\\\[n]'\nPOSITION cc\nTYPE truetype"},
  };
  for (const Case& c : cases) {
    Map m(std::make_shared<FakeLocator>());
    Block cls;
    Map::sharedSteps steps;
    bool wrote = m.addTextSymbolizer(cls, MakeRule("l", c.decls), steps);
    // The result must agree with what was written, because addClass copies a translator's items
    // only when it returns true.
    EXPECT_EQ(wrote, !c.want.empty()) << c.what;
    EXPECT_EQ(testing::Committed(m, cls, steps, c.isLine ? kLineBit : kPointBit), label(c.want))
        << c.what;
  }
}

// Outer single quotes count from three bytes up: ' and '' have nothing between the quotes, so they
// are plain text and get double quotes. In 'a'b' the outer pair stays and the inner quote is
// escaped.
TEST(WrapTextTest, Table) {
  struct Row {
    std::string in, want;
  };
  const Row rows[] = {
      {" ", "\" \""},       {"';'", "';'"},     {"''", "\"''\""},   {"'", "\"'\""},
      {"'a'b'", "'a\\'b'"}, {"\"", "\"\\\"\""}, {"\\", "\"\\\\\""}, {"' END '", "' END '"},
  };
  for (const Row& r : rows) EXPECT_EQ(wrapText(r.in), r.want) << r.in;
}

// The first letter follows the sign of dy (u, c, l) and the second that of dx (l, c, r). OFFSET
// holds magnitudes, so dx -1 with dy 1 gives OFFSET 1 1 and POSITION ll.
TEST(OffsetPositionTest, NineLetters) {
  struct Row {
    // An empty value leaves the declaration out, which is a different input from a declared 0.
    std::optional<double> dx, dy;
    std::string want;
  };
  // The letters come from the values before rounding: dx 0.4 is written as 0 but still gives cr. A
  // zero or missing dy beside a dx prints as -0. Large values are written in full, without an
  // exponent.
  const Row rows[] = {
      {-1, -1, "OFFSET 1 1\nPOSITION ul"},
      {0, -1, "OFFSET 0 1\nPOSITION uc"},
      {1, -1, "OFFSET 1 1\nPOSITION ur"},
      {-1, 0, "OFFSET 1 -0\nPOSITION cl"},
      {{}, {}, "POSITION cc"},
      {1, {}, "OFFSET 1 -0\nPOSITION cr"},
      {-1, 1, "OFFSET 1 1\nPOSITION ll"},
      {{}, 1, "OFFSET 0 1\nPOSITION lc"},
      {1, 1, "OFFSET 1 1\nPOSITION lr"},
      {0.4, {}, "OFFSET 0 -0\nPOSITION cr"},
      {1e21, {}, "OFFSET 1000000000000000000000 -0\nPOSITION cr"},
  };
  for (const Row& r : rows) {
    std::vector<Decl> decls;
    if (r.dx) decls.push_back({"text-dx", *r.dx});
    if (r.dy) decls.push_back({"text-dy", *r.dy});
    Block b;
    // The temporary rule lives until the end of this statement, so the reference to its property
    // set holds during the call.
    addOffsetPosition(b, *MakeRule("l", decls).Properties);
    EXPECT_EQ(b.String(), r.want) << r.want;
  }
}

// A shield needs its file. Its size decides whether text items join the symbol: with a file and no
// size, name and fill are ignored and the LABEL holds just the STYLE.
TEST(ShieldSymbolizerTest, Table) {
  // Unlike text, the halo width is the plain radius, so 2 stays 2; the minimum distance and the
  // spacing are written separately; shield-dx gives no OFFSET or POSITION, and a line layer gets
  // no ANGLE FOLLOW. Symbol names have hyphens for slashes and dots: shields/motorway.svg becomes
  // shields-motorway-svg.
  const Case cases[] = {
      {"file alone", {{"shield-file", "s.png"}}, false, "STYLE\n  SYMBOL \"s-png\"\nEND"},
      {"properties without size are not read",
       {{"shield-file", "s.png"}, {"shield-name", "[ref]"}, {"shield-fill", Rgba(0, 0, 0)}},
       false,
       "STYLE\n  SYMBOL \"s-png\"\nEND"},
      {"size and name without file", {{"shield-size", 10.0}, {"shield-name", "[ref]"}}, false, ""},
      {"empty file", {{"shield-file", ""}, {"shield-size", 10.0}}, false, ""},
      {"halo width is the radius",
       {{"shield-file", "s.png"},
        {"shield-size", 10.0},
        {"shield-halo-fill", Rgba(1, 1, 1)},
        {"shield-halo-radius", 2.0}},
       false,
       "SIZE 7.438257993384785\nOUTLINECOLOR \"#ffffff\"\nOUTLINEWIDTH 2\nTYPE truetype\n"
       "STYLE\n  SYMBOL \"s-png\"\nEND"},
      {"halo radius without fill",
       {{"shield-file", "s.png"}, {"shield-size", 10.0}, {"shield-halo-radius", 2.0}},
       false,
       "SIZE 7.438257993384785\nTYPE truetype\nSTYLE\n  SYMBOL \"s-png\"\nEND"},
      {"every item in order",
       {{"shield-face-name", "DejaVu Sans Book"},
        {"shield-halo-radius", 1.5},
        {"shield-halo-fill", Rgba(1, 1, 1)},
        {"shield-min-padding", 2.0},
        {"shield-spacing", 200.0},
        {"shield-min-distance", 30.0},
        {"shield-allow-overlap", false},
        {"shield-name", "[ref]"},
        {"shield-fill", Rgba(0, 0, 1)},
        {"shield-size", 12.0},
        {"shield-dx", 5.0},
        {"shield-file", "shields/motorway.svg"}},
       true,
       "SIZE 9.025909592061742\nCOLOR \"#0000ff\"\nTEXT '[ref]'\nFORCE false\nMINDISTANCE 30\n"
       "REPEATDISTANCE 200\nBUFFER 2\nOUTLINECOLOR \"#ffffff\"\nOUTLINEWIDTH 1.5\n"
       "FONT \"DejaVuSansBook\"\nTYPE truetype\nSTYLE\n  SYMBOL \"shields-motorway-svg\"\nEND"},
  };
  for (const Case& c : cases) {
    Map m(std::make_shared<FakeLocator>());
    Block cls;
    Map::sharedSteps steps;
    bool wrote = m.addShieldSymbolizer(cls, MakeRule("l", c.decls), steps);
    EXPECT_EQ(wrote, !c.want.empty()) << c.what;
    EXPECT_EQ(testing::Committed(m, cls, steps, c.isLine ? kLineBit : kPointBit), label(c.want))
        << c.what;
  }
}

}  // namespace
}  // namespace quorbel::builder::mapserver
