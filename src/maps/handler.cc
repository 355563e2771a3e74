/*
 * Answers preview image requests: it parses the map parameters, settles on a style file and has
 * MapServer or Mapnik draw it. When no style file is named, styleParams turns the form values into
 * paths, and the builder cache makes the style from them. render returns at the first failure,
 * with 400 for unusable style parameters and 500 for the other errors. Headers and body of the
 * image are set only once it has been drawn completely.
 */
#include "maps/handler.h"

#include "base/log.h"
#include "base/path.h"
#include "builder/mapserver/map.h"
#include "maps/params.h"
#include "maps/paths.h"

namespace quorbel::maps {

namespace {

base::Status checkInside(const std::string& stylesDir, const std::string& value,
                         const std::string& joined) {
  // An absolute value fails by itself, even where the joined path would lie inside the directory.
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
    // Checked against stylesDir, not baseDir: with base "a", the value "../b/p.mml" leads to
    // b/p.mml below stylesDir and passes.
    if (auto err = checkInside(stylesDir, m, out.MML)) return *err;
  }
  if (std::string list = request.FormValue("mss"); !list.empty()) {
    std::vector<std::string> paths;
    size_t start = 0;
    while (true) {
      size_t comma = list.find(',', start);
      // For "a.mss,b.mss" the first comma is at 5 and gives "a.mss"; start becomes 6, no comma
      // follows, and the rest "b.mss" is the last part.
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

void quorbeld::render(http::Response& response, http::Request& request) const {
  auto req = ParseMapRequest(request);
  if (!req) {
    std::string text = ErrorText(req.error());
    base::Log(text);
    return http::PlainError(response, 500, text);
  }

  const std::string renderer = req->First("RENDERER");
  const builder::MapMaker* maker = defaultMaker;
  // Maker and flag must change together, since the style one maker builds goes to the renderer the
  // flag selects. A RENDERER other than the two names below keeps the default for both.
  bool useMapServer = defaultMaker == &builder::mapserver::Maker;
  if (renderer == "mapnik") {
    maker = mapnikMaker;
    useMapServer = false;
  } else if (renderer == "mapserver") {
    maker = &builder::mapserver::Maker;
    useMapServer = true;
  }

  std::string styleFile = req->First("FILE");
  if (styleFile.empty()) {
    auto paths = styleParams(config.StylesDir, request);
    if (!paths) {
      base::Log(paths.error().text());
      return http::PlainError(response, 400, paths.error().text());
    }
    if (paths->MML.empty()) {
      base::Log("missing mml param in request");
      return http::PlainError(response, 400, "missing mml param");
    }
    // Without an mss value the cache gets an empty list.
    auto built = builderCache->StyleFile(*maker, paths->MML,
                                         paths->MSS.value_or(std::vector<std::string>{}));
    if (!built) {
      base::Log(built.error().text());
      return http::PlainError(response, 500, built.error().text());
    }
    styleFile = std::move(built).value();
  }

  quorbel::render::Request rreq;
  rreq.Width = req->Width;
  rreq.Height = req->Height;
  rreq.BBOX = {req->BBOX.MinX, req->BBOX.MinY, req->BBOX.MaxX, req->BBOX.MaxY};
  rreq.EPSGCode = req->EPSGCode;
  rreq.Format = req->Format;

  // Only an initial value; both branches below replace it.
  base::Result<std::string> image = base::Error("");
  if (useMapServer) {
    // MapServer reads the MIME type the client sent, not the mapped name.
    rreq.Format = req->First("FORMAT");
    // A renderer that is absent becomes an error result, so it ends in the same 500 answer as a
    // failed drawing.
    image = mapserverRenderer ? mapserverRenderer->Render(styleFile, rreq)
                              : base::Result<std::string>(base::Error("mapserver not initialized"));
  } else {
    image = mapnikRenderer ? mapnikRenderer->Render(styleFile, rreq)
                           : base::Result<std::string>(base::Error("mapnik not initialized"));
  }
  if (!image) return internalError(response, request, image.error().text());

  response.status = 200;
  response.headers.Set("Content-Type", "image/png");
  // The size has to be taken before the next line moves the image out.
  response.headers.Set("Content-Length", std::to_string(image->size()));
  response.body = std::move(image).value();
}

}  // namespace quorbel::maps
