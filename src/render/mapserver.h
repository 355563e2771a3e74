// MapServer's CGI program "mapserv", run once per image with a WMS 1.1.1
// GetMap query.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "render/cgi.h"
#include "render/request.h"

namespace quorbel::render {

class MapServer {
 public:
  explicit MapServer(std::string bin) : bin_(std::move(bin)) {}

  // The image that mapserv draws of the style file for req. A relative
  // path is taken from the working directory; mapserv runs in the file's
  // directory. Fails when mapserv answers anything but an image.
  base::Result<std::string> Render(const std::string& styleFile, const Request& req) const;

  const std::string& bin() const { return bin_; }
  // Bounds of one run; the defaults suit a server.
  void setOptions(const cgiOptions& options) { options_ = options; }

 private:
  std::string bin_;
  cgiOptions options_;
};

// MapServer with the "mapserv" found on the search path, or the lookup's
// error.
base::Result<std::shared_ptr<MapServer>> NewMapServer();

// The encoded GetMap query for the absolute style file path.
std::string getMapQuery(const std::string& mapfile, const Request& req);

}  // namespace quorbel::render
