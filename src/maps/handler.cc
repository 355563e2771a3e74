#include "maps/handler.h"

#include "base/log.h"
#include "base/path.h"
#include "maps/paths.h"

namespace quorbel::maps {

namespace {

base::Status checkInside(const std::string& stylesDir, const std::string& value,
                         const std::string& joined) {
  if (base::IsAbs(value) || !InsideDir(stylesDir, joined)) {
    return base::Error("path outside the styles directory: " + value);
  }
  return std::nullopt;
}

}  // namespace

base::Result<StylePaths> styleParams(const std::string& stylesDir, const http::Request& request) {
  StylePaths out;
  std::string baseDir = stylesDir;
  if (std::string b = request.FormValue("base"); !b.empty()) {
    baseDir = base::Join({stylesDir, b});
    if (auto err = checkInside(stylesDir, b, baseDir)) return *err;
  }
  if (std::string m = request.FormValue("mml"); !m.empty()) {
    out.MML = base::Join({baseDir, m});
    if (auto err = checkInside(stylesDir, m, out.MML)) return *err;
  }
  if (std::string list = request.FormValue("mss"); !list.empty()) {
    std::vector<std::string> paths;
    size_t start = 0;
    while (true) {
      size_t comma = list.find(',', start);
      std::string part = list.substr(start, comma == std::string::npos ? comma : comma - start);
      std::string path = base::Join({baseDir, part});
      if (auto err = checkInside(stylesDir, part, path)) return *err;
      paths.push_back(std::move(path));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    out.MSS = std::move(paths);
  }
  return out;
}

void internalError(http::Response& response, const http::Request&, const std::string& text) {
  base::Log(text);
  response.status = 500;
  response.body = "internal error";
}

}  // namespace quorbel::maps
