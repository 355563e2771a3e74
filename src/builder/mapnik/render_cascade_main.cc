// What Mapnik draws from a project whose style sheets lean on the rule
// cascade: the order and content of the rules decide each square's colour,
// in both dialects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mapnik/agg_renderer.hpp>
#include <mapnik/datasource_cache.hpp>
#include <mapnik/image.hpp>
#include <mapnik/load_map.hpp>
#include <mapnik/map.hpp>
#include <string>

#include "builder/mapnik/project_support.h"

namespace quorbel::builder::mapnik {
namespace {

namespace fs = std::filesystem;
using testing::BuildProject;
using testing::BuiltProject;

const fs::path kFixture = fs::path(QUORBEL_SOURCE_DIR) / "src/mss/testdata/draw";

struct Square {
  const char* what;
  // Image rows run downward while northing runs upward, so at 10 metres a pixel the pixel (25, 75)
  // lies near x 250, y 250 metres, in the lower left.
  int x, y;  // pixel of its centre in a 100 pixel picture of 0..1000 metres
  uint8_t r, g, b;
};
// See cascade.mss.
const Square kSquares[] = {
    {"equality inside an inequality", 25, 75, 255, 0, 0},
    {"layer rule beside a class rule", 75, 75, 0, 255, 0},
    {"attachment written first lies underneath", 25, 25, 255, 0, 255},
    {"nested block overrides its parent", 75, 25, 0, 255, 255},
};

TEST(CascadeDrawing, EachSquareHasTheColourTheSheetMeans) {
  ::mapnik::datasource_cache::instance().register_datasources(MAPNIK_INPUT_PLUGINS);
  const fs::path dir = fs::temp_directory_path() / ("quorbel-cascade-" + std::to_string(getpid()));
  // A directory left by an earlier process with the same id has to go first, because copy_file
  // throws when its target exists.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Only the top level is listed and copy_file refuses directories, so the fixture must stay a
  // flat set of files.
  for (const auto& e : fs::directory_iterator(kFixture))
    fs::copy_file(e.path(), dir / e.path().filename());
  for (bool mapnik2 : {false, true}) {
    SCOPED_TRACE(mapnik2 ? "mapnik 2" : "mapnik 3");
    BuiltProject p = BuildProject(dir / "cascade.mml", dir, mapnik2);
    ASSERT_EQ(p.err, std::nullopt) << p.err->text();
    const fs::path file = dir / (mapnik2 ? "cascade2.xml" : "cascade3.xml");
    ASSERT_EQ(p.map->WriteFiles(file.string()), std::nullopt);
    ::mapnik::Map m(100, 100);
    ::mapnik::load_map(m, file.string(), true);
    // Box and image are both square, so zoom_to_box keeps the box as it is and the pixels in
    // kSquares hold.
    m.zoom_to_box(::mapnik::box2d<double>(0, 0, 1000, 1000));
    ::mapnik::image_rgba8 im(100, 100);
    ::mapnik::agg_renderer<::mapnik::image_rgba8> ren(m, im);
    ren.apply();
    for (const Square& s : kSquares) {
      const uint32_t v = im(s.x, s.y);
      // Red is the lowest byte: opaque magenta reads 0xffff00ff, which splits into 255, 0, 255.
      // Alpha is not compared.
      const int r = v & 0xff, g = (v >> 8) & 0xff, b = (v >> 16) & 0xff;
      // The channels promote to int before the subtraction, so a difference may be negative; a
      // wanted 255 accepts 247 and up.
      EXPECT_TRUE(std::abs(r - s.r) <= 8 && std::abs(g - s.g) <= 8 && std::abs(b - s.b) <= 8)
          << s.what << ": (" << r << ", " << g << ", " << b << ")";
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorbel::builder::mapnik
