// The preview image route and what the web server's handlers share: the
// style paths named by a request's form values, and the answer to a
// failure inside a handler.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "builder/cache.h"
#include "builder/contract.h"
#include "config/config.h"
#include "http/message.h"
#include "render/mapnik.h"
#include "render/mapserver.h"

namespace quorbel::maps {

// The project file and style sheets a request names.
struct StylePaths {
  std::string MML;                              // "" when none was given
  std::optional<std::vector<std::string>> MSS;  // none when none was given
};

// The form values "base", "mml" and "mss" (exact names; a form body's
// values come before the query's) joined below stylesDir: mml below the
// base directory, mss split at "," with each part below it (an empty part
// naming the base directory itself). A value that is absolute, or that
// leads outside stylesDir through ".." or a symbolic link, fails.
base::Result<StylePaths> styleParams(const std::string& stylesDir, const http::Request& request);

// Logs text as one line and answers status 500 with the body
// "internal error" and no header of its own.
void internalError(http::Response& response, const http::Request& request, const std::string& text);

// The web server's state: made once at start-up and only read afterwards
// by every handler, which may run side by side.
struct quorbeld {
  quorbel::config::Quorbel config;
  std::shared_ptr<builder::Cache> builderCache;
  // Maker2, or Maker3 when the plug-in renders with Mapnik 3.
  const builder::MapMaker* mapnikMaker = nullptr;
  // For requests that name no renderer.
  const builder::MapMaker* defaultMaker = nullptr;
  // Absent when the plug-in was not found or did not start.
  std::shared_ptr<quorbel::render::Mapnik> mapnikRenderer;
  // Absent when "mapserv" was not found.
  std::shared_ptr<quorbel::render::MapServer> mapserverRenderer;

  // The preview image route: WIDTH, HEIGHT, BBOX, FORMAT, RENDERER and FILE
  // from the query (any letter case), the style built through the cache
  // unless FILE names one, the image from the chosen renderer.
  void render(http::Response& response, http::Request& request) const;
};

}  // namespace quorbel::maps
