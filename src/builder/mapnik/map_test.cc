/*
 * Checks that layers and rules handed to a map writer come out as the expected Mapnik XML, in the
 * Mapnik 2 and the Mapnik 3 dialect. A test usually builds a fresh Writer, adds layers made by the
 * shared helpers, then looks either at the structure returned by XML() or at the text from
 * String() and Write(). The fake locator stands in for file lookups and logs the calls it
 * receives, so the tests can also check which files were asked for and in what order. The dialect
 * and the choice of keeping style records have to be set before AddLayer, since they act on layers
 * added afterwards. The last groups cover WriteFiles on a real directory and the two makers.
 */
#include "builder/mapnik/map.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "builder/mapnik/golden_cases.h"
#include "builder/mapnik/test_support.h"

namespace quorbel::builder::mapnik {
namespace {

namespace fs = std::filesystem;
using mss::Value;
using namespace testing;

// Replaces whatever the file held. The stream is closed by its destructor, so the text can be read
// back as soon as the call returns. Binary mode keeps line ends as given, which matters for golden
// files compared byte for byte.
void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// The locator must stay declared before the map: members are initialised in declaration order and
// the map's initialiser uses it. The test keeps its own handle so that it can set the directory
// beforehand and read the logged calls afterwards.
struct Writer {
  std::shared_ptr<FakeLocator> locator = std::make_shared<FakeLocator>();
  Map map{locator};
};

// The document expected from the first golden case in the Mapnik 3 dialect. There is no newline
// after the closing tag, and the quotes inside the filter are written as character references.
const char* const kWorkedExample3 =
    "<Map srs=\"+init=epsg:3857\">\n"
    "  <Parameters></Parameters>\n"
    "  <Style name=\"roads\" filter-mode=\"first\">\n"
    "    <Rule>\n"
    "      <!--Zoom{>=10}-->\n"
    "      <MaxScaleDenominator>750000</MaxScaleDenominator>\n"
    "      <Filter>([type] = &#39;motorway&#39;)</Filter>\n"
    "      <LineSymbolizer stroke=\"#ff0000\" stroke-width=\"2\"></LineSymbolizer>\n"
    "    </Rule>\n"
    "  </Style>\n"
    "  <Layer name=\"roads\" srs=\"+init=epsg:3857\" maximum-scale-denominator=\"750000\">\n"
    "    <StyleName>roads</StyleName>\n"
    "    <Datasource>\n"
    "      <Parameter name=\"file\">/data/roads.shp</Parameter>\n"
    "      <Parameter name=\"type\">shape</Parameter>\n"
    "    </Datasource>\n"
    "  </Layer>\n"
    "</Map>";

TEST(Map, WorkedExampleInBothDialects) {
  for (bool mapnik2 : {false, true}) {
    Writer w;
    w.locator->dir = "/data";
    w.map.SetMapnik2(mapnik2);
    GoldenCases()[0].build(w.map, *w.locator);
    std::string want = kWorkedExample3;
    // The 25 is the length of "maximum-scale-denominator". Only the layer's attribute changes with
    // the dialect; the rule's MaxScaleDenominator element is spelled with capitals, so the search
    // passes over it and it stays the same in both.
    if (mapnik2) {
      want.replace(want.find("maximum-scale-denominator"), 25, "maxzoom");
    }
    std::ostringstream out;
    ASSERT_EQ(w.map.Write(out), std::nullopt);
    EXPECT_EQ(out.str(), want) << (mapnik2 ? "mapnik 2" : "mapnik 3");
    // One lookup is expected for the one shapefile. The name goes in as "roads.shp" and the
    // document shows "/data/roads.shp", so the directory comes from the locator.
    EXPECT_EQ(w.locator->calls, std::vector<std::string>{"Shape:roads.shp"});
  }
}

// Set QUORBEL_UPDATE_GOLDEN=1 to rewrite the files after a deliberate change.
// Without the style records, the styles' text is made as each layer is
// prepared and completed when it is committed: the document and what the
// locator was asked must not change.
TEST(Map, GoldenDocuments) {
  // Only the presence of the variable counts, so any value, even "0", turns the rewrite on.
  bool update = std::getenv("QUORBEL_UPDATE_GOLDEN") != nullptr;
  for (const GoldenCase& c : GoldenCases()) {
    for (bool mapnik2 : {false, true}) {
      std::vector<std::string> calls;
      // The pass with records must come first: its logged calls are kept in the variable outside
      // this loop, and the second pass compares its own calls with them.
      for (bool records : {true, false}) {
        Writer w;
        w.map.SetMapnik2(mapnik2);
        w.map.SetKeepStyleRecords(records);
        c.build(w.map, *w.locator);
        fs::path file = fs::path(QUORBEL_TESTDATA) / "golden" /
                        (c.name + (mapnik2 ? ".mapnik2.xml" : ".mapnik3.xml"));
        if (!records) {
          EXPECT_TRUE(w.map.XML().Styles.empty()) << file;
          EXPECT_EQ(w.locator->calls, calls) << file;
        }
        calls = w.locator->calls;
        if (update) {
          fs::create_directories(file.parent_path());
          // Both passes write to the same path, so after an update the file holds the text made
          // without records.
          writeFile(file, w.map.String());
          continue;
        }
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(w.map.String(), ReadFile(file)) << file << (records ? "" : " without records");
      }
    }
  }
}

// The project's minzoom and maxzoom narrow the layer's limits; the rules
// keep their own.
TEST(Map, ProjectZoomLimitsNarrowTheLayer) {
  // Zoom and scale run in opposite directions: minzoom sets the layer's largest scale denominator
  // and maxzoom the smallest. The rule alone covers levels 10 to 30, giving 750000 and 0. A
  // minzoom of 15 lowers the maximum to 25000, and a maxzoom of 12 raises the minimum to 100000.
  // With 5 and 20 the lower end stays at the rule's 750000, while 20 still cuts the upper end to
  // 500. A maxzoom of 9 leaves no level, which gives the inverted pair 100 and 1000000000.
  struct Case {
    const char* name;
    std::optional<double> min, max;
    int64_t layerMax, layerMin;
  } cases[] = {
      {"minzoom above the rules' first", 15.0, {}, 25000, 0},
      {"maxzoom below the rules' last", {}, 12.0, 750000, 100000},
      {"wider than the rules", 5.0, 20.0, 750000, 500},
      {"excluding every rule", {}, 9.0, 100, 1000000000},
  };
  for (const auto& c : cases) {
    for (bool mapnik2 : {false, true}) {
      Writer w;
      w.map.SetMapnik2(mapnik2);
      mml::Layer layer = MakeLayer("roads");
      layer.MinZoom = c.min;
      layer.MaxZoom = c.max;
      w.map.AddLayer(layer,
                     {MakeRule(RuleSpec().zoom(Levels(10, 30)).decls(Line(1, Rgba(0, 0, 0))))});
      const Layer& l = w.map.XML().Layers.at(0);
      // The layer's limits sit in different fields by dialect, but the values are scale
      // denominators in both.
      EXPECT_EQ(mapnik2 ? l.MaxZoom : l.MaxScaleDenom, c.layerMax) << c.name;
      EXPECT_EQ(mapnik2 ? l.MinZoom : l.MinScaleDenom, c.layerMin) << c.name;
      const Rule& r = w.map.XML().Styles.at(0).Rules.at(0);
      EXPECT_EQ(r.MaxScaleDenom, 750000) << c.name;
      EXPECT_EQ(r.MinScaleDenom, 0) << c.name;
    }
  }
}

// A limit of 0 means unbounded on that side. Neighbouring levels share an edge: level 21 runs from
// 500 down to 250, and level 22 starts at 250. In the cases from level 22 up the minimum is 0, and
// those starting at level 23 or above share the maximum 100. A layer with several ranges gets
// their outer span, so 5 to 7 with 9 to 12 gives 25000000 and 100000 and the gap at level 8 is not
// expressed. No level at all yields a maximum below the minimum, which matches no scale.
TEST(Map, ZoomLimitsOfLayersAndRules) {
  struct Case {
    const char* name;
    std::vector<mss::ZoomRange> zooms;
    int64_t max, min;
  } cases[] = {
      {"all levels", {mss::AllZoom}, 0, 0},
      {"level 0", {Levels(0, 0)}, 0, 500000000},
      {"levels 0 to 12", {Levels(0, 12)}, 0, 100000},
      {"levels 10 to 30", {Levels(10, 30)}, 750000, 0},
      {"level 7", {Levels(7, 7)}, 6500000, 3000000},
      {"level 21", {Levels(21, 21)}, 500, 250},
      {"level 22", {Levels(22, 22)}, 250, 0},
      {"level 23", {Levels(23, 23)}, 100, 0},
      {"levels 24 to 30", {Levels(24, 30)}, 100, 0},
      {"level 30", {Levels(30, 30)}, 100, 0},
      {"levels 0 to 5 and 10 to 30", {Levels(0, 5), Levels(10, 30)}, 0, 0},
      {"levels 5 to 7 and 9 to 12", {Levels(5, 7), Levels(9, 12)}, 25000000, 100000},
      {"no level", {mss::InvalidZoom}, 100, 1000000000},
  };
  for (const auto& c : cases) {
    for (bool mapnik2 : {false, true}) {
      Writer w;
      w.map.SetMapnik2(mapnik2);
      std::vector<mss::Rule> rules;
      for (mss::ZoomRange z : c.zooms) {
        rules.push_back(MakeRule(RuleSpec().zoom(z).decls(Line(1, Rgba(0, 0, 0)))));
      }
      w.map.AddLayer(MakeLayer("roads"), rules);
      const Layer& l = w.map.XML().Layers.at(0);
      // The fields of the other dialect must stay 0, so that a layer never carries both kinds of
      // limit.
      if (mapnik2) {
        EXPECT_EQ(l.MaxZoom, c.max) << c.name;
        EXPECT_EQ(l.MinZoom, c.min) << c.name;
        EXPECT_EQ(l.MaxScaleDenom, 0) << c.name;
        EXPECT_EQ(l.MinScaleDenom, 0) << c.name;
      } else {
        EXPECT_EQ(l.MaxScaleDenom, c.max) << c.name;
        EXPECT_EQ(l.MinScaleDenom, c.min) << c.name;
        EXPECT_EQ(l.MaxZoom, 0) << c.name;
        EXPECT_EQ(l.MinZoom, 0) << c.name;
      }
      // With a single range the rule's limits equal the layer's. Rules use the scale denominator
      // fields in both dialects. The zoom text is empty for a rule that covers all levels.
      if (c.zooms.size() == 1) {
        const Rule& r = w.map.XML().Styles.at(0).Rules.at(0);
        EXPECT_EQ(r.MaxScaleDenom, c.max) << c.name;
        EXPECT_EQ(r.MinScaleDenom, c.min) << c.name;
        EXPECT_EQ(r.Zoom, c.zooms[0] == mss::AllZoom ? "" : c.zooms[0].String()) << c.name;
      }
    }
  }
}

// Switching the dialect does not touch layers added earlier, so one map can end up with both
// kinds: "a" keeps its scale denominator and "b" gets the maxzoom value. Callers must therefore
// choose the dialect before the first layer.
TEST(Map, DialectIsTakenWhenTheLayerIsAdded) {
  Writer w;
  w.map.AddLayer(
      MakeLayer("a"),
      {MakeRule(RuleSpec().layer("a").zoom(Levels(10, 30)).decls(Line(1, Rgba(0, 0, 0))))});
  w.map.SetMapnik2(true);
  w.map.AddLayer(
      MakeLayer("b"),
      {MakeRule(RuleSpec().layer("b").zoom(Levels(10, 30)).decls(Line(1, Rgba(0, 0, 0))))});
  EXPECT_EQ(w.map.XML().Layers[0].MaxScaleDenom, 750000);
  EXPECT_EQ(w.map.XML().Layers[1].MaxZoom, 750000);
}

TEST(Map, LayerAttributes) {
  Writer w;
  mml::Layer off = MakeLayer("off");
  off.Active = false;
  off.GroupBy = "kind";
  w.map.AddLayer(off, {MakeRule(RuleSpec().layer("off").decls(Line(1, Rgba(0, 0, 0))))});
  w.map.AddLayer(MakeLayer("nosrs", {}, ""), {MakeRule(RuleSpec().layer("nosrs"))});
  // A layer added without rules still gets its Layer element, but no StyleName and no Style.
  w.map.AddLayer(MakeLayer("empty"), {});
  std::string doc = w.map.String();
  EXPECT_NE(doc.find("<Layer name=\"off\" srs=\"+init=epsg:3857\" status=\"off\" "
                     "group-by=\"kind\">"),
            std::string::npos)
      << doc;
  // Mapnik refuses srs=""; without the attribute the layer takes the map's.
  EXPECT_NE(doc.find("<Layer name=\"nosrs\">\n    <StyleName>nosrs</StyleName>\n  </Layer>"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("<Layer name=\"empty\" srs=\"+init=epsg:3857\"></Layer>"), std::string::npos)
      << doc;
  EXPECT_EQ(doc.find("<Style name=\"empty\""), std::string::npos);
  // A rule without symbolizers still gives its Rule element.
  EXPECT_NE(doc.find("<Style name=\"nosrs\" filter-mode=\"first\">\n    <Rule></Rule>\n  </Style>"),
            std::string::npos)
      << doc;
}

// Channels are cut down rather than rounded: 0.5 times 255 is 127.5 and comes out as 7f. Any alpha
// other than exactly 1 selects the rgba form, so 0.999999 is written that way even though its five
// decimals read 1.00000. Without a colour the attribute is left out.
TEST(Map, BackgroundColour) {
  struct Case {
    std::optional<color::RGBA> c;
    const char* want;
  } cases[] = {
      {std::nullopt, "<Map srs=\"+init=epsg:3857\">"},
      {Rgba(1, 0.5, 0), "<Map srs=\"+init=epsg:3857\" background-color=\"#ff7f00\">"},
      {Rgba(0, 0, 0, 0),
       "<Map srs=\"+init=epsg:3857\" background-color=\"rgba(0, 0, 0, 0.00000)\">"},
      {Rgba(1, 1, 1, 0.999999),
       "<Map srs=\"+init=epsg:3857\" background-color=\"rgba(255, 255, 255, 1.00000)\">"},
  };
  for (const auto& c : cases) {
    Writer w;
    if (c.c) w.map.SetBackgroundColor(*c.c);
    std::string doc = w.map.String();
    EXPECT_EQ(doc.substr(0, doc.find('\n')), c.want);
  }
  Writer w;
  // A map without layers still has its Parameters element.
  EXPECT_EQ(w.map.String(), "<Map srs=\"+init=epsg:3857\">\n  <Parameters></Parameters>\n</Map>");
}

// Rules are grouped into styles by runs of the same attachment, and a name that returns after
// another run gets a number. The first layer thus gives "roads" with two rules, "roads-casing",
// "roads~2" and "roads-casing~2". In the second layer "roads~3" is taken by a rule's own layer
// name, so the next "roads" skips 2 and 3 and becomes "roads~4".
TEST(Map, StyleNamesAreUniqueInTheDocument) {
  Writer w;
  auto rule = [](const char* layer, const char* attachment) {
    return MakeRule(RuleSpec().layer(layer).attachment(attachment).decls(Line(1, Rgba(0, 0, 0))));
  };
  w.map.AddLayer(MakeLayer("roads"), {rule("roads", ""), rule("roads", ""), rule("roads", "casing"),
                                      rule("roads", ""), rule("roads", "casing")});
  // A style already named like a renamed one, and a second layer with the same id.
  w.map.AddLayer(MakeLayer("roads"), {rule("roads~3", ""), rule("roads", "")});
  const auto& layers = w.map.XML().Layers;
  EXPECT_EQ(layers[0].StyleNames,
            (std::vector<std::string>{"roads", "roads-casing", "roads~2", "roads-casing~2"}));
  EXPECT_EQ(layers[1].StyleNames, (std::vector<std::string>{"roads~3", "roads~4"}));
  std::vector<std::string> styles;
  for (const Style& s : w.map.XML().Styles) styles.push_back(s.Name);
  EXPECT_EQ(styles, (std::vector<std::string>{"roads", "roads-casing", "roads~2", "roads-casing~2",
                                              "roads~3", "roads~4"}));
  EXPECT_EQ(w.map.XML().Styles[0].Rules.size(), 2u);
}

// Without the records the names and the values filled in at commit go into
// text made before them: each must be escaped and land in its own place.
TEST(Map, NamesAndCommittedValuesInTheStylesText) {
  // Holds the text of the first pass, which the pass without records must reproduce exactly.
  std::string withRecords;
  for (bool records : {true, false}) {
    Writer w;
    w.locator->dir = "/i<&>";
    w.map.SetKeepStyleRecords(records);
    auto rule = [](const char* layer, const char* file) {
      return MakeRule(
          RuleSpec().layer(layer).decls({{"point-file", Value(file), ""},
                                         {"text-size", 10.0, ""},
                                         {"text-name", Value("[name]"), ""},
                                         {"text-face-name", Value("DejaVu Sans & Co"), ""}}));
    };
    w.map.AddLayer(MakeLayer("a&b"), {rule("a&b", "x\".svg")});
    // Same layer id, different image: the style must be renamed to "a&b~2" and each style must
    // receive its own file. Both use the same face, so they share fontset-1.
    w.map.AddLayer(MakeLayer("a&b"), {rule("a&b", "y'.svg")});
    const std::string doc = w.map.String();
    if (records) {
      withRecords = doc;
      continue;
    }
    EXPECT_EQ(doc, withRecords);
    for (const char* part :
         {"<Style name=\"a&amp;b\"", "<Style name=\"a&amp;b~2\"",
          "file=\"/i&lt;&amp;&gt;/x&#34;.svg\"", "file=\"/i&lt;&amp;&gt;/y&#39;.svg\"",
          "fontset-name=\"fontset-1\"", "<Font face-name=\"DejaVu Sans &amp; Co\">"}) {
      EXPECT_NE(doc.find(part), std::string::npos) << part << "\n" << doc;
    }
  }
}

// A large layer's rules are read on several threads; what they need of the
// whole document still happens in rule order: images looked up, font sets
// numbered by first use, refusals logged.
TEST(Map, LargeLayersKeepTheRuleOrderOfDocumentSteps) {
  // Every rule asks for an image of its own. Each third one also has a distinct face, with numbers
  // falling from 999, so a set numbered in any order but that of the rules shows up.
  Writer w;
  std::vector<mss::Rule> rules;
  std::vector<std::string> images;
  for (int i = 0; i < 1000; ++i) {
    std::vector<Decl> decls = {{"point-file", Value("p" + std::to_string(i) + ".svg"), ""}};
    images.push_back("Image:p" + std::to_string(i) + ".svg");
    if (i % 3 == 0) {
      decls.push_back({"text-size", 10.0, ""});
      decls.push_back({"text-name", Value("[name]"), ""});
      decls.push_back({"text-face-name", Value("Face " + std::to_string(999 - i)), ""});
    }
    if (i % 97 == 0) decls.push_back({"line-cap", Value("bogus" + std::to_string(i)), ""});
    if (i % 4 == 0 || i % 97 == 0) decls.push_back({"line-width", 1.0, ""});
    rules.push_back(MakeRule(RuleSpec().layer("many").decls(decls)));
  }
  ::testing::internal::CaptureStderr();
  // Standard error is captured around this call alone, so refusals must be logged before AddLayer
  // returns.
  w.map.AddLayer(MakeLayer("many"), std::move(rules));
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(w.locator->calls, images);
  const auto& sets = w.map.XML().FontSets;
  // The multiples of 3 from 0 to 999 number 334. Set k comes from rule 3k, whose face is 999 minus
  // 3k: the second set, for example, holds "Face 996".
  ASSERT_EQ(sets.size(), 334u);
  for (size_t k = 0; k < sets.size(); ++k) {
    EXPECT_EQ(sets[k].Name, "fontset-" + std::to_string(k + 1));
    EXPECT_EQ(sets[k].Fonts.at(0).FaceName, "Face " + std::to_string(999 - 3 * k));
  }
  // Each search starts where the last one matched, so a refusal logged out of order is not found.
  // The trailing " at" keeps "bogus97" from matching inside "bogus970".
  size_t at = 0;
  for (int i = 0; i < 1000; i += 97) {
    const size_t found = log.find("bogus" + std::to_string(i) + " at", at);
    ASSERT_NE(found, std::string::npos) << i << "\n" << log;
    at = found;
  }
}

// Mapnik trims the StyleName text it reads and refuses an empty one.
TEST(Map, StyleNamesOfBlankLayerIdsAreOnesMapnikFinds) {
  // The id is trimmed before it becomes a style name, and "style" is used when nothing is left. An
  // empty id with the attachment "casing" gives "-casing", which is not blank and stays. The tab
  // trims to nothing too, but "style" is taken by then, so it becomes "style~2".
  Writer w;
  auto rule = [](const char* layer, const char* attachment) {
    return MakeRule(RuleSpec().layer(layer).attachment(attachment).decls(Line(1, Rgba(0, 0, 0))));
  };
  w.map.AddLayer(MakeLayer(""), {rule("", ""), rule("", "casing")});
  w.map.AddLayer(MakeLayer(" a\n"), {rule(" a\n", "")});
  w.map.AddLayer(MakeLayer("\t"), {rule("\t", "")});
  const auto& layers = w.map.XML().Layers;
  EXPECT_EQ(layers[0].StyleNames, (std::vector<std::string>{"style", "-casing"}));
  EXPECT_EQ(layers[1].StyleNames, (std::vector<std::string>{"a"}));
  EXPECT_EQ(layers[2].StyleNames, (std::vector<std::string>{"style~2"}));
  // The layers keep their names: Mapnik takes any.
  EXPECT_EQ(layers[1].Name, " a\n");
}

// The two properties are settled separately, each by the last rule that gives a usable value. For
// "roads" the opacity 0.8 replaces 0.5, while "multiply" remains because the later "screen" is
// tagged "a" and does not count for the style. The "halo" and "big" attachments pin the number
// format, which turns to exponents for very small and large values.
TEST(Map, StyleCompOpAndOpacityComeFromTheLastRuleOfTheAttachment) {
  Writer w;
  w.map.AddLayer(
      MakeLayer("roads"),
      {MakeRule(RuleSpec().decls({{"line-width", 1.0, ""}})),
       MakeRule(RuleSpec().decls({{"comp-op", Value("multiply"), ""}, {"opacity", 0.5, ""}})),
       MakeRule(RuleSpec().decls({{"opacity", 0.8, ""}, {"comp-op", Value("screen"), "a"}})),
       MakeRule(RuleSpec().attachment("glow").decls({{"opacity", 0.25, ""}})),
       MakeRule(RuleSpec().attachment("glow").decls({{"opacity", Value("half"), ""}})),
       MakeRule(RuleSpec().attachment("halo").decls({{"opacity", 0.00001, ""}})),
       MakeRule(RuleSpec().attachment("big").decls({{"opacity", 1e6, ""}}))});
  const auto& styles = w.map.XML().Styles;
  ASSERT_EQ(styles.size(), 4u);
  EXPECT_EQ(styles[0].Name, "roads");
  EXPECT_EQ(styles[0].CompOp, "multiply");
  EXPECT_EQ(styles[0].Opacity, 0.8);
  EXPECT_EQ(styles[1].Name, "roads-glow");
  EXPECT_EQ(styles[1].CompOp, std::nullopt);
  EXPECT_EQ(styles[1].Opacity, 0.25);  // the text "half" is no opacity
  std::string doc = w.map.String();
  EXPECT_NE(doc.find("<Style name=\"roads\" filter-mode=\"first\" comp-op=\"multiply\" "
                     "opacity=\"0.8\">"),
            std::string::npos);
  EXPECT_NE(doc.find("<Style name=\"roads-glow\" filter-mode=\"first\" opacity=\"0.25\">"),
            std::string::npos);
  EXPECT_NE(doc.find("<Style name=\"roads-halo\" filter-mode=\"first\" opacity=\"1e-05\">"),
            std::string::npos);
  EXPECT_NE(doc.find("<Style name=\"roads-big\" filter-mode=\"first\" opacity=\"1e+06\">"),
            std::string::npos);
}

// Writing must not use up or alter the map: a second write gives the same bytes. A stream that is
// already bad has to come back as an error.
TEST(Map, WriteIsRepeatableAndReportsStreamErrors) {
  Writer w;
  GoldenCases()[0].build(w.map, *w.locator);
  std::ostringstream a, b;
  ASSERT_EQ(w.map.Write(a), std::nullopt);
  ASSERT_EQ(w.map.Write(b), std::nullopt);
  EXPECT_EQ(a.str(), b.str());
  EXPECT_EQ(a.str().back(), '>');

  std::ostringstream bad;
  bad.setstate(std::ios::badbit);
  EXPECT_NE(w.map.Write(bad), std::nullopt);
}

// Gives each test an empty directory of its own, named after the process and the test so that
// parallel runs don't collide. Leftovers of an earlier run are removed first.
class WriteFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quorbel-mapnik-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    // Directory iteration has no fixed order, so the names are sorted before tests compare them.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

TEST_F(WriteFilesTest, WritesTheDocumentAndReplacesAnOldFile) {
  Writer w;
  GoldenCases()[0].build(w.map, *w.locator);
  fs::path target = dir_ / "style.xml";
  writeFile(target, "old text that is longer than nothing");
  ::chmod(target.c_str(), 0640);
  ASSERT_EQ(w.map.WriteFiles(target), std::nullopt);
  EXPECT_EQ(ReadFile(target), w.map.String());
  // The directory must hold nothing but the target, so no temporary file may be left behind.
  EXPECT_EQ(entries(), std::vector<std::string>{"style.xml"});
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // Replacing a file keeps the permissions of the old one, here 0640.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  fs::path fresh = dir_ / "new.xml";
  ASSERT_EQ(w.map.WriteFiles(fresh), std::nullopt);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
  // of 022, for example, the new file must have mode 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST_F(WriteFilesTest, WritesThroughASymbolicLink) {
  Writer w;
  fs::create_directories(dir_ / "real");
  writeFile(dir_ / "real" / "style.xml", "old");
  // The link's target is relative to the directory of the link, not to the working directory. The
  // write must replace the file behind the link and leave the link itself in place.
  fs::create_symlink("real/style.xml", dir_ / "link.xml");
  ASSERT_EQ(w.map.WriteFiles(dir_ / "link.xml"), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.xml"));
  EXPECT_EQ(ReadFile(dir_ / "real" / "style.xml"), w.map.String());
  EXPECT_EQ(entries(), (std::vector<std::string>{"link.xml", "real"}));
}

TEST_F(WriteFilesTest, MissingDirectoryIsAnOpenErrorOnThePath) {
  Writer w;
  std::string target = (dir_ / "no" / "style.xml").string();
  base::Status err = w.map.WriteFiles(target);
  ASSERT_NE(err, std::nullopt);
  EXPECT_EQ(err->kind(), base::ErrorKind::kOS);
  EXPECT_EQ(err->op(), "open");
  // The error names the path the caller gave, so a message built from it points at the requested
  // file.
  EXPECT_EQ(err->path(), target);
  EXPECT_TRUE(entries().empty());
}

// A directory is no file to replace: refused when it is opened.
TEST_F(WriteFilesTest, DirectoryInTheWayLeavesNoTemporaryFile) {
  Writer w;
  fs::create_directories(dir_ / "taken" / "child");
  base::Status err = w.map.WriteFiles(dir_ / "taken");
  ASSERT_NE(err, std::nullopt);
  EXPECT_EQ(err->op(), "open");
  EXPECT_EQ(err->errnum(), EISDIR);
  EXPECT_EQ(entries(), std::vector<std::string>{"taken"});
  EXPECT_TRUE(fs::exists(dir_ / "taken" / "child"));
}

TEST_F(WriteFilesTest, FailedWriteLeavesTheOldFileWhole) {
  Writer w;
  GoldenCases()[0].build(w.map, *w.locator);
  fs::path target = dir_ / "style.xml";
  writeFile(target, "the old document");
  // A file size limit below the document's size makes the write fail.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Exceeding the limit raises SIGXFSZ, which ends the process by default. While it is ignored the
  // write returns an error instead.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, because an unprivileged process could not raise the hard limit
  // again. The document is longer than 64 bytes and the old text is shorter. Limit and handler are
  // restored before the checks, since a failing ASSERT returns from the test and would leave them
  // in force for later ones.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  base::Status err = w.map.WriteFiles(target);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  ASSERT_NE(err, std::nullopt);
  EXPECT_EQ(err->op(), "write");
  EXPECT_EQ(ReadFile(target), "the old document");
  EXPECT_EQ(entries(), std::vector<std::string>{"style.xml"});
}

// Runs the same layer through both makers, using only the general writer interface. Exactly one of
// the two attribute names may appear, which ties each maker to its dialect.
TEST(Maker, TypeSuffixAndDialect) {
  for (const maker* m : {&Maker2, &Maker3}) {
    EXPECT_EQ(m->Type(), "mapnik");
    EXPECT_EQ(m->FileSuffix(), ".xml");
    auto locator = std::make_shared<FakeLocator>();
    std::unique_ptr<MapWriter> w = m->New(locator);
    w->AddLayer(MakeLayer("roads"),
                {MakeRule(RuleSpec().zoom(Levels(10, 30)).decls(Line(1, Rgba(0, 0, 0))))});
    std::ostringstream out;
    ASSERT_EQ(w->Write(out), std::nullopt);
    bool two = out.str().find("maxzoom=\"750000\"") != std::string::npos;
    bool three = out.str().find("maximum-scale-denominator=\"750000\"") != std::string::npos;
    EXPECT_EQ(two, m == &Maker2);
    EXPECT_EQ(three, m == &Maker3);
    // Code that holds only a MapWriter reaches the map options through this cast, so the writer a
    // maker returns must implement both interfaces.
    EXPECT_NE(dynamic_cast<MapOptionsSetter*>(w.get()), nullptr);
  }
}

}  // namespace
}  // namespace quorbel::builder::mapnik
