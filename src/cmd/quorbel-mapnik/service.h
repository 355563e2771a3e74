// The plug-in's answers to the three calls of the protocol.
//
//   "Mapnik.Is3"            true: it draws with Mapnik 3
//   "Mapnik.RegisterFonts"  the fonts below a directory, subfolders included
//   "Mapnik.Render"         the encoded image of a style file (see draw.h)
//
// Calls may come from several threads at once. Renders run side by side,
// each on its own copy of a cached map; registering fonts waits for them
// and holds them back while the font engine changes.
#pragma once

#include <nlohmann/json.hpp>
#include <shared_mutex>

#include "base/error.h"
#include "cmd/quorbel-mapnik/map_cache.h"
#include "render/rpc_wire.h"

namespace quorbel::cmd::mapnikplugin {

class Service {
 public:
  explicit Service(size_t cachedMaps = 8);

  base::Result<nlohmann::json> Handle(const render::wireCall& call);

  MapCache& cache() { return cache_; }

 private:
  base::Result<nlohmann::json> registerFonts(const nlohmann::json& argument);
  base::Result<nlohmann::json> render(const nlohmann::json& argument);

  MapCache cache_;
  std::shared_mutex fonts_;
};

}  // namespace quorbel::cmd::mapnikplugin
