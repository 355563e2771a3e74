// What MapServer draws from a project whose style sheets lean on the rule
// cascade: it applies the first class a feature matches, so the order and
// content of the rules decide each square's colour.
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
using testing::have;
using testing::near;
using testing::Output;
using testing::pixels;
using testing::ReadFile;
using testing::run;
using testing::shellQuote;
using testing::TempDir;

const fs::path kFixture = fs::path(QUORBEL_SOURCE_DIR) / "src/mss/testdata/draw";

// Runs the whole path from project to picture: build the copied project, write the mapfile, draw
// it with map2img, then compare one pixel per rule case.
TEST(CascadeDrawing, EachSquareHasTheColourTheSheetMeans) {
  if (!have("map2img") || !have("gdallocationinfo")) {
    GTEST_SKIP() << "map2img or gdallocationinfo is not installed (Debian mapserver-bin, "
                    "gdal-bin): the mapfile is not drawn";
  }
  TempDir dir;
  // The fixture directory must stay flat, since copy_file throws on a subdirectory.
  for (const auto& e : fs::directory_iterator(kFixture)) {
    fs::copy_file(e.path(), dir.path() / e.path().filename());
  }
  config::Quorbel conf;
  auto loc = conf.Locator();
  loc->SetBaseDir(dir.path().string());
  loc->SetOutDir(dir.path().string());
  Map m(loc);
  Builder b(m);
  b.SetMML((dir.path() / "cascade.mml").string());
  // The message is evaluated only when the assertion fails, so err is dereferenced only when it
  // holds an error.
  auto err = b.Build();
  ASSERT_FALSE(err) << err->text();
  const fs::path mapfile = dir.path() / "cascade.map";
  ASSERT_FALSE(m.WriteFiles(mapfile.string()));
  const fs::path png = dir.path() / "cascade.png";
  // The cd lets map2img take the mapfile by its bare name. 1000 map units over 100 pixels make
  // each pixel 10 units wide.
  Output r = run("cd " + shellQuote(dir.path().string()) + " && map2img -m cascade.map -o " +
                 shellQuote(png.string()) + " -e 0 0 1000 1000 -s 100 100");
  ASSERT_EQ(r.status, 0) << r.output << "\n" << ReadFile(mapfile);
  // Coordinates of 25 and 75 put each point in a different quadrant of the 100 by 100 image, 25
  // pixels from its borders and centre lines.
  struct Square {
    const char* what;
    int x, y, r, g, b;
  } squares[] = {
      {"equality inside an inequality", 25, 75, 255, 0, 0},
      {"layer rule beside a class rule", 75, 75, 0, 255, 0},
      {"attachment written first lies underneath", 25, 25, 255, 0, 255},
      {"nested block overrides its parent", 75, 25, 0, 255, 255},
  };
  std::vector<std::pair<int, int>> at;
  for (const Square& s : squares) at.emplace_back(s.x, s.y);
  auto px = pixels(png, at);
  // Stops the test on a short result, as the loop indexes px by the positions in at.
  ASSERT_EQ(px.size(), at.size());
  for (size_t i = 0; i < at.size(); ++i) {
    EXPECT_TRUE(near(px[i], squares[i].r, squares[i].g, squares[i].b))
        << squares[i].what << ": " << px[i] << "\n"
        << ReadFile(mapfile);
  }
}

}  // namespace
}  // namespace quorbel::builder::mapserver
