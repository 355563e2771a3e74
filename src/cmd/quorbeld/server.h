// The web server's start-up: options, configuration, build cache, outside
// renderers, default writer and routes.
//
//   Flags f = parseFlags(argc, argv);        // exits 2 on a bad option
//   auto state = makeState(f, armInterrupt);
//   http::Router router;
//   registerRoutes(router, *state, *findAppDir(argv0));
//   http::Server server(http::AccessLog(guarded(f, router.AsHandler())), serverLimits(f));
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "builder/cache.h"
#include "http/router.h"
#include "http/server.h"
#include "maps/handler.h"

namespace quorbel::quorbeld {

struct Flags {
  // Loopback only unless asked otherwise: the server reads and writes the
  // styles directory for whoever can reach it.
  std::string listen = "localhost:7070";
  std::string config = "quorbeld.tml";
  std::string builder = "mapnik";
  bool version = false;
  // The longest request body taken (a project or settings file).
  std::uint64_t maxBody = std::uint64_t{8} << 20;
  // Names besides those of the listen address that requests may address
  // the server by ("name" or "name:port").
  std::vector<std::string> allowHosts;
};

// Time limits of the calls to the Mapnik plug-in.
struct PluginLimits {
  // For all calls at start-up together (RegisterFonts, Is3): a plug-in that
  // does not answer delays start-up by this much at most.
  std::chrono::milliseconds startup{std::chrono::seconds(10)};
  // For each call while serving (Render).
  std::chrono::milliseconds call{std::chrono::minutes(2)};
};

// The options of argv; a bad option prints the error and the usage text
// to standard error and exits with status 2, as does -h.
Flags parseFlags(int argc, const char* const* argv);

// Start-up up to the choice of the default writer: configuration, build
// cache, output directory, then armed (called with the cache once it has
// its destination; the interrupt goes here), then the Mapnik plug-in and
// MapServer. A condition that must end the server comes back as an error
// holding the log line.
base::Result<std::shared_ptr<maps::quorbeld>> makeState(
    const Flags& flags, const std::function<void(std::shared_ptr<builder::Cache>)>& armed,
    const PluginLimits& pluginLimits = {});

// What one client may hold: the HTTP server's defaults with the body limit
// of the flags.
http::Limits serverLimits(const Flags& flags);

// routes behind the same-origin guard, for the names of the listen address
// and the allowed hosts.
http::Handler guarded(const Flags& flags, http::Handler routes);

// The "app" directory beside the program started as argv0, else in the
// working directory; the error "quorbel ./app dir not found" otherwise.
base::Result<std::string> findAppDir(const std::string& argv0);

// The API below "/api/v1", the editor's files under "/quorbel/", and "/"
// redirected there. The state and the router must outlive the server.
base::Status registerRoutes(http::Router& router, std::shared_ptr<const maps::quorbeld> state,
                            const std::string& appDir);

// On the first console interrupt: remove every built style file and end
// the process with status 1.
void armInterrupt(std::shared_ptr<builder::Cache> cache);

}  // namespace quorbel::quorbeld
