// Loads the writer's documents into Mapnik with strict loading, which
// refuses unknown attributes, bad expressions and missing data, and draws
// them to check that what the document says is what Mapnik draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mapnik/agg_renderer.hpp>
#include <mapnik/datasource_cache.hpp>
#include <mapnik/debug.hpp>
#include <mapnik/expression_string.hpp>
#include <mapnik/feature_type_style.hpp>
#include <mapnik/font_engine_freetype.hpp>
#include <mapnik/image.hpp>
#include <mapnik/image_util.hpp>
#include <mapnik/layer.hpp>
#include <mapnik/load_map.hpp>
#include <mapnik/map.hpp>
#include <mapnik/rule.hpp>

#include "builder/mapnik/golden_cases.h"
#include "builder/mapnik/map.h"
#include "builder/mapnik/project_support.h"
#include "builder/mapnik/test_support.h"

namespace quorbel::builder::mapnik {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Data files beside the documents: copies of testdata and the files that
// ogr2ogr makes from them.
class Renderer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::mapnik::logger::instance().set_severity(::mapnik::logger::none);
    ::mapnik::datasource_cache::instance().register_datasources(MAPNIK_INPUT_PLUGINS);
    ::mapnik::freetype_engine::register_fonts(MAPNIK_FONTS, true);
    dir_ = new fs::path(fs::temp_directory_path() /
                        ("quorbel-mapnik-render-" + std::to_string(::getpid())));
    fs::remove_all(*dir_);
    fs::create_directories(*dir_);
    for (const char* f :
         {"features.geojson", "roads.geojson", "grid.asc", "point.svg", "shield.svg",
          "project/project.mml", "project/style.mss", "project/labels.mss", "styling/project.mml",
          "styling/styling.mss", "styling/keywords.mml", "styling/keywords.mss"}) {
      fs::create_directories((*dir_ / f).parent_path());
      fs::copy_file(fs::path(QUORBEL_TESTDATA) / f, *dir_ / f);
    }
    std::string src = QUORBEL_TESTDATA;
    std::string out = dir_->string();
    dataError_ = new std::string;
    std::string shp =
        "ogr2ogr -f 'ESRI Shapefile' '" + out + "/roads.shp' '" + src + "/roads.geojson' 2>&1";
    std::string sqlite =
        "ogr2ogr -f SQLite '" + out + "/features.sqlite' '" + src + "/features.geojson' 2>&1";
    for (const std::string& cmd : {shp, sqlite}) {
      if (std::system(cmd.c_str()) != 0) *dataError_ += "failed: " + cmd + "\n";
    }
  }
  static void TearDownTestSuite() {
    if (!std::getenv("QUORBEL_KEEP")) fs::remove_all(*dir_);
    delete dir_;
    delete dataError_;
  }
  void SetUp() override {
    if (!dataError_->empty()) GTEST_SKIP() << "cannot make the test data: " << *dataError_;
  }

  // Writes the document of a case into the data directory.
  static fs::path write(const GoldenCase& c, bool mapnik2) {
    auto locator = std::make_shared<FakeLocator>();
    Map m(locator);
    m.SetMapnik2(mapnik2);
    c.build(m, *locator);
    fs::path file = *dir_ / (c.name + (mapnik2 ? ".mapnik2.xml" : ".mapnik3.xml"));
    base::Status err = m.WriteFiles(file.string());
    EXPECT_EQ(err, std::nullopt) << file;
    return file;
  }

  static const GoldenCase& golden(const std::string& name) {
    for (const GoldenCase& c : GoldenCases()) {
      if (c.name == name) return c;
    }
    throw std::runtime_error("no golden case " + name);
  }

  static ::mapnik::image_rgba8 render(::mapnik::Map& m) {
    m.resize(256, 256);
    m.zoom_to_box(::mapnik::box2d<double>(-1000000, -1000000, 1000000, 1000000));
    ::mapnik::image_rgba8 im(256, 256);
    ::mapnik::agg_renderer<::mapnik::image_rgba8> ren(m, im);
    ren.apply();
    return im;
  }

  static fs::path* dir_;
  static std::string* dataError_;
};

fs::path* Renderer::dir_ = nullptr;
std::string* Renderer::dataError_ = nullptr;

TEST_F(Renderer, EveryLoadableGoldenDocumentLoadsStrictlyInBothDialects) {
  for (const GoldenCase& c : GoldenCases()) {
    if (!c.loadable) continue;
    for (bool mapnik2 : {false, true}) {
      fs::path file = write(c, mapnik2);
      ::mapnik::Map m(256, 256);
      try {
        ::mapnik::load_map(m, file.string(), true);
        render(m);
      } catch (const std::exception& e) {
        ADD_FAILURE() << file.filename() << ": " << e.what();
      }
    }
  }
}

TEST_F(Renderer, BothDialectsGiveTheSameScaleLimits) {
  std::map<std::string, std::pair<double, double>> limits[2];
  for (bool mapnik2 : {false, true}) {
    ::mapnik::Map m(256, 256);
    ::mapnik::load_map(m, write(golden("zoom_limits"), mapnik2).string(), true);
    for (const ::mapnik::layer& l : m.layers()) {
      limits[mapnik2][l.name()] = {l.minimum_scale_denominator(), l.maximum_scale_denominator()};
    }
  }
  EXPECT_EQ(limits[0], limits[1]);
  EXPECT_EQ(limits[0]["z10_30"].second, 750000);
  EXPECT_EQ(limits[0]["z21"], std::make_pair(250.0, 500.0));
}

TEST_F(Renderer, MendedDocumentsReadBackAsWritten) {
  ::mapnik::Map m(256, 256);
  ::mapnik::load_map(m, write(golden("mends"), false).string(), true);
  // The layer without SRS takes the map's.
  EXPECT_EQ(m.layers().at(0).srs(), m.srs());
  const ::mapnik::feature_type_style& quotes = m.styles().at("quotes");
  std::string filter = ::mapnik::to_expression_string(*quotes.get_rules().at(0).get_filter());
  EXPECT_NE(filter.find("[name]='O\\'Brien'"), std::string::npos) << filter;
  EXPECT_NE(filter.find("[path]!='C:\\\\'"), std::string::npos) << filter;
  // Every style of the document survives under its own name.
  ::mapnik::Map s(256, 256);
  ::mapnik::load_map(s, write(golden("styles"), false).string(), true);
  EXPECT_EQ(s.styles().size(), 4u);
  for (const char* name : {"roads", "roads-casing", "roads~2", "roads~3"}) {
    EXPECT_EQ(s.styles().count(name), 1u) << name;
  }
  EXPECT_EQ(s.layers().at(0).styles(),
            (std::vector<std::string>{"roads", "roads-casing", "roads~2"}));
}

struct Pixel {
  uint8_t r, g, b;
};

Pixel at(const ::mapnik::image_rgba8& im, int x, int y) {
  uint32_t v = im(x, y);
  return {static_cast<uint8_t>(v & 0xff), static_cast<uint8_t>((v >> 8) & 0xff),
          static_cast<uint8_t>((v >> 16) & 0xff)};
}

bool near(Pixel p, Pixel want) {
  auto close = [](int a, int b) { return std::abs(a - b) <= 16; };
  return close(p.r, want.r) && close(p.g, want.g) && close(p.b, want.b);
}

std::string describe(Pixel p) {
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

// Pixel x = (X + 1e6) / 7812.5, y = (1e6 - Y) / 7812.5 for the features of
// features.geojson in a 256 pixel square over +-1e6 metres.
void checkFixturePixels(const ::mapnik::image_rgba8& im, const std::string& what) {
  const Pixel white{255, 255, 255}, red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0},
      magenta{255, 0, 255}, yellow{255, 255, 0};
  struct Probe {
    const char* what;
    int x, y;
    Pixel want;
  } probes[] = {
      {"background", 250, 250, white},
      {"background", 5, 5, white},
      {"polygon", 60, 180, red},
      {"polygon edge inside", 20, 225, red},
      {"outside the polygon", 100, 204, white},
      {"line", 40, 51, blue},
      {"line", 220, 51, blue},
      {"beside the line", 40, 60, white},
      {"point image", 179, 205, green},
      {"marker", 179, 128, magenta},
      {"beside the marker", 179, 140, white},
      {"shield image corner", 116, 148, yellow},
  };
  for (const Probe& p : probes) {
    Pixel got = at(im, p.x, p.y);
    EXPECT_TRUE(near(got, p.want))
        << p.what << " at " << p.x << "," << p.y << " is " << describe(got) << " in " << what;
  }
  // The label "Hello" is drawn in black around its point.
  int dark = 0;
  for (int y = 100; y < 130; ++y) {
    for (int x = 40; x < 115; ++x) {
      Pixel p = at(im, x, y);
      if (p.r < 80 && p.g < 80 && p.b < 80) ++dark;
    }
  }
  EXPECT_GT(dark, 40) << "label pixels in " << what;
  // The shield's text is drawn on its image.
  int shieldText = 0;
  for (int y = 150; y < 170; ++y) {
    for (int x = 118; x < 138; ++x) {
      Pixel p = at(im, x, y);
      if (p.r < 80 && p.g < 80 && p.b < 80) ++shieldText;
    }
  }
  EXPECT_GT(shieldText, 5) << "shield text pixels in " << what;
}

TEST_F(Renderer, FixtureDrawsItsColoursWhereItsFeaturesAre) {
  for (bool mapnik2 : {false, true}) {
    ::mapnik::Map m(256, 256);
    fs::path file = write(golden("render_fixture"), mapnik2);
    ::mapnik::load_map(m, file.string(), true);
    ::mapnik::image_rgba8 im = render(m);
    ::mapnik::save_to_file(im, (*dir_ / (file.stem().string() + ".png")).string(), "png");
    checkFixturePixels(im, file.filename().string());
  }
}

// The same picture from style sheets, through the build driver.
TEST_F(Renderer, ProjectBuiltFromStyleSheetsDraws) {
  for (bool mapnik2 : {false, true}) {
    fs::path project = *dir_ / "project";
    BuiltProject p = BuildProject(project / "project.mml", project, mapnik2);
    ASSERT_EQ(p.err, std::nullopt) << p.err->text();
    EXPECT_TRUE(p.missing.empty());
    fs::path file = project / (mapnik2 ? "project.mapnik2.xml" : "project.mapnik3.xml");
    ASSERT_EQ(p.map->WriteFiles(file.string()), std::nullopt);
    ::mapnik::Map m(256, 256);
    ::mapnik::load_map(m, file.string(), true);
    ::mapnik::image_rgba8 im = render(m);
    checkFixturePixels(im, file.filename().string());
    // The instance declared first is drawn first: the casing under the road.
    EXPECT_TRUE(near(at(im, 40, 47), Pixel{0, 0, 0})) << describe(at(im, 40, 47));
    // At this scale (zoom 4 to 5) only the [zoom<=4] road colour applies.
    EXPECT_TRUE(near(at(im, 154, 102), Pixel{0, 170, 0})) << describe(at(im, 154, 102));
  }
}

int darkPixels(const ::mapnik::image_rgba8& im, int x0, int y0, int x1, int y1) {
  int dark = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      Pixel p = at(im, x, y);
      if (p.r < 80 && p.g < 80 && p.b < 80) ++dark;
    }
  }
  return dark;
}

// Styling that real projects write: layer zoom limits in the project file,
// face lists made of list variables.
TEST_F(Renderer, StylingOfRealProjectsDraws) {
  for (bool mapnik2 : {false, true}) {
    fs::path project = *dir_ / "styling";
    BuiltProject p = BuildProject(project / "project.mml", project, mapnik2);
    ASSERT_EQ(p.err, std::nullopt) << p.err->text();
    fs::path file = project / (mapnik2 ? "styling.mapnik2.xml" : "styling.mapnik3.xml");
    ASSERT_EQ(p.map->WriteFiles(file.string()), std::nullopt);
    ::mapnik::Map m(256, 256);
    ::mapnik::load_map(m, file.string(), true);
    ::mapnik::image_rgba8 im = render(m);
    ::mapnik::save_to_file(im, (project / (file.stem().string() + ".png")).string(), "png");
    std::string what = file.filename().string();
    // Zoom 4: minzoom 2 to maxzoom 10 draws, minzoom 6 and maxzoom 3 do not.
    EXPECT_TRUE(near(at(im, 60, 180), Pixel{255, 0, 0})) << describe(at(im, 60, 180)) << what;
    EXPECT_GT(darkPixels(im, 40, 100, 115, 130), 40) << "label pixels in " << what;
    // [name] + "\n" + [name] in two lines: the second one below the first.
    EXPECT_GT(darkPixels(im, 112, 170, 144, 184), 10) << "second label line in " << what;
    // Layers whose ids are empty or begin and end with blanks.
    EXPECT_TRUE(near(at(im, 40, 51), Pixel{0, 0, 255})) << describe(at(im, 40, 51)) << what;
  }
}

// A keyword Mapnik refuses for its attribute loses only that declaration,
// with one log line naming it; the rest of the map loads and draws.
TEST_F(Renderer, RefusedKeywordsLeaveOnlyTheirDeclarationOut) {
  struct Refused {
    const char* declaration;
    int line, column;
  } refused[] = {
      {"comp-op: none", 5, 3},         {"polygon-pattern-file: none", 7, 42},
      {"line-cap: none", 8, 55},       {"line-join: bogus", 8, 71},
      {"marker-type: none", 11, 3},    {"marker-placement: none", 12, 3},
      {"marker-file: none", 18, 3},    {"point-file: none", 22, 3},
      {"text-placement: none", 29, 3}, {"shield-file: none", 33, 26},
  };
  for (bool mapnik2 : {false, true}) {
    fs::path project = *dir_ / "styling";
    ::testing::internal::CaptureStderr();
    BuiltProject p = BuildProject(project / "keywords.mml", project, mapnik2);
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(p.err, std::nullopt) << p.err->text();
    fs::path file = project / (mapnik2 ? "keywords.mapnik2.xml" : "keywords.mapnik3.xml");
    ASSERT_EQ(p.map->WriteFiles(file.string()), std::nullopt);
    std::string what = file.filename().string();
    // A file property given the keyword none names no file.
    EXPECT_TRUE(p.missing.empty()) << p.missing.front() << " in " << what;
    for (const Refused& r : refused) {
      std::string line = std::string(r.declaration) + " at " + (project / "keywords.mss").string() +
                         ":" + std::to_string(r.line) + ":" + std::to_string(r.column) + " ";
      size_t first = log.find(line);
      EXPECT_NE(first, std::string::npos) << line << "in:\n" << log;
      EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "twice: " << line;
    }
    // text-transform none is a word Mapnik takes; image-filters is not written.
    EXPECT_EQ(log.find("text-transform"), std::string::npos) << log;
    EXPECT_EQ(log.find("image-filters"), std::string::npos) << log;

    ::mapnik::Map m(256, 256);
    ASSERT_NO_THROW(::mapnik::load_map(m, file.string(), true)) << what;
    ::mapnik::image_rgba8 im = render(m);
    ::mapnik::save_to_file(im, (project / (file.stem().string() + ".png")).string(), "png");
    struct Probe {
      const char* what;
      int x, y;
      Pixel want;
    } probes[] = {
        {"park", 60, 180, {255, 0, 0}},
        {"road", 40, 51, {0, 0, 255}},
        {"built-in marker without its type", 179, 128, {0, 255, 0}},
        {"built-in marker instead of the file none", 179, 205, {255, 0, 255}},
    };
    for (const Probe& pr : probes) {
      Pixel got = at(im, pr.x, pr.y);
      EXPECT_TRUE(near(got, pr.want)) << pr.what << " is " << describe(got) << " in " << what;
    }
    EXPECT_GT(darkPixels(im, 40, 100, 115, 130), 40) << "label pixels in " << what;
  }
}

// The forms the writer avoids, as Mapnik meets them: each is refused by a
// strict load, so the loading tests above fail should one come back.
TEST_F(Renderer, FormsTheWriterAvoidsAreRefused) {
  const std::string image = (*dir_ / "point.svg").string();
  const std::string line = "<LineSymbolizer stroke-width=\"1\"></LineSymbolizer>";
  struct Case {
    const char* what;
    std::string refused, written;  // a style's content, or a layer's attributes for "srs"
  } cases[] = {
      {"srs", " srs=\"\"", ""},
      {"text without font", "<TextSymbolizer size=\"10\">[n]</TextSymbolizer>",
       "<TextSymbolizer fontset-name=\"f\" size=\"10\">[n]</TextSymbolizer>"},
      {"shield without font", "<ShieldSymbolizer file=\"" + image + "\"></ShieldSymbolizer>",
       "<ShieldSymbolizer file=\"" + image + "\" fontset-name=\"f\"></ShieldSymbolizer>"},
      {"integer beyond 64 bits", "<Filter>([c] = 1000000000000000000000)</Filter>",
       "<Filter>([c] = 1000000000000000000000.0)</Filter>"},
      {"unescaped quote", "<Filter>([n] = &#39;O&#39;Brien&#39;)</Filter>",
       "<Filter>([n] = &#39;O\\&#39;Brien&#39;)</Filter>"},
      {"unescaped trailing backslash", "<Filter>([n] = &#39;C:\\&#39;)</Filter>",
       "<Filter>([n] = &#39;C:\\\\&#39;)</Filter>"},
      {"stroke-rasterizer",
       "<LineSymbolizer stroke-width=\"1\" stroke-rasterizer=\"fast\"></LineSymbolizer>",
       "<LineSymbolizer rasterizer=\"fast\" stroke-width=\"1\"></LineSymbolizer>"},
      {"text-dx on a shield",
       "<ShieldSymbolizer file=\"" + image +
           "\" fontset-name=\"f\" text-dx=\"1\"></ShieldSymbolizer>",
       "<ShieldSymbolizer dx=\"1\" file=\"" + image + "\" fontset-name=\"f\"></ShieldSymbolizer>"},
  };
  auto doc = [&](const Case& c, const std::string& form) {
    bool srs = std::string(c.what) == "srs";
    return "<Map srs=\"+init=epsg:3857\"><FontSet name=\"f\"><Font face-name=\"DejaVu Sans "
           "Book\"></Font></FontSet><Style name=\"s\"><Rule>" +
           (srs ? line : form) + "</Rule></Style><Layer name=\"l\"" + (srs ? form : "") +
           "><StyleName>s</StyleName></Layer></Map>";
  };
  for (const Case& c : cases) {
    ::mapnik::Map refused(256, 256), written(256, 256);
    EXPECT_THROW(::mapnik::load_map_string(refused, doc(c, c.refused), true), std::exception)
        << c.what;
    EXPECT_NO_THROW(::mapnik::load_map_string(written, doc(c, c.written), true)) << c.what;
  }
  // Two styles of one name load, but one of them is lost.
  ::mapnik::Map m(256, 256);
  ::mapnik::load_map_string(m,
                            "<Map srs=\"+init=epsg:3857\"><Style name=\"s\"></Style>"
                            "<Style name=\"s\"></Style></Map>",
                            true);
  EXPECT_EQ(m.styles().size(), 1u);
}

// Every font face of a document replaced by one Mapnik has.
std::string withDejaVuFaces(std::string doc) {
  const std::string attr = "<Font face-name=\"";
  for (size_t at = doc.find(attr); at != std::string::npos; at = doc.find(attr, at + 1)) {
    size_t start = at + attr.size();
    size_t end = doc.find('"', start);
    doc.replace(start, end - start, "DejaVu Sans Book");
  }
  return doc;
}

// Corpus documents load strictly once what the corpus does not hold is put
// aside: datasources are dropped, every image is one that exists and every
// font face one that is installed. Everything the writer decides (elements,
// attribute names, filters, label expressions) is still checked.
TEST_F(Renderer, CorpusDocumentsLoadStrictlyWithoutTheirData) {
  fs::path corpus = QUORBEL_CORPUS;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  std::string image = (*dir_ / "point.svg").string();
  int loaded = 0;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    if (e.path().extension() != ".mml") continue;
    for (bool mapnik2 : {false, true}) {
      BuiltProject p = BuildProject(e.path(), *dir_, mapnik2, false, image);
      if (p.err) continue;  // fails before the writer; the project test lists these
      std::string name = fs::relative(e.path(), corpus).string() + (mapnik2 ? " (mapnik 2)" : "");
      ::mapnik::Map m(256, 256);
      try {
        ::mapnik::load_map_string(m, withDejaVuFaces(p.map->String()), true);
      } catch (const std::exception& ex) {
        ADD_FAILURE() << name << ": " << ex.what();
        continue;
      }
      EXPECT_EQ(m.layers().size(), p.map->XML().Layers.size()) << name;
      EXPECT_EQ(m.styles().size(), p.map->XML().Styles.size()) << name;
      ++loaded;
    }
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace quorbel::builder::mapnik
