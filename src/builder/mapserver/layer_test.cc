/*
 * Follows layers and their rules to the LAYER and CLASS text of a mapfile, and checks the scale
 * limit, filter and keyword helpers used on the way. The AddLayer tests build a layer with layerOf
 * and rules with MakeRule, then read the blocks back through Layers(). AddLayer is PrepareLayer
 * followed by CommitLayer, and the later tests take the two apart. Preparing translates the rules
 * for several geometry types and drops their property sets; committing picks the part for the
 * layer's type, settles image names and logs refusals. Commits must therefore run in project
 * order, while preparing may happen in any order.
 */
#include "builder/mapserver/layer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "builder/mapserver/map.h"
#include "builder/mapserver/test_support.h"

namespace quorbel::builder::mapserver {
namespace {

using mss::Filter;
using mss::ZoomRange;
using testing::Decl;
using testing::FakeLocator;
using testing::MakeRule;

// Both ends are included, with one bit for each level: levels(7, 7) sets bit 7. A last level of 30
// serves as an open end, so levels(10, 30) prints as Zoom{>=10}.
ZoomRange levels(int first, int last) {
  ZoomRange z;
  for (int l = first; l <= last; ++l) z.bits |= 1 << l;
  return z;
}

// An active shapefile layer that sets no zoom limits of its own. The id also names the file, so
// "roads" is written as DATA "/maps/data/roads".
mml::Layer layerOf(const std::string& id, mml::GeometryType type) {
  mml::Layer l;
  l.ID = id;
  l.Type = type;
  l.Active = true;
  mml::Shapefile shp;
  shp.Filename = "data/" + id + ".shp";
  shp.SRID = "3857";
  l.Datasource = shp;
  return l;
}

// The LAYER blocks alone; symbol definitions are looked up in the map's own String() instead.
std::string layersText(Map& m) { return m.Layers().String(); }

// The upper denominator is row First() of zoomRanges and the lower one row Last() + 1, so
// neighbouring ranges share a bound: level 21 runs from 500 down to 250, and level 22 starts at
// 250.
TEST(ScaleLimitsTest, Table) {
  struct Case {
    ZoomRange z;
    std::string want;
  };
  // InvalidZoom gives no limits here, just as AllZoom does, which would let a layer draw at any
  // scale. CommitLayer therefore tests for it before it calls this helper.
  const Case cases[] = {
      {mss::AllZoom, ""},
      {mss::InvalidZoom, ""},
      {levels(0, 30), ""},
      {levels(0, 21), "MINSCALEDENOM 250"},
      {levels(0, 22), ""},
      {levels(0, 23), ""},
      {levels(0, 0), "MINSCALEDENOM 500000000"},
      {levels(10, 30), "MAXSCALEDENOM 750000"},
      {levels(7, 7), "MAXSCALEDENOM 6500000\nMINSCALEDENOM 3000000"},
      {levels(21, 21), "MAXSCALEDENOM 500\nMINSCALEDENOM 250"},
      {levels(22, 30), "MAXSCALEDENOM 250"},
      {levels(23, 30), "MAXSCALEDENOM 100"},
      // Beyond the table the last row stands.
      {levels(24, 30), "MAXSCALEDENOM 100"},
      {levels(30, 30), "MAXSCALEDENOM 100"},
  };
  for (const Case& c : cases) {
    Block b;
    addScaleLimits(b, c.z);
    EXPECT_EQ(b.String(), c.want) << c.z.bits;
  }
}

// The value's type decides how the field is written: text gives '[type]' in single quotes, a
// number or null a bare [a]. Each filter has its own parentheses, and from two filters up another
// pair encloses the whole.
TEST(FmtFiltersTest, Table) {
  struct Case {
    std::vector<Filter> filters;
    std::string want;
  };
  // Numbers are written without an exponent, 1e6 as 1000000, and an operator value without a
  // symbol prints as a question mark.
  const Case cases[] = {
      {{}, ""},
      {{{"type", mss::EQ, "residential"}}, "('[type]' = \"residential\")"},
      {{{"a", mss::GT, 5.0}, {"b", mss::EQ, mss::Value()}}, "(([a] > 5) AND ([b] = null))"},
      {{{"a", mss::GTE, 0.5}, {"b", mss::NEQ, "x"}, {"c", mss::LTE, -2.0}},
       "(([a] >= 0.5) AND ('[b]' != \"x\") AND ([c] <= -2))"},
      {{{"pop", mss::LT, 1e6}}, "([pop] < 1000000)"},
      // Quotes and backslashes are escaped as MapServer reads them, so a
      // value cannot close its string and add statements.
      {{{"name", mss::EQ, "say \"hi\""}}, "('[name]' = \"say \\\"hi\\\"\")"},
      {{{"name", mss::EQ, "x\") MAXSCALEDENOM (1"}}, "('[name]' = \"x\\\") MAXSCALEDENOM (1\")"},
      {{{"name", mss::EQ, "a\\"}}, "('[name]' = \"a\\\\\")"},
      {{{"it's", mss::EQ, "v"}}, "('[it\\'s]' = \"v\")"},
      // The statement must stay on one line.
      {{{"name", mss::EQ, "two\nlines"}}, "('[name]' = \"two\\nlines\")"},
      // "]" cannot stand in an attribute reference.
      {{{"a]b", mss::GT, 1.0}}, "([ab] > 1)"},
      {{{"x", static_cast<mss::CompOp>(9), 1.0}}, "([x] ? 1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmtFilters(c.filters), c.want) << c.want;
}

// The whole text of a plain layer. The rule has no zoom range or filter, so there are no scale
// limits, zoom remark or EXPRESSION. COLOR 0 0 0 is written although no line-color is declared.
TEST(AddLayerTest, LineLayerGolden) {
  Map m(std::make_shared<FakeLocator>());
  m.AddLayer(layerOf("roads", mml::GeometryType::LineString),
             {MakeRule("roads", {{"line-width", 1.0}})});
  EXPECT_EQ(layersText(m),
            "LAYER\n"
            "  NAME \"roads\"\n"
            "  STATUS ON\n"
            "  TYPE LINE\n"
            "  DATA \"/maps/data/roads\"\n"
            "  PROJECTION\n"
            "    \"init=epsg:3857\"\n"
            "  END\n"
            "  CLASS\n"
            "    STYLE\n"
            "      WIDTH 1\n"
            "      COLOR 0 0 0\n"
            "      LINECAP BUTT\n"
            "      LINEJOIN MITER\n"
            "    END\n"
            "  END\n"
            "END");
}

// The layer's limits span both rules, levels 5 to 30: the upper one is row 5, 25000000, and there
// is no lower one because the range passes level 21. Each class keeps its own rule's limits, such
// as 25000000 and 250 for levels 5 to 21.
TEST(AddLayerTest, ClassWithZoomAndFilters) {
  Map m(std::make_shared<FakeLocator>());
  mml::Layer l = layerOf("roads", mml::GeometryType::LineString);
  // An inactive layer is still written, with STATUS OFF.
  l.Active = false;
  m.AddLayer(
      l, {MakeRule("roads", {{"line-width", 2.0}}, levels(10, 30), {{"type", mss::EQ, "primary"}}),
          MakeRule("roads", {{"line-width", 1.0}}, levels(5, 21))});
  EXPECT_EQ(layersText(m),
            "LAYER\n"
            "  NAME \"roads\"\n"
            "  MAXSCALEDENOM 25000000\n"
            "  STATUS OFF\n"
            "  TYPE LINE\n"
            "  DATA \"/maps/data/roads\"\n"
            "  PROJECTION\n"
            "    \"init=epsg:3857\"\n"
            "  END\n"
            "  CLASS\n"
            "    # Zoom{>=10}\n"
            "    MAXSCALEDENOM 750000\n"
            "    EXPRESSION ('[type]' = \"primary\")\n"
            "    STYLE\n"
            "      WIDTH 2\n"
            "      COLOR 0 0 0\n"
            "      LINECAP BUTT\n"
            "      LINEJOIN MITER\n"
            "    END\n"
            "  END\n"
            "  CLASS\n"
            "    # " +
                levels(5, 21).String() +
                "\n"
                "    MAXSCALEDENOM 25000000\n"
                "    MINSCALEDENOM 250\n"
                "    STYLE\n"
                "      WIDTH 1\n"
                "      COLOR 0 0 0\n"
                "      LINECAP BUTT\n"
                "      LINEJOIN MITER\n"
                "    END\n"
                "  END\n"
                "END");
}

// Rules are grouped by runs of one name, not by name over the whole list. The third rule is "id"
// again but gets its own LAYER, since MapServer draws layers in file order and merging it with the
// first would put it below the casing.
TEST(AddLayerTest, GroupsByAttachmentRuns) {
  Map m(std::make_shared<FakeLocator>());
  m.AddLayer(layerOf("id", mml::GeometryType::LineString),
             {MakeRule("id", {{"line-width", 1.0}}),
              MakeRule("id", {{"line-width", 3.0}}, mss::AllZoom, {}, "casing"),
              MakeRule("id", {{"line-width", 2.0}})});
  const auto& items = m.Layers().items;
  ASSERT_EQ(items.size(), 3u);
  const char* names[] = {"\"id\"", "\"id-casing\"", "\"id\""};
  const char* widths[] = {"WIDTH 1", "WIDTH 3", "WIDTH 2"};
  for (size_t i = 0; i < 3; ++i) {
    std::string t = items[i].String();
    // Searching backwards from position 0 is a prefix test, so NAME must be the block's first
    // item.
    EXPECT_EQ(t.rfind(std::string("LAYER\n  NAME ") + names[i] + "\n", 0), 0u) << t;
    EXPECT_NE(t.find("DATA \"/maps/data/id\""), std::string::npos) << t;
    EXPECT_NE(t.find(widths[i]), std::string::npos) << t;
  }
}

// No translator takes the raster- prefix, so the casing class gets no bit in its wrote mask and
// CommitLayer skips that run.
TEST(AddLayerTest, EmptyGroupsAreDropped) {
  Map m(std::make_shared<FakeLocator>());
  // The casing run yields nothing, so the runs around it stay apart.
  m.AddLayer(layerOf("id", mml::GeometryType::LineString),
             {MakeRule("id", {{"line-width", 1.0}}),
              MakeRule("id", {{"raster-opacity", 1.0}}, mss::AllZoom, {}, "casing"),
              MakeRule("id", {{"line-width", 2.0}})});
  ASSERT_EQ(m.Layers().items.size(), 2u);
  for (const auto& item : m.Layers().items) {
    EXPECT_EQ(item.String().find("casing"), std::string::npos);
  }
}

// A class counts only if a translator for the layer's own type wrote something. If no class does,
// the layer leaves no block at all, not an empty one.
TEST(AddLayerTest, RulesThatYieldNothing) {
  struct Case {
    mml::GeometryType type;
    std::vector<Decl> decls;
  };
  // By row: raster- has no translator; polygon-fill writes for polygon layers; the line-
  // translators cover lines and polygons but not points; an outline colour without a width, a text
  // name without a size and an unsupported marker type write nothing.
  const Case cases[] = {
      {mml::GeometryType::LineString, {{"raster-opacity", 0.5}}},
      {mml::GeometryType::LineString, {{"polygon-fill", testing::Rgba(1, 0, 0)}}},
      {mml::GeometryType::Point, {{"line-width", 2.0}}},
      {mml::GeometryType::Polygon, {{"line-color", testing::Rgba(1, 0, 0)}}},
      {mml::GeometryType::Polygon, {{"text-name", "[name]"}}},
      {mml::GeometryType::Polygon, {{"marker-type", "square"}}},
  };
  for (const Case& c : cases) {
    Map m(std::make_shared<FakeLocator>());
    ::testing::internal::CaptureStderr();
    m.AddLayer(layerOf("x", c.type), {MakeRule("x", c.decls)});
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m.Layers().items.empty()) << c.decls[0].name;
  }
}

// line-width is ignored here because neither line- translator has the point bit; the other three
// prefixes write for any geometry.
TEST(AddLayerTest, PointLayerWritesLabelsMarkersAndPoints) {
  Map m(std::make_shared<FakeLocator>());
  m.AddLayer(layerOf("poi", mml::GeometryType::Point),
             {MakeRule("poi", {{"line-width", 2.0},
                               {"text-size", 10.0},
                               {"marker-type", "ellipse"},
                               {"point-file", "p.png"}})});
  std::string t = layersText(m);
  EXPECT_EQ(t.find("WIDTH 2"), std::string::npos) << t;
  size_t label = t.find("    LABEL\n");
  size_t marker = t.find("      SYMBOL \"ellipse\"\n");
  size_t point = t.find("      SYMBOL \"p-png\"\n");
  // npos is the largest size_t and could pass an order check, so presence is asserted first.
  ASSERT_NE(label, std::string::npos) << t;
  ASSERT_NE(marker, std::string::npos) << t;
  ASSERT_NE(point, std::string::npos) << t;
  // In the order of first declaration.
  EXPECT_LT(label, marker);
  EXPECT_LT(marker, point);
  EXPECT_EQ(t.find("ANGLE FOLLOW"), std::string::npos);
}

// The part before the slash names an instance, drawn as a STYLE of its own. addClass makes it the
// default instance while the translators run, so they read the usual property names and get that
// instance's values.
TEST(AddLayerTest, InstancesInDeclarationOrder) {
  Map m(std::make_shared<FakeLocator>());
  // The declarations of the two instances alternate, so a mix-up would pair a width with the wrong
  // colour.
  auto rule = MakeRule("r", {{"b/line-width", 5.0},
                             {"line-width", 1.0},
                             {"b/line-color", testing::Rgba(1, 0, 0)},
                             {"line-color", testing::Rgba(0, 0, 1)}});
  m.AddLayer(layerOf("r", mml::GeometryType::LineString), {rule});
  std::string t = layersText(m);
  size_t first = t.find("WIDTH 5\n      COLOR \"#ff0000\"");
  size_t second = t.find("WIDTH 1\n      COLOR \"#0000ff\"");
  ASSERT_NE(first, std::string::npos) << t;
  ASSERT_NE(second, std::string::npos) << t;
  EXPECT_LT(first, second);
  // The layer got a copy of the rule that shares this property set. Preparing drops the copy's
  // pointer, but the set lives on here, so addClass must have put the default instance back.
  EXPECT_EQ(rule.Properties->DefaultInstance(), "");
}

// On a polygon layer line- goes to the outline translator, which writes no COLOR without a
// line-color, whereas a line layer falls back to 0 0 0.
TEST(AddLayerTest, PolygonLayerUsesOutlineAndFill) {
  Map m(std::make_shared<FakeLocator>());
  m.AddLayer(layerOf("lu", mml::GeometryType::Polygon),
             {MakeRule("lu", {{"polygon-fill", testing::Rgba(0, 1, 0)}, {"line-width", 2.0}})});
  std::string t = layersText(m);
  EXPECT_NE(t.find("  TYPE POLYGON\n"), std::string::npos);
  // One search over both styles also fixes their order: the fill comes first, as declared.
  EXPECT_NE(t.find("    STYLE\n      COLOR \"#00ff00\"\n    END\n"
                   "    STYLE\n      WIDTH 2\n      LINECAP BUTT\n      LINEJOIN MITER\n"
                   "    END\n"),
            std::string::npos)
      << t;
}

// A trailing backslash has to be doubled, or it would escape the closing quote of the name.
TEST(AddLayerTest, LayerNameIsQuotedAndEscaped) {
  struct Case {
    std::string id, want;
  };
  // Bare names that spell mapfile keywords or start with a digit, a hyphen
  // or an underscore do not load, so every name is quoted.
  const Case cases[] = {
      {"points", "NAME \"points\""},
      {"1roads", "NAME \"1roads\""},
      {"a \"b\"", "NAME \"a \\\"b\\\"\""},
      {"x\\", "NAME \"x\\\\\""},
  };
  for (const Case& c : cases) {
    Map m(std::make_shared<FakeLocator>());
    m.AddLayer(layerOf(c.id, mml::GeometryType::LineString),
               {MakeRule(c.id, {{"line-width", 1.0}})});
    EXPECT_NE(layersText(m).find("\n  " + c.want + "\n"), std::string::npos) << layersText(m);
  }
}

// AddLayer returns on an empty rule list before the type is looked at, so the first call logs
// nothing; with one rule the type is checked and refused.
TEST(AddLayerTest, UnknownGeometryType) {
  Map m(std::make_shared<FakeLocator>());
  ::testing::internal::CaptureStderr();
  m.AddLayer(layerOf("nogeo", mml::GeometryType::Unknown), {});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::testing::internal::CaptureStderr();
  m.AddLayer(layerOf("nogeo", mml::GeometryType::Unknown),
             {MakeRule("nogeo", {{"line-width", 1.0}})});
  std::string err = ::testing::internal::GetCapturedStderr();
  // MatchesRegex has to match the whole text, so this also asserts that a single line was logged.
  EXPECT_THAT(err, ::testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                           "unknown geometry type for layer nogeo\n"));
  EXPECT_TRUE(m.Layers().items.empty());
}

// LayerZoom sees the whole rule list, so the "other" rule widens the limits although it writes
// nothing: levels 8 to 14 give row 8, 3000000, and row 15, 25000. Levels 12 to 14 alone would
// start at 200000.
TEST(AddLayerTest, LayerLimitsComeFromAllRules) {
  Map m(std::make_shared<FakeLocator>());
  m.AddLayer(layerOf("r", mml::GeometryType::LineString),
             {MakeRule("r", {{"line-width", 1.0}}, levels(12, 14)),
              MakeRule("r", {{"raster-opacity", 1.0}}, levels(8, 9), {}, "other"),
              MakeRule("r", {{"line-width", 1.0}}, levels(12, 14), {}, "c")});
  ASSERT_EQ(m.Layers().items.size(), 2u);
  for (const auto& item : m.Layers().items) {
    std::string t = item.String();
    EXPECT_NE(t.find("\n  MAXSCALEDENOM 3000000\n  MINSCALEDENOM 25000\n  STATUS ON\n"),
              std::string::npos)
        << t;
  }
}

// The project's limits are intersected with the rules' levels 12 to 14. A minimum of 13 leaves 13
// and 14: row 13 is 100000 and row 15 is 25000. Limits wider than the rules change nothing.
TEST(AddLayerTest, ProjectZoomLimitsNarrowTheLayer) {
  struct Case {
    const char* what;
    std::optional<double> min, max;
    std::string want;
  } cases[] = {
      {"minzoom inside the rules' levels",
       13.0,
       {},
       "MAXSCALEDENOM 100000\n  MINSCALEDENOM 25000\n"},
      {"both inside", 13.0, 13.0, "MAXSCALEDENOM 100000\n  MINSCALEDENOM 50000\n"},
      {"wider than the rules", 5.0, 20.0, "MAXSCALEDENOM 200000\n  MINSCALEDENOM 25000\n"},
      {"excluding every rule", 15.0, {}, "MAXSCALEDENOM 100\n  MINSCALEDENOM 1000000000\n"},
  };
  for (const Case& c : cases) {
    Map m(std::make_shared<FakeLocator>());
    mml::Layer l = layerOf("r", mml::GeometryType::LineString);
    l.MinZoom = c.min;
    l.MaxZoom = c.max;
    m.AddLayer(l, {MakeRule("r", {{"line-width", 1.0}}, levels(12, 14))});
    // The block is written even when no level is left; its limits of 100 above and 1000000000
    // below then keep it from drawing.
    ASSERT_EQ(m.Layers().items.size(), 1u);
    std::string t = m.Layers().items[0].String();
    EXPECT_NE(t.find("\n  " + c.want + "  STATUS ON\n"), std::string::npos) << c.what << "\n" << t;
  }
}

// The log lines without their time stamps.
std::string logLines(const std::string& log) {
  // A stamp is ten characters of date, a space, eight of time and a space, 20 in all. It differs
  // between runs, so logs are compared without it.
  std::string out;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    // The start is held at the line's end: for a line shorter than a stamp, the unsigned length
    // would otherwise wrap around and take in the following lines.
    out.append(log, std::min(at + 20, end), end - std::min(at + 20, end)).push_back('\n');
    at = end + 1;
  }
  return out;
}

// The rules of one layer are prepared before its type is known: each type
// gets what it drew before, and only its own refusals are logged.
TEST(PrepareCommitTest, EachGeometryTypeGetsItsOwnPart) {
  struct Case {
    mml::GeometryType type;
    std::vector<std::string> has, lacks;
    // The refused line-cap is read by the line- translators, which write for lines and polygons. A
    // point layer uses neither, so its commit must not log the refusal.
    bool refusalLogged;
  } cases[] = {
      {mml::GeometryType::LineString,
       {"      COLOR \"#0000ff\"\n", "ANGLE FOLLOW", "GAP -100", "SYMBOL \"ellipse\""},
       {"OUTLINECOLOR \"#0000ff\"", "#ff0000"},
       true},
      {mml::GeometryType::Polygon,
       {"      OUTLINECOLOR \"#0000ff\"\n", "      COLOR \"#ff0000\"\n", "SYMBOL \"ellipse\""},
       {"      COLOR \"#0000ff\"", "ANGLE", "GAP"},
       true},
      {mml::GeometryType::Point,
       {"    LABEL\n", "SYMBOL \"ellipse\""},
       {"#0000ff", "#ff0000", "ANGLE", "GAP"},
       false},
  };
  for (const Case& c : cases) {
    Map m(std::make_shared<FakeLocator>());
    ::testing::internal::CaptureStderr();
    m.AddLayer(layerOf("x", c.type), {MakeRule("x", {{"line-width", 1.0},
                                                     {"line-color", testing::Rgba(0, 0, 1)},
                                                     {"line-cap", "bogus"},
                                                     {"polygon-fill", testing::Rgba(1, 0, 0)},
                                                     {"text-size", 10.0},
                                                     {"marker-type", "ellipse"}})});
    std::string log = ::testing::internal::GetCapturedStderr();
    std::string t = layersText(m);
    for (const std::string& want : c.has) EXPECT_NE(t.find(want), std::string::npos) << want << t;
    // The polygon row looks for COLOR with its indent, because the bare word is also found inside
    // OUTLINECOLOR.
    for (const std::string& not_ : c.lacks) EXPECT_EQ(t.find(not_), std::string::npos) << not_;
    EXPECT_EQ(log.find("line-cap: bogus") != std::string::npos, c.refusalLogged) << log;
    // The built-in symbol is added once, for any type that draws the marker.
    EXPECT_NE(m.String().find("NAME \"ellipse\""), std::string::npos);
  }
}

// Layers prepared at once on several threads, in any order, and committed
// in project order give the text and the log lines of layers added one by
// one: image names that depend on the images met before, refusals logged
// once, built-in symbols in order of first use, and fonts.
TEST(PrepareCommitTest, PreparedApartAsAddedInOrder) {
  // Chosen so that the order of the layers shows in the output: img-a.png and img/a.png both
  // reduce to img-a-png, and the one met later gets the suffix -2.
  std::vector<std::pair<mml::Layer, std::vector<mss::Rule>>> layers;
  {
    // Used twice below, so two rules share one property set and the same refusal is met twice.
    auto refused = MakeRule("a", {{"line-width", 1.0}, {"line-join", "bogus"}});
    layers.push_back({layerOf("a", mml::GeometryType::LineString),
                      {refused, refused, MakeRule("a", {{"marker-file", "img-a.png"}})}});
    layers.push_back({layerOf("b", mml::GeometryType::Point),
                      {MakeRule("b", {{"point-file", "img/a.png"},
                                      {"marker-type", "arrow"},
                                      {"text-size", 9.0},
                                      {"text-face-name", "DejaVu Sans Book"}})}});
    // This layer is prepared like the others. Its type is looked at in CommitLayer, which logs and
    // returns before the steps are carried out.
    layers.push_back(
        {layerOf("c", mml::GeometryType::Unknown), {MakeRule("c", {{"marker-type", "ellipse"}})}});
    layers.push_back({layerOf("d", mml::GeometryType::Polygon),
                      {MakeRule("d", {{"marker-type", "square"}}),
                       MakeRule("d", {{"polygon-pattern-file", "img/a.png"},
                                      {"shield-file", "img-a.png"},
                                      {"marker-type", "ellipse"}})}});
  }
  Map added(std::make_shared<FakeLocator>());
  ::testing::internal::CaptureStderr();
  // Rules are copied: their property sets stay for the second map.
  for (const auto& [layer, rules] : layers) added.AddLayer(layer, rules);
  const std::string addedLog = logLines(::testing::internal::GetCapturedStderr());
  const std::string addedText = added.String();
  // These checks make sure the reference run has a renamed image and refusals; otherwise the
  // comparisons below would prove little.
  EXPECT_NE(addedText.find("\"img-a-png-2\""), std::string::npos) << addedText;
  EXPECT_NE(addedLog.find("unknown geometry type for layer c\n"), std::string::npos);
  EXPECT_NE(addedLog.find("marker-type square not supported\n"), std::string::npos);

  Map prepared(std::make_shared<FakeLocator>());
  // Sized before the threads start: each thread writes its own element, and the vector does not
  // grow under them.
  std::vector<std::unique_ptr<LayerPreparer::Prepared>> made(layers.size());
  ::testing::internal::CaptureStderr();
  {
    std::vector<std::thread> threads;
    for (size_t i = layers.size(); i-- > 0;) {
      // i is captured by value because the loop goes on changing it. PrepareLayer drops the
      // property sets of the rules it is given, so these layers cannot be prepared a second time.
      threads.emplace_back([&, i] { made[i] = prepared.PrepareLayer(layers[i].second); });
    }
    // Joined before the captured log is read and before the results are used.
    for (std::thread& t : threads) t.join();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ::testing::internal::CaptureStderr();
  for (size_t i = 0; i < layers.size(); ++i) {
    // The rules must be the list that was prepared, in the same order, because the prepared
    // classes are looked up by rule index.
    prepared.CommitLayer(layers[i].first, layers[i].second, std::move(made[i]));
  }
  EXPECT_EQ(logLines(::testing::internal::GetCapturedStderr()), addedLog);
  EXPECT_EQ(prepared.String(), addedText);
}

// A large layer's classes are made in pieces on several threads, unless
// rules share their property sets: both ways give one text and one log.
TEST(PrepareCommitTest, LargeLayersInPiecesAsInOne) {
  std::vector<mss::Rule> shared;
  for (int i = 0; i < 700; ++i) {
    // Fifty image numbers, each in two spellings such as img/7.png and img-7.png, so that names
    // collide over and over across the pieces.
    const std::string n = std::to_string(i % 50);
    std::vector<Decl> decls = {{"point-file", "img/" + n + ".png"},
                               {"marker-file", "img-" + n + ".png"}};
    // The steps of 3, 5 and 11 share no factor, so labels, marker types and refused line joins
    // meet in changing combinations.
    if (i % 3 == 0) {
      decls.push_back({"text-size", 9.0});
      decls.push_back({"text-name", mss::Value(mss::Field{"[name]"})});
      decls.push_back({"text-face-name", "Face " + std::to_string(i % 7)});
    }
    if (i % 5 == 0) decls.push_back({"marker-type", i % 10 == 0 ? "arrow" : "square"});
    if (i % 11 == 0) decls.push_back({"line-width", 1.0});
    if (i % 11 == 0) decls.push_back({"line-join", "bogus" + n});
    mss::Rule r = MakeRule("big", decls);
    shared.push_back(r);
    shared.push_back(r);  // a copy shares the property set
  }
  std::vector<mss::Rule> apart = shared;
  // Gives each rule its own set with equal content. addClass changes the default instance in a set
  // while reading it, so rules that share one cannot be translated on two threads at once.
  for (mss::Rule& r : apart) r.Properties = std::make_shared<mss::Properties>(*r.Properties);

  for (mml::GeometryType type :
       {mml::GeometryType::Point, mml::GeometryType::LineString, mml::GeometryType::Polygon}) {
    std::string text[2], log[2];
    for (int k = 0; k < 2; ++k) {
      Map m(std::make_shared<FakeLocator>());
      ::testing::internal::CaptureStderr();
      // The rules are passed by value, so the property sets are dropped from a copy and both lists
      // stay whole for the next type.
      m.AddLayer(layerOf("big", type), k == 0 ? shared : apart);
      log[k] = logLines(::testing::internal::GetCapturedStderr());
      text[k] = m.String();
    }
    // Pieces number their texts and steps from zero, and append shifts the numbers as it joins
    // them. Equal text shows that the references still lead to the right names.
    EXPECT_EQ(text[1], text[0]);
    EXPECT_EQ(log[1], log[0]);
    EXPECT_NE(text[0].find("\"img-1-png-2\""), std::string::npos);
  }
}

// A committed layer's text is kept until the mapfile is written: a large
// one must not hold the slack of growing by doubling, and a layer of many
// small LAYER blocks must not reserve room for its whole text in each.
TEST(PrepareCommitTest, CommittedTextsHoldLittleMoreThanTheirSize) {
  struct Case {
    const char* name;
    int rules;
    bool ownAttachments;  // one LAYER block per rule
  };
  // From 47 bytes a class on, 1400 classes reach kReserveFrom (65536 bytes), so the large block is
  // written into reserved room. The small blocks hold one class each and stay below it.
  for (const Case& c : {Case{"one large block", 1400, false}, Case{"many small", 1000, true}}) {
    std::vector<mss::Rule> rules;
    for (int i = 0; i < c.rules; ++i) {
      const std::string n = std::to_string(i);
      rules.push_back(MakeRule("big", {{"line-width", 1.0 + i}, {"line-color", "#" + n}},
                               levels(i % 20, 20), {Filter{"f", mss::EQ, mss::Value(n)}},
                               c.ownAttachments ? "a" + n : ""));
    }
    Map m(std::make_shared<FakeLocator>());
    m.AddLayer(layerOf("big", mml::GeometryType::LineString), std::move(rules));
    size_t size = 0, capacity = 0;
    for (const Item& item : m.Layers().items) {
      const auto& r = std::get<std::shared_ptr<const Rendered>>(item.Value);
      size += r->text.size();
      capacity += r->text.capacity();
    }
    ASSERT_GT(size, 0u) << c.name;
    if (c.ownAttachments) {
      // Twice the size allows for small texts that grow by doubling. Reserving kLayerLines in each
      // block would take 4096 * 1000 bytes and break this bound.
      EXPECT_LE(capacity, 2 * size + 32 * m.Layers().items.size()) << c.name;
    } else {
      // The reservation is the class text plus 4096 bytes, which fits in the 8192 allowed; growth
      // by doubling could leave almost as much slack as text.
      EXPECT_LE(capacity, size + size / 8 + 8192) << c.name << ": " << size;
    }
  }
}

// CommitLayer takes the empty keyword as the sign of an unknown type: it logs the layer's id and
// writes nothing.
TEST(LayerTypeTest, Keywords) {
  EXPECT_EQ(layerTypeKeyword(mml::GeometryType::LineString), "LINE");
  EXPECT_EQ(layerTypeKeyword(mml::GeometryType::Polygon), "POLYGON");
  EXPECT_EQ(layerTypeKeyword(mml::GeometryType::Point), "POINT");
  EXPECT_EQ(layerTypeKeyword(mml::GeometryType::Unknown), "");
}

}  // namespace
}  // namespace quorbel::builder::mapserver
