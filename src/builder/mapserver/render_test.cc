// Mapfiles written by the writer, loaded and drawn by MapServer itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "builder/mapserver/map.h"
#include "builder/mapserver/map2img_support.h"
#include "builder/mapserver/test_support.h"

namespace quorbel::builder::mapserver {
namespace {

namespace fs = std::filesystem;
using mss::Field;
using testing::DarkPixels;
using testing::FakeLocator;
using testing::have;
using testing::List;
using testing::MakeRule;
using testing::MapfileLoads;
using testing::near;
using testing::Output;
using testing::pixels;
using testing::ReadFile;
using testing::Rgba;
using testing::run;
using testing::shellQuote;
using testing::TempDir;

// The build has to define QUORBEL_TESTDATA as a string literal. Fixture paths are made by adding a
// slash and a file name to it.
const std::string kTestdata = QUORBEL_TESTDATA;
// The rules below ask for DejaVu faces, so a test that looks for a drawn label needs those fonts
// in this directory.
const char kDejaVuDir[] = "/usr/share/fonts/truetype/dejavu";

// Each call makes a new locator, so two maps in one test share no lookup state. Bare image names
// such as blue.svg in the rules are meant to be found in the test data.
std::shared_ptr<FakeLocator> renderLocator() {
  auto loc = std::make_shared<FakeLocator>();
  loc->fontDir = kDejaVuDir;
  loc->imageDir = kTestdata;
  return loc;
}

// Makes a layer over one file of the test data, marked active so that it is drawn. SRID 3857 puts
// the coordinates in metres, so the square that draw() asks for is 1000 metres wide and a pixel
// covers about 10 metres.
mml::Layer ogrLayer(const std::string& id, mml::GeometryType type, const std::string& file) {
  mml::Layer l;
  l.ID = id;
  l.Type = type;
  l.Active = true;
  mml::OGR ogr;
  ogr.Filename = kTestdata + "/" + file;
  ogr.SRID = "3857";
  l.Datasource = ogr;
  return l;
}

mss::Filter eq(const std::string& field, const std::string& value) {
  return {field, mss::EQ, value};
}

// GoogleTest builds a new fixture object for each test, so tests share neither dir_ nor the paths.
// mapfile_ names the file of the latest draw() or loads() call and png_ the picture of the latest
// draw(); mapText() and the pixel checks read them, so one of those calls has to come first.
class RenderTest : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so a machine without these tools
  // reports skipped tests instead of failed ones.
  void SetUp() override {
    if (!have("map2img") || !have("gdallocationinfo")) {
      GTEST_SKIP() << "map2img or gdallocationinfo is not installed (Debian mapserver-bin, "
                      "gdal-bin): the mapfiles are not checked with MapServer";
    }
  }

  // Writes the map, draws the area 0 0 1000 1000 at 100 x 100 pixels;
  // answers map2img's run.
  Output draw(Map& m, const std::string& name = "style.map") {
    // The paths are stored before anything can go wrong, because failure messages print mapText()
    // afterwards. The name is also the stem of the side files: style.map leads to style.map.png
    // and style.map-fonts.lst.
    mapfile_ = dir_.path() / name;
    png_ = dir_.path() / (name + ".png");
    // ASSERT macros return without a value and so cannot be used in a method that returns Output.
    // A failed write is recorded as a failure and map2img is still run.
    auto err = m.WriteFiles(mapfile_.string());
    EXPECT_FALSE(err) << (err ? err->text() : "");
    // With 1000 units over 100 pixels, a column is about x / 10 and a row about (1000 - y) / 10,
    // as rows count from the top. The point x 205, y 495 thus lands in pixel (20, 50).
    return run("map2img -m " + shellQuote(mapfile_.string()) + " -o " + shellQuote(png_.string()) +
               " -e 0 0 1000 1000 -s 100 100");
  }

  // Whether MapServer reads the whole mapfile, whatever its data: naming a
  // layer that does not exist stops map2img right after loading.
  ::testing::AssertionResult loads(Map& m, const std::string& name = "load.map") {
    // This replaces mapfile_ but leaves png_ alone, since loading draws no picture. The different
    // default name keeps an earlier style.map from being overwritten.
    mapfile_ = dir_.path() / name;
    if (auto err = m.WriteFiles(mapfile_.string())) {
      return ::testing::AssertionFailure() << err->text();
    }
    auto ok = MapfileLoads(mapfile_);
    // MapServer's message alone seldom shows what was written, so the whole mapfile is added to
    // the failure.
    if (!ok) return ok << "\n" << mapText();
    return ok;
  }

  std::string mapText() { return ReadFile(mapfile_); }

  // Draws the map and checks the colour at (20, 50), inside the park of
  // land.geojson.
  void expectParkDrawnIn(Map& m, int r, int g, int b) {
    Output out = draw(m);
    // A failing ASSERT leaves only this method, not the test that called it, so the caller's later
    // checks still run. The status comes first because a failed run may leave no picture to read.
    ASSERT_EQ(out.status, 0) << out.output << "\n" << mapText();
    auto px = pixels(png_, {{20, 50}});
    ASSERT_EQ(px.size(), 1u);
    EXPECT_TRUE(near(px[0], r, g, b)) << px[0] << "\n" << mapText();
  }

  TempDir dir_;
  fs::path mapfile_, png_;
};

// A map with every translator: the pixels show the polygon fill, the
// half-transparent line, the point image, the marker at its opacity and the
// label.
TEST_F(RenderTest, EveryTranslator) {
  Map m(renderLocator());
  m.SetBackgroundColor({1, 1, 1, 1});
  // Each rule picks features by their kind, so the filled park, the building and the hatched area
  // do not paint over one another. The park rule also has a line width, which adds an outline to
  // the fill.
  m.AddLayer(
      ogrLayer("land", mml::GeometryType::Polygon, "land.geojson"),
      {MakeRule(
           "land",
           {{"polygon-fill", Rgba(0, 1, 0)}, {"line-width", 2.0}, {"line-color", Rgba(0, 0, 0)}},
           mss::AllZoom, {eq("kind", "park")}),
       MakeRule("land", {{"building-fill", Rgba(0.5, 0.5, 0.5)}}, mss::AllZoom,
                {eq("kind", "building")}),
       MakeRule("land", {{"polygon-pattern-file", "hatch.svg"}}, mss::AllZoom,
                {eq("kind", "hatch")})});
  // Only the main road is checked by pixel. The two rules for minor roads apply to the same
  // features: one combines a dashed line, shield, arrow and wrapped text, the other repeats an
  // image along the line. They have to load and draw without making map2img fail.
  m.AddLayer(
      ogrLayer("roads", mml::GeometryType::LineString, "roads.geojson"),
      {MakeRule("roads",
                {{"line-width", 6.0},
                 {"line-color", Rgba(1, 0, 0)},
                 {"line-opacity", 0.5},
                 {"line-cap", "round"}},
                mss::AllZoom, {eq("kind", "main")}),
       MakeRule("roads",
                {{"line-width", 2.0},
                 {"line-color", Rgba(0, 0, 0)},
                 {"line-dasharray", List({4.0, 2.0})},
                 {"shield-file", "shield.svg"},
                 {"shield-size", 10.0},
                 {"shield-name", "[ref]"},
                 {"shield-face-name", "DejaVu Sans"},
                 {"marker-type", "arrow"},
                 {"marker-fill", Rgba(0, 0, 1)},
                 {"text-size", 10.0},
                 {"text-name", "[ref]"},
                 {"text-face-name", "DejaVu Sans"},
                 {"text-wrap-width", 50.0},
                 {"text-wrap-character", " "}},
                mss::AllZoom, {eq("kind", "minor")}),
       MakeRule("roads",
                {{"marker-file", "blue.svg"}, {"marker-width", 6.0}, {"marker-opacity", 0.5}},
                mss::AllZoom, {eq("kind", "minor")}, "icons")});
  // The label text is given here as a list holding a Field, while the roads use the plain string
  // "[ref]", so both forms are covered. Allowing overlap keeps MapServer from dropping the label
  // when it collides with something else, which the count of dark pixels relies on.
  m.AddLayer(ogrLayer("poi", mml::GeometryType::Point, "poi.geojson"),
             {MakeRule("poi", {{"point-file", "blue.svg"}, {"point-opacity", 1.0}}, mss::AllZoom,
                       {eq("kind", "sym")}),
              MakeRule("poi",
                       {{"marker-type", "ellipse"},
                        {"marker-fill", Rgba(1, 0, 0)},
                        {"marker-opacity", 0.8},
                        {"marker-transform", "scale(2)"}},
                       mss::AllZoom, {eq("kind", "marker")}),
              MakeRule("poi",
                       {{"text-size", 20.0},
                        {"text-name", List({Field{"[name]"}})},
                        {"text-fill", Rgba(0, 0, 0)},
                        {"text-face-name", "DejaVu Sans"},
                        {"text-halo-fill", Rgba(1, 1, 1)},
                        {"text-halo-radius", 1.0},
                        {"text-allow-overlap", true}},
                       mss::AllZoom, {eq("kind", "label")})});
  Output r = draw(m);
  ASSERT_EQ(r.status, 0) << r.output << "\n" << mapText();
  // The font list exists only if the faces noted while the rules were translated were really added
  // to the map and written beside the mapfile.
  ASSERT_TRUE(fs::exists(dir_.path() / "style.map-fonts.lst"));

  // The order matters, as px is indexed in step with it: park, main road, point image, marker,
  // bare ground. Over white, red at opacity 0.5 leaves 255 x 0.5 = 127.5, about 128, in green and
  // blue; at 0.8 it leaves 255 x 0.2 = 51.
  std::vector<std::pair<int, int>> at = {{20, 50}, {80, 29}, {70, 49}, {70, 79}, {65, 15}};
  auto px = pixels(png_, at);
  ASSERT_EQ(px.size(), at.size());
  EXPECT_TRUE(near(px[0], 0, 255, 0)) << "polygon fill " << px[0];
  // line-opacity 0.5: half red over white.
  EXPECT_TRUE(near(px[1], 255, 128, 128)) << "line " << px[1];
  EXPECT_TRUE(near(px[2], 0, 0, 255)) << "point symbol " << px[2];
  // marker-opacity 0.8 keeps 80% of the red.
  EXPECT_TRUE(near(px[3], 255, 51, 51)) << "marker " << px[3];
  EXPECT_TRUE(near(px[4], 255, 255, 255)) << "background " << px[4];

  // The label "Ha" stands around column 80, row 60.
  EXPECT_GT(DarkPixels(png_, 66, 53, 94, 67), 5) << "no label drawn";
}

// A map without layers or settings has to be drawable, not merely readable. The second map adds a
// background with an alpha of 0.5, a value the other tests do not use, and is only loaded.
TEST_F(RenderTest, DefaultMapLoads) {
  Map m(renderLocator());
  Output r = draw(m);
  EXPECT_EQ(r.status, 0) << r.output;
  Map bg(renderLocator());
  bg.SetBackgroundColor({0, 0, 0, 0.5});
  EXPECT_TRUE(loads(bg));
}

// The shapes of the golden texts of the other tests, all in one mapfile.
TEST_F(RenderTest, GoldenShapesLoad) {
  Map m(renderLocator());
  mml::Layer roads;
  roads.ID = "roads";
  roads.Type = mml::GeometryType::LineString;
  roads.Active = true;
  mml::Shapefile shp;
  // This file need not exist, and neither do the database and poi.sqlite below, because the test
  // ends in loads() and draws nothing.
  shp.Filename = "data/roads.shp";
  shp.SRID = "3857";
  roads.Datasource = shp;
  mss::ZoomRange from10;
  // Bit z stands for zoom level z. The loop ends at 30 because shifting a 1 into bit 31 would not
  // fit a signed 32-bit int.
  for (int z = 10; z <= 30; ++z) from10.bits |= 1 << z;
  mss::ZoomRange to21;
  // Levels 3 to 21 leave out both ends, so this rule needs a lower and an upper scale limit, while
  // from10 leaves out only the low levels.
  for (int z = 3; z <= 21; ++z) to21.bits |= 1 << z;
  // The first rule sets just a width, so the fallbacks for colour, cap and join are written. The
  // second has alpha in the colour as well as a line-opacity, and its filters compare with a
  // string, a number and an empty Value. The third puts text, shield and marker into one rule,
  // with a font list of two faces.
  m.AddLayer(
      roads,
      {MakeRule("roads", {{"line-width", 1.0}}),
       MakeRule("roads",
                {{"line-width", 1.5},
                 {"line-color", Rgba(1, 0, 0, 0.5)},
                 {"line-opacity", 0.5},
                 {"line-cap", "round"},
                 {"line-join", "bevel"},
                 {"line-dasharray", List({4.0, 2.0})}},
                from10,
                {eq("type", "primary"), {"lanes", mss::GT, 2.0}, {"x", mss::EQ, mss::Value()}}),
       MakeRule("roads",
                {{"text-wrap-character", "';'"},
                 {"text-face-name", List({"DejaVu Sans Book", "Unifont Medium"})},
                 {"text-dx", -2.5},
                 {"text-dy", 3.0},
                 {"text-halo-radius", 2.0},
                 {"text-halo-fill", Rgba(1, 1, 1)},
                 {"text-spacing", 20.0},
                 {"text-avoid-edges", true},
                 {"text-allow-overlap", false},
                 {"text-name", List({Field{"[name]"}, " (", Field{"[ref]"}, ")"})},
                 {"text-fill", Rgba(1, 0, 0)},
                 {"text-wrap-width", 25.0},
                 {"text-size", 12.0},
                 {"shield-file", "shield.svg"},
                 {"shield-size", 10.0},
                 {"shield-name", "[ref]"},
                 {"shield-allow-overlap", true},
                 {"shield-min-distance", 30.0},
                 {"shield-spacing", 200.0},
                 {"shield-min-padding", 2.0},
                 {"shield-halo-fill", Rgba(1, 1, 1)},
                 {"shield-halo-radius", 1.5},
                 {"shield-face-name", "DejaVu Sans Book"},
                 {"marker-type", "arrow"},
                 {"marker-fill", Rgba(1, 0, 0)},
                 {"marker-line-color", Rgba(0, 0, 0)},
                 {"marker-line-width", 1.5},
                 {"marker-opacity", 0.8},
                 {"marker-transform", "rotate(45) scale(2)"},
                 {"marker-spacing", 0.0}},
                to21, {}, "labels"),
       MakeRule("roads", {{"marker-file", "blue.svg"}, {"marker-width", 8.0}}, mss::AllZoom, {},
                "icons")});
  mml::Layer land;
  land.ID = "land";
  land.Type = mml::GeometryType::Polygon;
  mml::PostGIS pg;
  pg.Host = "localhost";
  pg.Database = "osm";
  // The line break ends the SQL comment. If the query were joined into one line, the closing
  // bracket and "as data" would become part of the comment and the subquery would stay open.
  pg.Query = "(select way as geometry from land where way && !bbox! -- all\n) as data";
  pg.SRID = "900913";
  pg.Extent = "-180,-85,180,85";
  land.Datasource = pg;
  // For a polygon the line properties describe the outline. This rule asks for fill and dashed
  // outline together; the next two cover the building blocks and the pattern image.
  m.AddLayer(land, {MakeRule("land", {{"polygon-fill", Rgba(0.5, 0.5, 0.5)},
                                      {"polygon-opacity", 0.3},
                                      {"line-width", 2.0},
                                      {"line-color", Rgba(0, 0, 1)},
                                      {"line-dasharray", List({3.0, 1.5})}}),
                    MakeRule("land", {{"building-fill", Rgba(0.5, 0.5, 0.5)}}),
                    MakeRule("land", {{"polygon-pattern-file", "hatch.svg"}})});
  mml::Layer poi;
  poi.ID = "poi";
  poi.Type = mml::GeometryType::Point;
  mml::SQLite lite;
  lite.Filename = "poi.sqlite";
  lite.Query = "poi";
  lite.SRID = "4326";
  poi.Datasource = lite;
  // The last rule has a text size but no text or face. Such an incomplete rule must not leave a
  // block behind that MapServer cannot read.
  m.AddLayer(poi, {MakeRule("poi", {{"point-file", "blue.svg"}, {"point-opacity", 0.5}}),
                   MakeRule("poi", {{"marker-type", "ellipse"}, {"marker-fill", Rgba(1, 0, 0)}}),
                   MakeRule("poi", {{"text-size", 10.0}})});
  mml::Layer ogr = ogrLayer("ogr", mml::GeometryType::LineString, "roads.geojson");
  m.AddLayer(ogr, {MakeRule("ogr", {{"line-width", 2.0}})});
  m.SetBackgroundColor({1, 1, 1, 1});
  // A single token that MapServer cannot parse, in whichever layer, fails this check, and the
  // message then contains the full mapfile.
  EXPECT_TRUE(loads(m));
}

// Filter values, layer names and paths with quotes and backslashes load and
// read back exactly.
TEST_F(RenderTest, QuotedTextsReadBackExactly) {
  Map m(renderLocator());
  m.SetBackgroundColor({1, 1, 1, 1});
  // The feature's name is a"b\ (quote and trailing backslash).
  m.AddLayer(
      ogrLayer("points", mml::GeometryType::Polygon, "land.geojson"),
      {MakeRule("points", {{"polygon-fill", Rgba(0, 0, 1)}}, mss::AllZoom, {eq("name", "a\"b\\")}),
       MakeRule("points", {{"polygon-fill", Rgba(1, 0, 0)}}, mss::AllZoom,
                {eq("name", "x\") OR (\"1\" = \"1")}, "1st \"odd\" \\")});
  // Blue shows that the first filter found the name with its quote and trailing backslash intact.
  // If the second value were written without escaping, its text would close the string early and
  // add an OR with "1" = "1", which holds for every feature, so red could appear.
  expectParkDrawnIn(m, 0, 0, 255);
}

// At 10 metres a pixel (zoom 14 at 72 dpi) only the layer whose project limits allow
// that level draws; the others lie over it in the drawing order.
TEST_F(RenderTest, ProjectZoomLimitsDecideWhichLayersDraw) {
  Map m(renderLocator());
  m.SetBackgroundColor({1, 1, 1, 1});
  // An empty min or max leaves that side open. Level 14 lies within 10 to 16, so "inside" draws;
  // it is less than the 15 of "above" and more than the 13 of "below", so those two stay out.
  struct Limited {
    const char* id;
    std::optional<double> min, max;
    color::RGBA fill;
  } layers[] = {
      {"inside", 10.0, 16.0, Rgba(1, 0, 0)},
      {"above", 15.0, {}, Rgba(0, 1, 0)},
      {"below", {}, 13.0, Rgba(0, 0, 1)},
  };
  for (const Limited& l : layers) {
    mml::Layer layer = ogrLayer(l.id, mml::GeometryType::Polygon, "land.geojson");
    layer.MinZoom = l.min;
    layer.MaxZoom = l.max;
    m.AddLayer(layer, {MakeRule(l.id, {{"polygon-fill", l.fill}})});
  }
  // Red is the colour of the layer added first. Green or blue here would mean that one of the
  // later layers ignored its limit and covered it.
  expectParkDrawnIn(m, 255, 0, 0);
}

// Values MapServer refuses (zero where it wants a positive number, never a
// non-finite one) are left out, so the mapfile loads and the rest draws.
TEST_F(RenderTest, ValuesMapServerRefusesAreLeftOut) {
  // Infinity has no spelling in a mapfile, so a number formatted from it would break the parse of
  // everything after it.
  const double inf = std::numeric_limits<double>::infinity();
  Map m(renderLocator());
  m.SetBackgroundColor({1, 1, 1, 1});
  // The bad values sit beside good ones in the same rule: infinity in the width, in one dash and
  // in the text offset, zero in the wrap width, spacing and halo radius. Dropping one must not
  // drop the fill, which is what gets checked.
  m.AddLayer(ogrLayer("land", mml::GeometryType::Polygon, "land.geojson"),
             {MakeRule("land", {{"polygon-fill", Rgba(0, 0, 1)},
                                {"line-width", inf},
                                {"line-color", Rgba(0, 0, 0)},
                                {"line-dasharray", List({4.0, -inf})},
                                {"text-name", "[name]"},
                                {"text-size", 10.0},
                                {"text-face-name", "DejaVu Sans"},
                                {"text-wrap-width", 0.0},
                                {"text-spacing", 0.0},
                                {"text-halo-fill", Rgba(1, 1, 1)},
                                {"text-halo-radius", 0.0},
                                {"text-dx", inf}})});
  // The transform is text, so its numbers must be judged after parsing: 1e999 looks ordinary but
  // exceeds the largest double, about 1.8e308. The other values cover zero, a negative number, NaN
  // and negative infinity.
  m.AddLayer(ogrLayer("roads", mml::GeometryType::LineString, "roads.geojson"),
             {MakeRule("roads", {{"marker-type", "ellipse"},
                                 {"marker-width", 0.0},
                                 {"marker-line-width", -1.0},
                                 {"marker-spacing", std::nan("")},
                                 {"marker-transform", "scale(0.0) rotate(1e999)"},
                                 {"shield-file", "shield.svg"},
                                 {"shield-size", 0.0},
                                 {"shield-name", "[ref]"},
                                 {"shield-face-name", "DejaVu Sans"},
                                 {"shield-spacing", 0.0},
                                 {"shield-min-distance", -inf}})});
  expectParkDrawnIn(m, 0, 0, 255);
}

// Keywords MapServer refuses for an item (and the file none) are left out
// with one log line each, so the mapfile loads and the rest draws.
TEST_F(RenderTest, RefusedKeywordsAreLeftOut) {
  Map m(renderLocator());
  m.SetBackgroundColor({1, 1, 1, 1});
  mss::Rule land = MakeRule("land", {{"polygon-fill", Rgba(0, 0, 1)},
                                     {"line-width", 2.0},
                                     {"line-cap", "none"},
                                     {"line-join", "bogus"},
                                     {"polygon-pattern-file", "none"},
                                     {"point-file", "none"},
                                     {"marker-file", "none"},
                                     {"shield-file", "none"}});
  ::testing::internal::CaptureStderr();
  // The same rule is passed twice, so each refused keyword comes up twice while the layer is
  // translated. Capturing around this one call also shows that the logging happens when the layer
  // is added, not when the file is written.
  m.AddLayer(ogrLayer("land", mml::GeometryType::Polygon, "land.geojson"), {land, land});
  std::string log = ::testing::internal::GetCapturedStderr();
  for (const char* d : {"line-cap: none", "line-join: bogus", "polygon-pattern-file: none",
                        "point-file: none", "marker-file: none", "shield-file: none"}) {
    size_t first = log.find(std::string(d) + " at ");
    EXPECT_NE(first, std::string::npos) << d << " in:\n" << log;
    // The search resumes one character after the first hit, so it finds only a second message. If
    // there was no hit, npos + 1 wraps round to 0 and the whole log is searched.
    EXPECT_EQ(log.find(d, first + 1), std::string::npos) << "twice: " << d;
  }
  expectParkDrawnIn(m, 0, 0, 255);
  // The colour alone would not show a leftover reference to an image called none, so the text is
  // searched as well.
  EXPECT_EQ(mapText().find("\"none\""), std::string::npos) << mapText();
}

// A line break in a layer id or a data path is kept as written.
TEST_F(RenderTest, LineBreaksInIdsAndPathsKeepTheirMeaning) {
  fs::path dir = dir_.path() / "a\nb";
  fs::create_directories(dir);
  // The data needs a real copy in the odd directory, because a path changed on its way into the
  // mapfile would then find no file and the park would be missing.
  fs::copy_file(kTestdata + "/land.geojson", dir / "land.geojson");
  Map m(renderLocator());
  m.SetBackgroundColor({1, 1, 1, 1});
  mml::Layer l = ogrLayer("land\nmark", mml::GeometryType::Polygon, "land.geojson");
  // ogrLayer() always points into the test data, so the path is replaced afterwards. std::get
  // throws if the datasource is not an OGR one.
  std::get<mml::OGR>(l.Datasource).Filename = (dir / "land.geojson").string();
  m.AddLayer(l, {MakeRule("land\nmark", {{"polygon-fill", Rgba(0, 0, 1)}})});
  expectParkDrawnIn(m, 0, 0, 255);
}

// The style's background colour is in map2img's picture; a WMS request for
// image/png (the preview's) still gets the transparent canvas it got before.
TEST_F(RenderTest, BackgroundColourIsKeptInTheMapsOwnImage) {
  Map m(renderLocator());
  m.SetBackgroundColor(Rgba(1, 0, 0));
  m.AddLayer(ogrLayer("land", mml::GeometryType::Polygon, "land.geojson"),
             {MakeRule("land", {{"polygon-fill", Rgba(0, 0, 1)}})});
  Output r = draw(m);
  ASSERT_EQ(r.status, 0) << r.output << "\n" << mapText();
  // Column 80 lies outside the park and shows the background; column 20 lies inside it and shows
  // that the layer is drawn on top.
  auto px = pixels(png_, {{80, 50}, {20, 50}});
  ASSERT_EQ(px.size(), 2u);
  EXPECT_EQ(px[0].a, 255) << px[0];
  EXPECT_TRUE(near(px[0], 255, 0, 0)) << px[0];
  EXPECT_TRUE(near(px[1], 0, 0, 255)) << px[1];

  const char* mapserv = "/usr/lib/cgi-bin/mapserv";
  // The checks above have already run at this point, so without mapserv only the WMS half is left
  // out, though the test is reported as skipped.
  if (!fs::exists(mapserv)) GTEST_SKIP() << "no " << mapserv << " (Debian cgi-mapserver)";
  fs::path config = dir_.path() / "mapserver.conf";
  { std::ofstream(config) << "CONFIG\n  ENV\n    MS_MAP_PATTERN \".\"\n  END\nEND\n"; }
  fs::path answer = dir_.path() / "wms.out";
  // mapserv is run as a CGI program, with its request in environment variables. The pattern "." in
  // the configuration matches any non-empty path, so the MAP parameter is accepted. BBOX, WIDTH
  // and HEIGHT repeat the area and size of draw(), so the same pixels can be compared.
  Output wms = run("MAPSERVER_CONFIG_FILE=" + shellQuote(config.string()) +
                   " REQUEST_METHOD=GET QUERY_STRING=" +
                   shellQuote("MAP=" + mapfile_.string() +
                              "&SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=map&STYLES="
                              "&SRS=EPSG:3857&BBOX=0,0,1000,1000&WIDTH=100&HEIGHT=100"
                              "&FORMAT=image/png") +
                   " " + mapserv + " > " + shellQuote(answer.string()));
  ASSERT_EQ(wms.status, 0) << wms.output;
  std::string body = ReadFile(answer);
  // The answer starts with HTTP headers, so the picture begins at the PNG signature. An error
  // report has no signature and fails below with its first 300 characters shown. The hex escape
  // ends before the P because P is not a hex digit.
  size_t start = body.find("\x89PNG");
  ASSERT_NE(start, std::string::npos) << body.substr(0, 300);
  fs::path wmsPng = dir_.path() / "wms.png";
  std::ofstream(wmsPng, std::ios::binary) << body.substr(start);
  auto w = pixels(wmsPng, {{80, 50}, {20, 50}});
  ASSERT_EQ(w.size(), 2u);
  // Only alpha is checked, as the colour of a fully transparent pixel is not visible.
  EXPECT_EQ(w[0].a, 0) << w[0];
  EXPECT_TRUE(near(w[1], 0, 0, 255)) << w[1];
}

// The layers are never marked active, so drawing the map needs no database server, yet MapServer
// still has to parse their connection and data texts.
TEST_F(RenderTest, InactivePostGISLayersLoad) {
  Map m(renderLocator());
  // The extents come with commas, empty, in brackets and with spaces. The last one starts with '1'
  // and so is the one that gets the odd SRID; for the empty string, extent[0] is the terminating
  // zero.
  for (const char* extent : {"-180,-85,180,85", "", "[-180 -85 180 85]", "1 2 3 4"}) {
    mml::Layer l;
    l.ID = "pg";
    l.Type = mml::GeometryType::LineString;
    mml::PostGIS pg;
    // The two dashes stand inside an SQL string and begin no comment, so cutting the query there
    // would damage it. The quoted name ends in a backslash, which must not swallow the quote after
    // it.
    pg.Query = "(select way from roads where name = 'a -- b' and x = \"y\\\") as data";
    // Outside input: a quote in the SRID must not end the DATA text.
    pg.SRID = extent[0] == '1' ? "3857\" x" : "3857";
    pg.Extent = extent;
    pg.Password = "p\"w";
    l.Datasource = pg;
    m.AddLayer(l, {MakeRule("pg", {{"line-width", 1.0}})});
  }
  Output r = draw(m);
  EXPECT_EQ(r.status, 0) << r.output << "\n" << mapText();
}

TEST_F(RenderTest, ShapefileLayer) {
  if (!have("ogr2ogr")) GTEST_SKIP() << "ogr2ogr (gdal-bin) is not installed";
  fs::path shp = dir_.path() / "roads.shp";
  // The shapefile is made from the same roads as the GeoJSON tests use, so the main road is
  // expected at the same pixel. Its kind attribute has to survive the conversion for the filter to
  // match.
  Output conv = run("ogr2ogr -f 'ESRI Shapefile' " + shellQuote(shp.string()) + " " +
                    shellQuote(kTestdata + "/roads.geojson"));
  ASSERT_EQ(conv.status, 0) << conv.output;
  Map m(renderLocator());
  m.SetBackgroundColor({1, 1, 1, 1});
  mml::Layer l;
  l.ID = "roads";
  l.Type = mml::GeometryType::LineString;
  l.Active = true;
  mml::Shapefile s;
  s.Filename = shp.string();
  s.SRID = "3857";
  l.Datasource = s;
  m.AddLayer(l, {MakeRule("roads", {{"line-width", 6.0}, {"line-color", Rgba(0, 0, 1)}},
                          mss::AllZoom, {eq("kind", "main")})});
  Output r = draw(m);
  ASSERT_EQ(r.status, 0) << r.output << "\n" << mapText();
  // The first pixel lies on the main road; the second lies on empty ground, which rules out a
  // picture that is blue all over.
  auto px = pixels(png_, {{80, 29}, {80, 10}});
  ASSERT_EQ(px.size(), 2u);
  EXPECT_TRUE(near(px[0], 0, 0, 255)) << px[0];
  EXPECT_TRUE(near(px[1], 255, 255, 255)) << px[1];
}

}  // namespace
}  // namespace quorbel::builder::mapserver
