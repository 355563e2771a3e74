/*
 * Draws small styles with Mapnik itself and looks at the decoded pixels, then checks the messages
 * for requests and styles that are refused. The drawing tests share halves.xml, which shows one
 * colour on the left and grey on the right, so a sample on each side tells whether colours and
 * placement are right.
 */
#include "cmd/quorbel-mapnik/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mapnik/datasource_cache.hpp>
#include <mapnik/map.hpp>

#include "cmd/quorbel-mapnik/test_support.h"
#include "render/test_support.h"

namespace quorbel::cmd::mapnikplugin {
namespace {

using namespace testing;
using render::testing::TempDir;
using render::testing::writeFile;

class DrawTest : public ::testing::Test {
 protected:
  // Mapnik's datasource registry belongs to the process, so registering once for the suite is
  // enough, but it must happen before a style with a datasource is loaded.
  static void SetUpTestSuite() {
    mapnik::datasource_cache::instance().register_datasources(MAPNIK_INPUT_PLUGINS);
  }
  // 100 pixels over 100 map units: a pixel's column equals its x in the map, which keeps the
  // sample points below easy to place.
  static render::Request request(std::string format) {
    return {100, 100, {0, 0, 100, 100}, 3857, std::move(format)};
  }
};

TEST_F(DrawTest, EveryFormatDrawsTheStylesColours) {
  auto m = LoadMap(QUORBEL_TESTDATA "/halves.xml");
  ASSERT_TRUE(m.ok()) << m.error().text();
  const struct {
    std::string format, kind;
    // The tolerance handed to Near: png32 must match exactly, while reducing to a palette and
    // lossy JPEG coding may shift a colour a little.
    int tol;
  } cases[] = {{"png256", "png palette", 4}, {"png32", "png rgba", 0}, {"jpeg", "jpeg", 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    auto bytes = DrawImage(**m, request(c.format));
    ASSERT_TRUE(bytes.ok()) << bytes.error().text();
    EXPECT_EQ(Kind(*bytes), c.kind);
    auto im = Decode(*bytes);
    ASSERT_TRUE(im.has_value());
    ASSERT_EQ(im->width(), 100u);
    ASSERT_EQ(im->height(), 100u);
    EXPECT_TRUE(Near(Pixel(*im, 20, 50), {0x20, 0x60, 0xc0}, c.tol)) << Text(Pixel(*im, 20, 50));
    EXPECT_TRUE(Near(Pixel(*im, 80, 50), {0x80, 0x80, 0x80}, c.tol)) << Text(Pixel(*im, 80, 50));
  }
}

TEST_F(DrawTest, TheBoxPlacesTheMap) {
  // Moved right by half its width, the box shows only the grey half.
  auto m = LoadMap(QUORBEL_TESTDATA "/halves.xml");
  ASSERT_TRUE(m.ok()) << m.error().text();
  render::Request req = request("png32");
  // 100 units over 50 pixels make 2 units a pixel, so column 2 starts at x = 60 + 2 * 2 = 64, in
  // the grey half. Were the box ignored, column 2 would show the left colour. Box and image are
  // both square, so fitting the aspect ratio changes nothing.
  req.BBOX = {60, 0, 160, 100};
  req.Width = 50;
  req.Height = 50;
  auto im = Decode(DrawImage(**m, req).value());
  ASSERT_TRUE(im.has_value());
  EXPECT_EQ(im->width(), 50u);
  EXPECT_TRUE(Near(Pixel(*im, 2, 25), {0x80, 0x80, 0x80}, 0)) << Text(Pixel(*im, 2, 25));
}

TEST_F(DrawTest, DrawingLeavesTheLoadedMapAsItWas) {
  auto m = LoadMap(QUORBEL_TESTDATA "/halves.xml");
  ASSERT_TRUE(m.ok()) << m.error().text();
  const unsigned width = (*m)->width();
  render::Request req = request("png32");
  // A width unlike the request's usual 100 makes a resize of the loaded map, instead of its copy,
  // more likely to show.
  req.Width = 33;
  ASSERT_TRUE(DrawImage(**m, req).ok());
  EXPECT_EQ((*m)->width(), width);
}

// Each request goes through CheckRequest and then DrawImage, which must answer the same message.
// The rows cover both sides of the size limits, a box with equal edges, one with reversed edges, a
// NaN, and format names that are close to a known one but not equal to it.
TEST_F(DrawTest, RequestsRefusedBeforeDrawing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    render::Request req;
    std::string want;
  } cases[] = {
      {{0, 10, {0, 0, 1, 1}, 3857, "png32"}, "image size 0x10 is not within 1x1 to 4096x4096"},
      {{10, -1, {0, 0, 1, 1}, 3857, "png32"}, "image size 10x-1 is not within 1x1 to 4096x4096"},
      {{4097, 10, {0, 0, 1, 1}, 3857, "png32"},
       "image size 4097x10 is not within 1x1 to 4096x4096"},
      {{10, 4097, {0, 0, 1, 1}, 3857, "png32"},
       "image size 10x4097 is not within 1x1 to 4096x4096"},
      {{10, 10, {1, 0, 1, 1}, 3857, "png32"}, "invalid BBOX [1 0 1 1]"},
      {{10, 10, {0, 2, 1, 1}, 3857, "png32"}, "invalid BBOX [0 2 1 1]"},
      {{10, 10, {0, 0, nan, 1}, 3857, "png32"}, "invalid BBOX [0 0 NaN 1]"},
      {{10, 10, {0, 0, 1, 1}, 3857, "gif"}, "unknown format \"gif\" (want png256, png32 or jpeg)"},
      {{10, 10, {0, 0, 1, 1}, 3857, ""}, "unknown format \"\" (want png256, png32 or jpeg)"},
      {{10, 10, {0, 0, 1, 1}, 3857, "png"}, "unknown format \"png\" (want png256, png32 or jpeg)"},
  };
  auto m = LoadMap(QUORBEL_TESTDATA "/halves.xml");
  ASSERT_TRUE(m.ok()) << m.error().text();
  for (const auto& c : cases) {
    auto err = CheckRequest(c.req);
    ASSERT_TRUE(err.has_value()) << c.want;
    EXPECT_EQ(err->text(), c.want);
    auto drawn = DrawImage(**m, c.req);
    ASSERT_FALSE(drawn.ok());
    EXPECT_EQ(drawn.error().text(), c.want);
  }
  // The limit itself is allowed.
  EXPECT_EQ(CheckRequest({4096, 4096, {0, 0, 1, 1}, 3857, "png32"}), std::nullopt);
  // The smallest image and a box at negative coordinates pass; only the order of the edges
  // matters.
  EXPECT_EQ(CheckRequest({1, 1, {-1, -1, 0, 0}, 3857, "jpeg"}), std::nullopt);
}

// The wording is Mapnik's own, so only a telling piece of it is searched for. The unknown
// attribute is an error because LoadMap loads strictly.
TEST_F(DrawTest, StylesMapnikRefusesAnswerItsMessage) {
  TempDir dir;
  const struct {
    std::string name, xml, part;  // part: a piece of Mapnik's message
  } cases[] = {
      {"not-xml.xml", "<Map", "not-xml.xml"},
      {"unknown-attribute.xml", "<Map srs=\"+init=epsg:3857\" colour=\"red\"/>", "colour"},
      {"missing-shapefile.xml",
       "<Map srs=\"+init=epsg:3857\"><Layer name=\"l\"><Datasource>"
       "<Parameter name=\"type\">shape</Parameter>"
       "<Parameter name=\"file\">" +
           dir.path() + "/gone.shp</Parameter></Datasource></Layer></Map>",
       "gone"},
  };
  for (const auto& c : cases) {
    writeFile(dir / c.name, c.xml);
    auto m = LoadMap(dir / c.name);
    ASSERT_FALSE(m.ok()) << c.name;
    EXPECT_NE(m.error().text().find(c.part), std::string::npos) << m.error().text();
  }
}

}  // namespace
}  // namespace quorbel::cmd::mapnikplugin
