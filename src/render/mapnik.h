// The client of the Mapnik render plug-in program, a child process spoken
// to over an RPC channel on its standard input and output.
//
//   auto m = NewMapnik();             // starts the plug-in, calls nothing
//   m.value()->RegisterFonts(dir);    // "Mapnik.RegisterFonts"
//   m.value()->Is3();                 // "Mapnik.Is3"
//   m.value()->Render(path, req);     // "Mapnik.Render": the image bytes
//
// One value serves every request handler; calls may overlap.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "render/request.h"
#include "render/rpc_client.h"

namespace quorbel::render {

// The plug-in program's name; programs on this platform carry no suffix.
extern const std::string mapnikPluginName;

class Mapnik {
 public:
  // Without a client every call fails with "mapnik plugin not initialized".
  Mapnik() = default;
  explicit Mapnik(std::shared_ptr<rpcClient> client) : client_(std::move(client)) {}

  // Whether the plug-in renders with Mapnik 3; false with the error when
  // the call fails.
  base::Result<bool> Is3() const;
  // Hands the plug-in one font directory; its reply is ignored.
  base::Status RegisterFonts(const std::string& directory) const;
  // The finished image of the style file for req.
  base::Result<std::string> Render(const std::string& styleFile, const Request& req) const;

  const std::shared_ptr<rpcClient>& client() const { return client_; }

 private:
  std::shared_ptr<rpcClient> client_;
};

// Finds the plug-in and starts it (see findMapnikPlugin).
base::Result<std::shared_ptr<Mapnik>> NewMapnik();

// Where NewMapnik finds the plug-in: on the search path dirs (as in PATH),
// else beside the program started as argv0 (made absolute), when a file is
// there; else the search-path error. An empty argv0 (unknown) adds no place.
base::Result<std::string> findMapnikPlugin(std::string_view dirs, std::string_view argv0);

// Starts the plug-in at path and returns its client.
base::Result<std::shared_ptr<Mapnik>> startMapnik(const std::string& path);

// The path by which this program was started (its first command-line
// argument), or "" when it cannot be read.
std::string programArg0();

}  // namespace quorbel::render
