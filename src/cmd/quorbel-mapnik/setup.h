// What the plug-in prepares before it answers its first call.
#pragma once

#include <string>

#include "base/error.h"

namespace quorbel::cmd::mapnikplugin {

// PROJ 6 and later refuse the "+init=epsg:3857" of the converter's styles
// unless this is set; a value the user set is left alone. Must run before
// Mapnik or PROJ is first used.
void AllowProjInitFiles();

// Registers Mapnik's datasource plug-ins and its own fonts. Fails when no
// datasource plug-in was found, as no style with data could load.
base::Status RegisterMapnikDefaults(const std::string& inputPlugins, const std::string& fonts);

}  // namespace quorbel::cmd::mapnikplugin
