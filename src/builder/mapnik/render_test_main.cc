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
    for (const char* f : {"features.geojson", "grid.asc", "point.svg", "shield.svg"}) {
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
    fs::remove_all(*dir_);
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
TEST_F(Renderer, FixtureDrawsItsColoursWhereItsFeaturesAre) {
  for (bool mapnik2 : {false, true}) {
    ::mapnik::Map m(256, 256);
    fs::path file = write(golden("render_fixture"), mapnik2);
    ::mapnik::load_map(m, file.string(), true);
    ::mapnik::image_rgba8 im = render(m);
    ::mapnik::save_to_file(im, (*dir_ / (file.stem().string() + ".png")).string(), "png");
    const Pixel white{255, 255, 255}, red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0},
        magenta{255, 0, 255}, yellow{255, 255, 0};
    struct Probe {
      const char* what;
      int x, y;
      Pixel want;
    } probes[] = {
        {"background", 250, 250, white},
        {"background", 5, 5, white},
        {"polygon", 50, 204, red},
        {"polygon edge inside", 20, 240, red},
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
      EXPECT_TRUE(near(got, p.want)) << p.what << " at " << p.x << "," << p.y << " is "
                                     << describe(got) << " in " << file.filename();
    }
    // The label "Hello" is drawn in black around its point.
    int dark = 0;
    for (int y = 100; y < 130; ++y) {
      for (int x = 40; x < 115; ++x) {
        Pixel p = at(im, x, y);
        if (p.r < 80 && p.g < 80 && p.b < 80) ++dark;
      }
    }
    EXPECT_GT(dark, 40) << "label pixels in " << file.filename();
    // The shield's text is drawn on its image.
    int shieldText = 0;
    for (int y = 150; y < 170; ++y) {
      for (int x = 118; x < 138; ++x) {
        Pixel p = at(im, x, y);
        if (p.r < 80 && p.g < 80 && p.b < 80) ++shieldText;
      }
    }
    EXPECT_GT(shieldText, 5) << "shield text pixels in " << file.filename();
  }
}

}  // namespace
}  // namespace quorbel::builder::mapnik
