// Loading style files into Mapnik and drawing them with its AGG renderer.
#pragma once

#include <string>

#include "base/error.h"
#include "cmd/quorbel-mapnik/map_cache.h"
#include "render/request.h"

namespace quorbel::cmd::mapnikplugin {

// The largest width and height of an image: a 4096x4096 image takes 64 MiB
// while it is drawn, and a preview tile is far smaller.
inline constexpr int64_t kMaxImageSide = 4096;

// Loads the style file strictly, as the server's previews should show what
// Mapnik refuses rather than hide it; Mapnik's message on failure.
base::Result<MapPtr> LoadMap(const std::string& path);

// Checks the size, the box and the format of req before anything is drawn.
base::Status CheckRequest(const render::Request& req);

// Draws a copy of m at req's size over req's BBOX (taken in the map's own
// reference system) and encodes it in req's format: "png256" (palette),
// "png32" (full colour with alpha) or "jpeg".
base::Result<std::string> DrawImage(const mapnik::Map& m, const render::Request& req);

}  // namespace quorbel::cmd::mapnikplugin
