/*
 * Calls the service directly, without the loop or pipes, and checks results and exact error texts.
 * Calls pass through one helper that wraps method and argument as the wire would deliver them.
 * Rendering uses a small style file from the test data, and the cache size shows whether a map was
 * loaded. Font tests work on temporary directories.
 */
#include "cmd/quorbel-mapnik/service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mapnik/datasource_cache.hpp>
#include <mapnik/font_engine_freetype.hpp>

#include "cmd/quorbel-mapnik/test_support.h"
#include "render/mapnik_calls.h"
#include "render/test_support.h"

namespace quorbel::cmd::mapnikplugin {
namespace {

using nlohmann::json;
using render::testing::TempDir;
using render::testing::writeFile;

// Each test gets a new fixture and so a service with an empty cache, which the size checks rely
// on. Datasources and fonts registered with Mapnik are process-wide and outlast a test.
class ServiceTest : public ::testing::Test {
 protected:
  // Runs once before the first test, since the style's datasource types must be known to Mapnik
  // when a map is loaded.
  static void SetUpTestSuite() {
    // Datasources only: the fonts test registers its own.
    mapnik::datasource_cache::instance().register_datasources(MAPNIK_INPUT_PLUGINS);
  }
  base::Result<json> call(const std::string& method, json argument) {
    return service_.Handle({json(1), method, std::move(argument)});
  }
  // Height 20 and the square box from 0 to 100 stay fixed; the cases vary file, width and format.
  static json renderArg(const std::string& file, int64_t w, const std::string& format) {
    return render::renderArgument({file, {w, 20, {0, 0, 100, 100}, 3857, format}});
  }
  Service service_;
};

TEST_F(ServiceTest, Is3AndUnknownMethods) {
  auto is3 = call("Mapnik.Is3", false);
  ASSERT_TRUE(is3.ok());
  EXPECT_EQ(*is3, json(true));
  auto other = call("Mapnik.Close", false);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().text(), "rpc: can't find method Mapnik.Close");
}

TEST_F(ServiceTest, RendersTheStyleFileInTheAskedFormat) {
  auto r = call("Mapnik.Render", renderArg(QUORBEL_TESTDATA "/halves.xml", 40, "png32"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  // Undoes the wrapping that render applies to the image bytes, leaving the encoded file for
  // Decode.
  auto bytes = render::bytesOf(*r);
  ASSERT_TRUE(bytes.has_value());
  auto im = testing::Decode(*bytes);
  ASSERT_TRUE(im.has_value());
  EXPECT_EQ(im->width(), 40u);
  EXPECT_EQ(im->height(), 20u);
  // The render went through the cache and left its map there.
  EXPECT_EQ(service_.cache().size(), 1u);
}

// Size and format are checked before the style file is looked up, so the two cases on the existing
// file fail without loading it. The last case fails earlier still, when the argument is parsed.
TEST_F(ServiceTest, RenderFailuresAreErrorTexts) {
  const std::string halves = QUORBEL_TESTDATA "/halves.xml";
  const struct {
    json arg;
    std::string want;  // the whole text, or its start when it ends in "..."
  } cases[] = {
      {renderArg("/no/such/style.xml", 40, "png32"),
       "open /no/such/style.xml: no such file or directory"},
      {renderArg(halves, 5000, "png32"), "image size 5000x20 is not within 1x1 to 4096x4096"},
      {renderArg(halves, 40, "tiff"), "unknown format \"tiff\" (want png256, png32 or jpeg)"},
      {json("halves.xml"), "Mapnik.Render: argument is not a record"},
  };
  for (const auto& c : cases) {
    auto r = call("Mapnik.Render", c.arg);
    ASSERT_FALSE(r.ok()) << c.want;
    EXPECT_EQ(r.error().text(), c.want);
  }
  // A refused request loads nothing.
  EXPECT_EQ(service_.cache().size(), 0u);
}

TEST_F(ServiceTest, RegisterFontsLooksIntoSubfolders) {
  TempDir dir;
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  if (!std::filesystem::exists(font)) GTEST_SKIP() << "no " << font << " (fonts-dejavu-core)";
  // Two levels down, so the font is found only if the search goes through nested folders.
  std::filesystem::create_directories(dir / "deep/er");
  std::filesystem::copy_file(font, dir / "deep/er/mono.ttf");
  auto r = call("Mapnik.RegisterFonts", dir.path());
  ASSERT_TRUE(r.ok()) << r.error().text();
  auto names = mapnik::freetype_engine::face_names();
  // Mapnik lists the face name stored in the font, not the file name mono.ttf.
  EXPECT_NE(std::find(names.begin(), names.end(), "DejaVu Sans Mono Book"), names.end());
}

// The service opens the directory itself before asking Mapnik, which is where the first two texts
// come from. A number is refused before any path is tried.
TEST_F(ServiceTest, RegisterFontsOnWhatIsNoReadableDirectory) {
  TempDir dir;
  writeFile(dir / "file.ttf", "not a font");
  const struct {
    json arg;
    std::string want;
  } cases[] = {
      {dir / "missing", "open " + dir.path() + "/missing: no such file or directory"},
      {dir / "file.ttf", "open " + dir.path() + "/file.ttf: not a directory"},
      {json(3), "Mapnik.RegisterFonts: argument is not a text"},
  };
  for (const auto& c : cases) {
    auto r = call("Mapnik.RegisterFonts", c.arg);
    ASSERT_FALSE(r.ok()) << c.want;
    EXPECT_EQ(r.error().text(), c.want);
  }
}

}  // namespace
}  // namespace quorbel::cmd::mapnikplugin
