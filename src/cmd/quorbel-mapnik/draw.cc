/*
 * Turns a style file and a request into the bytes of an encoded image. LoadMap gives a shared map
 * that is only read; DrawImage checks the request, then sizes, places and renders a copy of that
 * map. Standard exceptions thrown while Mapnik loads or draws come back as base::Error.
 */
#include "cmd/quorbel-mapnik/draw.h"

#include <cmath>
#include <mapnik/agg_renderer.hpp>
#include <mapnik/image.hpp>
#include <mapnik/image_util.hpp>
#include <mapnik/load_map.hpp>
#include <mapnik/map.hpp>

#include "base/text.h"

namespace quorbel::cmd::mapnikplugin {

namespace {

// Mapnik's encoder names for the channel's formats.
const char* encoderFor(const std::string& format) {
  if (format == "png256") return "png8";
  if (format == "png32") return "png32";
  if (format == "jpeg") return "jpeg";
  // CheckRequest takes null as an unknown format, so a name added above is accepted there at once,
  // while its message lists the names by hand.
  return nullptr;
}

}  // namespace

base::Result<MapPtr> LoadMap(const std::string& path) {
  try {
    auto m = std::make_shared<mapnik::Map>();
    mapnik::load_map(*m, path, true);
    return MapPtr(std::move(m));
  } catch (const std::exception& e) {
    return base::Error(e.what());
  }
}

base::Status CheckRequest(const render::Request& req) {
  if (req.Width < 1 || req.Height < 1 || req.Width > kMaxImageSide || req.Height > kMaxImageSide) {
    return base::Error("image size " + std::to_string(req.Width) + "x" +
                       std::to_string(req.Height) + " is not within 1x1 to " +
                       std::to_string(kMaxImageSide) + "x" + std::to_string(kMaxImageSide));
  }
  const auto& b = req.BBOX;
  bool finite =
      std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]);
  // Equal edges are refused as well: [1 0 1 1] has no width.
  if (!finite || !(b[0] < b[2]) || !(b[1] < b[3])) {
    std::string text = "invalid BBOX [";
    for (size_t i = 0; i < b.size(); ++i) text += (i ? " " : "") + base::FormatNumber(b[i]);
    return base::Error(text + "]");
  }
  if (!encoderFor(req.Format)) {
    return base::Error("unknown format " + base::Quote(req.Format) +
                       " (want png256, png32 or jpeg)");
  }
  return std::nullopt;
}

base::Result<std::string> DrawImage(const mapnik::Map& loaded, const render::Request& req) {
  if (auto err = CheckRequest(req)) return *err;
  try {
    // resize and zoom_to_box change the map, and the loaded one may be in use by other renders.
    mapnik::Map m(loaded);
    // The size comes before the box because Mapnik fits the box to the aspect ratio of the image.
    m.resize(unsigned(req.Width), unsigned(req.Height));
    m.zoom_to_box(mapnik::box2d<double>(req.BBOX[0], req.BBOX[1], req.BBOX[2], req.BBOX[3]));
    mapnik::image_rgba8 image(int(req.Width), int(req.Height));
    mapnik::agg_renderer<mapnik::image_rgba8> renderer(m, image);
    renderer.apply();
    // CheckRequest has already refused the formats for which encoderFor answers null.
    return mapnik::save_to_string(image, encoderFor(req.Format));
  } catch (const std::exception& e) {
    return base::Error(e.what());
  }
}

}  // namespace quorbel::cmd::mapnikplugin
