// Projects and style sheets through the build driver into mapfiles that
// MapServer loads and draws.
#include <gtest/gtest.h>

#include <filesystem>

#include "builder/builder.h"
#include "builder/mapserver/map.h"
#include "builder/mapserver/map2img_support.h"
#include "builder/mapserver/test_support.h"
#include "config/config.h"

namespace quorbel::builder::mapserver {
namespace {

namespace fs = std::filesystem;
using testing::DarkPixels;
using testing::have;
using testing::MapfileLoads;
using testing::near;
using testing::Output;
using testing::pixels;
using testing::ReadFile;
using testing::run;
using testing::shellQuote;
using testing::TempDir;

// Both paths come from macros, not from the environment at run time. A missing corpus only skips
// its tests, while the fixture files have to exist.
const fs::path kTestdata = QUORBEL_TESTDATA;
const fs::path kCorpus = QUORBEL_CORPUS;
// The only font directory the tests configure, so the faces their projects name are looked up
// here.
const char kDejaVuDir[] = "/usr/share/fonts/truetype/dejavu";

// Googletest makes a new fixture object for each test, so every test starts with its own empty
// dir_.
class ProjectTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the bodies can call the tools without
  // checking again.
  void SetUp() override {
    if (!have("map2img") || !have("gdallocationinfo") || !have("ogr2ogr")) {
      GTEST_SKIP() << "map2img, gdallocationinfo or ogr2ogr is not installed (Debian "
                      "mapserver-bin, gdal-bin): the mapfiles are not checked with MapServer";
    }
  }
  TempDir dir_;
};

// The fixture project uses every translator; its data are copied beside the
// project, the points turned into a shapefile.
TEST_F(ProjectTest, FixtureProjectRenders) {
  for (const char* f : {"fixture.mml", "fixture.mss", "land.geojson", "roads.geojson", "blue.svg",
                        "hatch.svg", "shield.svg"}) {
    fs::copy_file(kTestdata / f, dir_.path() / f);
  }
  // run joins standard error to the output, so the assertion below can show why a conversion
  // failed.
  Output conv =
      run("ogr2ogr -f 'ESRI Shapefile' " + shellQuote((dir_.path() / "poi.shp").string()) + " " +
          shellQuote((kTestdata / "poi.geojson").string()));
  ASSERT_EQ(conv.status, 0) << conv.output;

  config::Quorbel conf;
  conf.Mapnik.FontDirs = {kDejaVuDir};
  auto loc = conf.Locator();
  loc->SetBaseDir(dir_.path().string());
  loc->SetOutDir(dir_.path().string());
  Map m(loc);
  Builder b(m);
  b.SetMML((dir_.path() / "fixture.mml").string());
  // Build fills the Map that the Builder was given. WriteFiles comes after it, or the mapfile
  // would lack the project's layers.
  auto err = b.Build();
  ASSERT_FALSE(err) << err->text();

  fs::path mapfile = dir_.path() / "fixture.map";
  ASSERT_FALSE(m.WriteFiles(mapfile.string()));
  EXPECT_TRUE(loc->MissingFiles().empty());
  std::string text = ReadFile(mapfile);
  EXPECT_NE(text.find("  IMAGECOLOR \"#ffffff\"\n"), std::string::npos);
  EXPECT_NE(text.find("  FONTSET 'fixture.map-fonts.lst'\n"), std::string::npos);
  // The shapefile is named without its .shp ending.
  EXPECT_NE(text.find("DATA \"" + (dir_.path() / "poi").string() + "\""), std::string::npos);
  EXPECT_NE(text.find("NAME \"roads-icons\""), std::string::npos);
  // A layer without rules is not written.
  EXPECT_EQ(text.find("unstyled"), std::string::npos);
  // The list pairs the shortened face name with the file that holds the face; the two names need
  // not agree.
  EXPECT_EQ(ReadFile(dir_.path() / "fixture.map-fonts.lst"),
            std::string("DejaVuSansBook ") + kDejaVuDir + "/DejaVuSans.ttf\n");

  // Relative OGR paths are read beside the mapfile.
  fs::path png = dir_.path() / "fixture.png";
  // The extent of 1000 units on 100 pixels gives 10 units a pixel, with rows counted from the top:
  // pixel (80, 29) lies near x 800, y 710.
  Output r = run("cd " + shellQuote(dir_.path().string()) + " && map2img -m fixture.map -o " +
                 shellQuote(png.string()) + " -e 0 0 1000 1000 -s 100 100");
  ASSERT_EQ(r.status, 0) << r.output << "\n" << text;
  std::vector<std::pair<int, int>> at = {{20, 50}, {80, 29}, {70, 49}, {70, 79}, {65, 15}};
  auto px = pixels(png, at);
  // pixels returns an empty vector when the tool's output does not fit, so the count is asserted
  // before px is indexed.
  ASSERT_EQ(px.size(), at.size());
  EXPECT_TRUE(near(px[0], 0, 255, 0)) << "polygon fill " << px[0];
  // Red at half opacity over white leaves about half of 255, 128, in green and blue.
  EXPECT_TRUE(near(px[1], 255, 128, 128)) << "line at half opacity " << px[1];
  EXPECT_TRUE(near(px[2], 0, 0, 255)) << "point symbol " << px[2];
  // At opacity 0.8 a fifth of the white shows through: 255 times 0.2 is 51.
  EXPECT_TRUE(near(px[3], 255, 51, 51)) << "marker at opacity 0.8 " << px[3];
  EXPECT_TRUE(near(px[4], 255, 255, 255)) << "background " << px[4];
  // The box lies around the expected label. A count of dark pixels proves that text was drawn
  // without tying the test to exact glyph shapes.
  EXPECT_GT(DarkPixels(png, 66, 53, 94, 67), 5) << "no label drawn";
}

// Every real-world project that builds gives a mapfile MapServer reads.
TEST_F(ProjectTest, CorpusProjectsLoad) {
  if (!fs::exists(kCorpus)) GTEST_SKIP() << "no real-world projects at " << kCorpus;
  int built = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
    if (entry.path().extension() != ".mml") continue;
    config::Quorbel conf;
    conf.Mapnik.FontDirs = {kDejaVuDir};
    auto loc = conf.Locator();
    // Each project is read relative to its own directory, while everything written goes to the
    // temporary one, so the corpus stays unchanged.
    loc->SetBaseDir(entry.path().parent_path().string());
    loc->SetOutDir(dir_.path().string());
    Map m(loc);
    Builder b(m);
    b.SetMML(entry.path().string());
    ::testing::internal::CaptureStderr();
    auto err = b.Build();
    ::testing::internal::GetCapturedStderr();
    if (err) continue;  // the style sheets' own faults are the parser's tests
    ++built;
    // The running number gives every project its own mapfile, even where project files share a
    // name.
    fs::path mapfile = dir_.path() / (std::to_string(built) + ".map");
    ASSERT_FALSE(m.WriteFiles(mapfile.string())) << entry.path();
    // An expectation, not an assertion, so one mapfile that fails does not hide the results of the
    // rest.
    EXPECT_TRUE(MapfileLoads(mapfile)) << entry.path();
  }
  RecordProperty("projects_built", built);
  // Projects that fail to build are passed over, so without this check the test would pass even if
  // none were built.
  EXPECT_GT(built, 0);
}

// osm-carto v2.45.1, with the three constructs outside the language
// rewritten as scripts/bench does, holds wrap widths, halo radii and sizes
// of 0 that MapServer refuses in a mapfile.
TEST_F(ProjectTest, OsmCartoWithRefusedValuesLoads) {
  const fs::path project = kCorpus / "osm-carto-v2.45.1";
  if (!fs::exists(project)) GTEST_SKIP() << "no osm-carto v2.45.1 at " << project;
  // The sed commands below edit in place, so they work on a copy.
  const fs::path copy = dir_.path() / "osm-carto";
  // Only the directory is quoted; the pattern stays outside the quotes so that the shell expands
  // it.
  const std::string mss = shellQuote(copy.string()) + "/*.mss";
  // The copy has to come first. The edits then turn "= true]" into "= 'true']", remove the
  // scale-hsla filters, and reduce a mix to its first colour, so "mix(@a, @b, 50%)" becomes "@a".
  for (const std::string& cmd :
       {"cp -r " + shellQuote(project.string()) + " " + shellQuote(copy.string()),
        "sed -i -E \"s/= *(true|false)\\]/= '\\1']/g\" " + mss,
        "sed -i -E 's/image-filters: scale-hsla[^;]*;//' " + mss,
        "sed -i -E 's/mix\\(darken\\((@[a-z-]+), ([0-9]+%)\\), darken\\(@[a-z-]+, "
        "[0-9]+%\\), [0-9]+%\\)/darken(\\1, \\2)/' " +
            mss,
        "sed -i -E 's/mix\\((@[a-z0-9-]+), *@[a-z0-9-]+, *[0-9]+%?\\)/\\1/g' " + mss}) {
    Output r = run(cmd);
    ASSERT_EQ(r.status, 0) << cmd << "\n" << r.output;
  }
  config::Quorbel conf;
  conf.Mapnik.FontDirs = {kDejaVuDir};
  auto loc = conf.Locator();
  loc->SetBaseDir(copy.string());
  loc->SetOutDir(dir_.path().string());
  Map m(loc);
  Builder b(m);
  b.SetMML((copy / "project.mml").string());
  ::testing::internal::CaptureStderr();
  auto err = b.Build();
  ::testing::internal::GetCapturedStderr();
  // Unlike in the corpus test, a build error is a failure here, because the rewritten style sheets
  // are expected to parse.
  ASSERT_FALSE(err) << err->text();
  fs::path mapfile = dir_.path() / "osm-carto.map";
  ASSERT_FALSE(m.WriteFiles(mapfile.string()));
  // This checks loading only. Nothing is drawn, so the project's data need not be present.
  EXPECT_TRUE(MapfileLoads(mapfile));
}

}  // namespace
}  // namespace quorbel::builder::mapserver
