/*
 * Draws an image by running the mapserv program once per call with a GetMap query built from the
 * request. Render makes the style path absolute, passes the query to runCGI, and reads the outcome
 * from the recorder that runCGI fills. Status, content type and body together decide between image
 * bytes and an error.
 */
#include "render/mapserver.h"

#include <cmath>
#include <cstdio>

#include "base/path.h"
#include "render/exec_lookup.h"
#include "render/query.h"

namespace quorbel::render {

namespace {

// Fixed notation with six decimals.
std::string fixed6(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // The longest finite double in this form has 318 characters.
  char buf[400];
  // The count returned by snprintf leaves out the closing NUL, so it is the length of the text.
  int n = std::snprintf(buf, sizeof buf, "%.6f", v);
  return std::string(buf, size_t(n));
}

}  // namespace

std::string getMapQuery(const std::string& mapfile, const Request& req) {
  const auto& b = req.BBOX;
  return encodeQuery({
      {"BBOX", fixed6(b[0]) + "," + fixed6(b[1]) + "," + fixed6(b[2]) + "," + fixed6(b[3])},
      {"FORMAT", req.Format},
      {"HEIGHT", std::to_string(req.Height)},
      {"LAYERS", "map"},
      {"MAP", mapfile},
      {"REQUEST", "GetMap"},
      {"SERVICE", "WMS"},
      {"SRS", "EPSG:" + std::to_string(req.EPSGCode)},
      {"STYLES", ""},
      {"VERSION", "1.1.1"},
      {"WIDTH", std::to_string(req.Width)},
  });
}

base::Result<std::string> MapServer::Render(const std::string& styleFile,
                                            const Request& req) const {
  std::string path = styleFile;
  // mapserv runs in the style file's own directory, so a relative MAP would be resolved twice:
  // sub/a.map would be sought as sub/sub/a.map.
  if (!base::IsAbs(path)) {
    if (auto abs = base::Abs(path)) path = *abs;
  }
  auto cgiReq = newCGIRequest("GET", "/?" + getMapQuery(path, req));
  if (!cgiReq) return cgiReq.error();
  responseRecorder rec;
  // Nothing is returned here; a program that cannot be started also shows up in rec, as status 500
  // with the reason as its body.
  runCGI(bin_, *cgiReq, base::Dir(path), rec, options_);

  if (rec.Code == 200) {
    std::string type = headerValue(rec.HeaderMap, "Content-type");
    // An answer without a content type passes as an image. Otherwise the type must begin with
    // "image", so parameters after it do no harm.
    if (!type.empty() && type.rfind("image", 0) != 0) {
      return base::Error(" mapserv CGI did not return image (" + headerText(rec.HeaderMap) + ")\n" +
                         rec.Body);
    }
    return std::move(rec.Body);
  }
  return base::Error("error while calling mapserv CGI (status " + std::to_string(rec.Code) +
                     "): " + rec.Body);
}

base::Result<std::shared_ptr<MapServer>> NewMapServer() {
  auto bin = LookPath("mapserv");
  if (!bin) return bin.error();
  return std::make_shared<MapServer>(std::move(*bin));
}

}  // namespace quorbel::render
