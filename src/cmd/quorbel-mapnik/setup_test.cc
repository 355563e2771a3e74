/*
 * Runs both setup functions in one test, first with the PROJ variable unset, then with a user's
 * value in place.
 */
#include "cmd/quorbel-mapnik/setup.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "cmd/quorbel-mapnik/draw.h"
#include "render/test_support.h"

namespace quorbel::cmd::mapnikplugin {
namespace {

using render::testing::ScopedEnv;

TEST(SetupTest, InitFilesAllowedUnlessTheUserDecided) {
  {
    // An inherited value would make AllowProjInitFiles change nothing.
    ScopedEnv unset("PROJ_USE_PROJ4_INIT_RULES", std::nullopt);
    AllowProjInitFiles();
    EXPECT_STREQ(getenv("PROJ_USE_PROJ4_INIT_RULES"), "YES");
    // Registration comes before LoadMap, which needs the datasource plug-ins to open the style's
    // layers.
    ASSERT_EQ(RegisterMapnikDefaults(MAPNIK_INPUT_PLUGINS, MAPNIK_FONTS), std::nullopt);
    // The converter's projection text loads now.
    auto m = LoadMap(QUORBEL_TESTDATA "/halves.xml");
    EXPECT_TRUE(m.ok()) << m.error().text();
  }
  ScopedEnv user("PROJ_USE_PROJ4_INIT_RULES", "NO");
  AllowProjInitFiles();
  EXPECT_STREQ(getenv("PROJ_USE_PROJ4_INIT_RULES"), "NO");
}

}  // namespace
}  // namespace quorbel::cmd::mapnikplugin
