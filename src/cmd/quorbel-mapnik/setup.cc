/*
 * Readies the process for Mapnik by setting an environment variable for PROJ and filling Mapnik's
 * process-wide datasource and font registries.
 */
#include "cmd/quorbel-mapnik/setup.h"

#include <cstdlib>
#include <mapnik/datasource_cache.hpp>
#include <mapnik/font_engine_freetype.hpp>

namespace quorbel::cmd::mapnikplugin {

void AllowProjInitFiles() { setenv("PROJ_USE_PROJ4_INIT_RULES", "YES", 0); }

base::Status RegisterMapnikDefaults(const std::string& inputPlugins, const std::string& fonts) {
  mapnik::datasource_cache::instance().register_datasources(inputPlugins);
  // The cache is shared by the process, so plug-ins registered earlier count too.
  if (mapnik::datasource_cache::instance().plugin_names().empty()) {
    return base::Error("no Mapnik datasource plug-ins in " + inputPlugins);
  }
  mapnik::freetype_engine::register_fonts(fonts, true);
  return std::nullopt;
}

}  // namespace quorbel::cmd::mapnikplugin
