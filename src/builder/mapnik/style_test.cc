/*
 * Hands small hand-made layers and rules to a Map and checks which styles, rule elements and font
 * sets come out. Each test makes its own Map, so style suffixes and font set numbers start afresh,
 * then calls AddLayer and reads the result through XML() as structures or String() as text. The
 * order of the rules passed in matters throughout, since it decides how styles are grouped and how
 * font sets are numbered. Nothing is loaded into Mapnik here.
 */
#include <gtest/gtest.h>

#include "builder/mapnik/map.h"
#include "builder/mapnik/test_support.h"

namespace quorbel::builder::mapnik {
namespace {

using mss::Value;
using mss::ValueList;
using namespace testing;

// Gives "name/rule count" for each style, such as "roads/2", so one comparison covers names, order
// and grouping.
std::vector<std::string> styleNames(const Map& m) {
  std::vector<std::string> out;
  for (const Style& s : m.XML().Styles)
    out.push_back(s.Name + "/" + std::to_string(s.Rules.size()));
  return out;
}

// The last rule returns to the plain name after the casing. Joining it to the first style would
// draw it too early, so it gets a style of its own, and the suffix ~2 keeps the two apart because
// Mapnik holds one style per name.
TEST(Styles, ConsecutiveRulesOfOneNameShareAStyle) {
  auto locator = std::make_shared<FakeLocator>();
  Map m(locator);
  auto rule = [](const char* attachment) {
    return MakeRule(RuleSpec().attachment(attachment).decls({{"line-width", 1.0, ""}}));
  };
  m.AddLayer(MakeLayer("roads"), {rule(""), rule(""), rule("casing"), rule("")});
  EXPECT_EQ(styleNames(m), (std::vector<std::string>{"roads/2", "roads-casing/1", "roads~2/1"}));
  EXPECT_EQ(m.XML().Layers[0].StyleNames,
            (std::vector<std::string>{"roads", "roads-casing", "roads~2"}));
}

TEST(Styles, RulesWithoutNameBeforeNamedOnesFormAnUnnamedStyle) {
  auto locator = std::make_shared<FakeLocator>();
  Map m(locator);
  m.AddLayer(MakeLayer("x"), {MakeRule(RuleSpec().layer("").decls({{"opacity", 0.5, ""}})),
                              MakeRule(RuleSpec().layer("x"))});
  // Mapnik refuses an empty style name, so the unnamed style is written as "style".
  ASSERT_EQ(styleNames(m), (std::vector<std::string>{"style/1", "x/1"}));
  // The unnamed style does not look up its opacity.
  EXPECT_EQ(m.XML().Styles[0].Opacity, std::nullopt);
  // The rule of x declares no opacity. Its style takes 0.5 from the unnamed rule because the
  // lookup goes by attachment, which is empty for both, and not by layer.
  EXPECT_EQ(m.XML().Styles[1].Opacity, 0.5);
}

// None of the three rules yields a symbolizer: the first has a line colour but no width, the
// second only a filter, the third only a comp-op. Dropping such elements would change the map,
// since under filter mode "first" an empty rule still hides those after it.
TEST(Styles, EveryRuleGivesARuleElement) {
  auto locator = std::make_shared<FakeLocator>();
  Map m(locator);
  m.AddLayer(MakeLayer("roads"),
             {MakeRule(RuleSpec().decls({{"line-color", Rgba(1, 0, 0), ""}})),
              MakeRule(RuleSpec().filters({MakeFilter("a", mss::EQ, Value(1.0))}).decls({})),
              MakeRule(RuleSpec().zoom(Levels(3, 3)).decls({{"comp-op", Value("plus"), ""}}))});
  ASSERT_EQ(m.XML().Styles.size(), 1u);
  const auto& rules = m.XML().Styles[0].Rules;
  ASSERT_EQ(rules.size(), 3u);
  for (const Rule& r : rules) EXPECT_TRUE(r.Symbolizers.empty());
  EXPECT_EQ(rules[1].Filter, "([a] = 1)");
  EXPECT_EQ(rules[2].Zoom, "Zoom{=3}");
  // The comp-op stands on the last rule but belongs to the whole style, as all three rules share
  // one attachment.
  EXPECT_EQ(m.XML().Styles[0].CompOp, "plus");
}

// The width belongs to instance a, so building the line symbolizer moves the default instance away
// from the empty one. Without the reset at the end of newRule the first check would see "a".
TEST(Styles, DefaultInstanceIsRestoredAfterEachRule) {
  auto locator = std::make_shared<FakeLocator>();
  Map m(locator);
  mss::Rule r = MakeRule(RuleSpec().decls({{"line-width", 1.0, "a"}, {"opacity", 0.5, ""}}));
  m.AddLayer(MakeLayer("roads"), {r});
  EXPECT_EQ(r.Properties->DefaultInstance(), "");
  EXPECT_EQ(m.XML().Styles[0].Opacity, 0.5);
}

TEST(Styles, RuleElementText) {
  auto locator = std::make_shared<FakeLocator>();
  Map m(locator);
  m.AddLayer(MakeLayer("roads"), {MakeRule(RuleSpec()
                                               .filters({MakeFilter("a", mss::GT, Value(1.0)),
                                                         MakeFilter("b", mss::EQ, Value("x & y"))})
                                               .zoom(Levels(5, 12))
                                               .decls({{"line-width", 1.0, ""}})),
                                  MakeRule(RuleSpec().zoom(Levels(13, 13)))});
  // Level 5 sets the upper limit and level 12 the lower one. The second rule's maximum of 100000
  // equals the first rule's minimum, so levels 12 and 13 meet without a gap. Two filters are
  // joined by "and" within an outer pair of brackets, and quotes, ampersands and angle brackets
  // are escaped. A rule without declarations still writes its limits.
  EXPECT_EQ(LinesBetween(m.String(), "<Style name=\"roads\"", "</Style>"),
            "    <Rule>\n"
            "      <!--Zoom{5 6 7 8 9 10 11 12}-->\n"
            "      <MaxScaleDenominator>25000000</MaxScaleDenominator>\n"
            "      <MinScaleDenominator>100000</MinScaleDenominator>\n"
            "      <Filter>(([a] &gt; 1) and ([b] = &#39;x &amp; y&#39;))</Filter>\n"
            "      <LineSymbolizer stroke-width=\"1\"></LineSymbolizer>\n"
            "    </Rule>\n"
            "    <Rule>\n"
            "      <!--Zoom{=13}-->\n"
            "      <MaxScaleDenominator>100000</MaxScaleDenominator>\n"
            "      <MinScaleDenominator>50000</MinScaleDenominator>\n"
            "    </Rule>");
}

// A zoom reaching from 0 to 30 gives no scale limit at either end, and there is no filter or
// symbolizer, so the comment is the element's only content and no line break precedes the closing
// tag.
TEST(Styles, RuleWithOnlyAZoomCommentClosesOnTheCommentLine) {
  auto locator = std::make_shared<FakeLocator>();
  Map m(locator);
  m.AddLayer(MakeLayer("roads"), {MakeRule(RuleSpec().zoom(Levels(0, 30).add(mss::NEQ, 3)))});
  EXPECT_EQ(LinesBetween(m.String(), "<Style name=\"roads\"", "</Style>"),
            "    <Rule>\n"
            "      <!--Zoom{<=30}--></Rule>");
}

TEST(FontSets, NamedInOrderOfFirstUseAndSharedAcrossLayers) {
  auto locator = std::make_shared<FakeLocator>();
  Map m(locator);
  auto label = [](const char* layer, Value faces) {
    return MakeRule(RuleSpec().layer(layer).decls({{"text-size", 10.0, ""},
                                                   {"text-name", Value("[name]"), ""},
                                                   {"text-face-name", faces, ""}}));
  };
  // Used by both layers: the second use must find fontset-1 again instead of adding a third set.
  Value two = ValueList{Value("DejaVu Sans Book"), Value("unifont Medium")};
  m.AddLayer(MakeLayer("a"), {label("a", two), label("a", Value("DejaVu Sans Book"))});
  m.AddLayer(
      MakeLayer("b"),
      {label("b", two), label("b", ValueList{Value("DejaVu"), Value("Sans"), Value("Book")})});
  const auto& sets = m.XML().FontSets;
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].Name, "fontset-1");
  ASSERT_EQ(sets[0].Fonts.size(), 2u);
  EXPECT_EQ(sets[0].Fonts[1].FaceName, "unifont Medium");
  EXPECT_EQ(sets[1].Name, "fontset-2");
  // Three faces whose text form equals that of the single face share its set.
  ASSERT_EQ(sets[1].Fonts.size(), 1u);
  std::vector<std::string> used;
  for (const Style& s : m.XML().Styles) {
    for (const Rule& r : s.Rules) {
      for (const Symbolizer& sym : r.Symbolizers) {
        // std::get throws if a symbolizer is of another kind, so these rules may declare text
        // properties only.
        used.push_back(*std::get<Boxed<TextSymbolizer>>(sym)->FontsetName);
      }
    }
  }
  // Within each layer the two-face list comes first and the single face second; the three-part
  // list of layer b has the key "[DejaVu Sans Book]" and so lands on fontset-2.
  EXPECT_EQ(used, (std::vector<std::string>{"fontset-1", "fontset-2", "fontset-1", "fontset-2"}));
  std::string doc = m.String();
  // The text ends in "<Style" to check as well that the font sets stand directly before the first
  // style.
  EXPECT_NE(doc.find("  <FontSet name=\"fontset-1\">\n"
                     "    <Font face-name=\"DejaVu Sans Book\"></Font>\n"
                     "    <Font face-name=\"unifont Medium\"></Font>\n"
                     "  </FontSet>\n"
                     "  <FontSet name=\"fontset-2\">\n"
                     "    <Font face-name=\"DejaVu Sans Book\"></Font>\n"
                     "  </FontSet>\n"
                     "  <Style"),
            std::string::npos)
      << doc;
}

// The face lists of one layer's labels are keyed once per list; rules that
// share a list, alternate between lists or repeat a list's text must still
// get the set of their own faces.
TEST(FontSets, SharedListsInOneLayerKeepTheirOwnSets) {
  auto locator = std::make_shared<FakeLocator>();
  Map m(locator);
  auto label = [](Value faces) {
    return MakeRule(RuleSpec().layer("l").decls({{"text-size", 10.0, ""},
                                                 {"text-name", Value("[name]"), ""},
                                                 {"text-face-name", faces, ""}}));
  };
  const Value a = ValueList{Value("A Regular"), Value("A Bold")};
  const Value b = ValueList{Value("B Regular"), Value("B Bold")};
  // The number makes the list unusable as faces. It is passed twice in a row so that a repeated
  // use of such a list is covered too.
  const Value notFaces = ValueList{Value("A Regular"), Value(3.0)};
  // Eight labels go in and six names are expected, the two with notFaces being dropped. The single
  // text "B Regular B Bold" has the same key as list b and therefore gets fontset-2.
  m.AddLayer(MakeLayer("l"), {label(a), label(b), label(a), label(notFaces), label(notFaces),
                              label(Value("B Regular B Bold")), label(b), label(a)});
  std::vector<std::string> used;
  for (const Style& s : m.XML().Styles) {
    for (const Rule& r : s.Rules) {
      for (const Symbolizer& sym : r.Symbolizers) {
        used.push_back(*std::get<Boxed<TextSymbolizer>>(sym)->FontsetName);
      }
    }
  }
  // A list that is not all texts names no font, and its label is left out.
  EXPECT_EQ(used, (std::vector<std::string>{"fontset-1", "fontset-2", "fontset-1", "fontset-2",
                                            "fontset-2", "fontset-1"}));
  const auto& sets = m.XML().FontSets;
  ASSERT_EQ(sets.size(), 2u);
  ASSERT_EQ(sets[0].Fonts.size(), 2u);
  EXPECT_EQ(sets[0].Fonts[1].FaceName, "A Bold");
  // Still two fonts: the single text came after list b, and the first list seen under a key
  // supplies the faces.
  ASSERT_EQ(sets[1].Fonts.size(), 2u);
  EXPECT_EQ(sets[1].Fonts[0].FaceName, "B Regular");
}

}  // namespace
}  // namespace quorbel::builder::mapnik
