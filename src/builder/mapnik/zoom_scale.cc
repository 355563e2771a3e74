#include "builder/mapnik/zoom_scale.h"

#include <algorithm>

namespace quorbel::builder::mapnik {

ScaleLimits scaleLimits(mss::ZoomRange z) {
  ScaleLimits s;
  if (z == mss::AllZoom) return s;
  if (z == mss::InvalidZoom) {
    // The upper limit below the lower one: Mapnik draws at no scale.
    s.max = zoomRanges.back();
    s.min = zoomRanges.front();
    return s;
  }
  constexpr int deepest = static_cast<int>(zoomRanges.size()) - 1;
  int f = z.First();
  if (f > 0) s.max = zoomRanges[std::min(f, deepest)];
  int l = z.Last();
  if (l < 22) s.min = zoomRanges[l + 1];
  return s;
}

}  // namespace quorbel::builder::mapnik
