#include "builder/layer_zoom.h"

#include <cmath>

namespace quorbel::builder {

namespace {

constexpr int kDeepest = 30;

// Levels from `from` on; empty past the deepest level.
mss::ZoomRange from(double level) {
  if (std::isnan(level) || level <= 0) return mss::AllZoom;
  if (level > kDeepest) return mss::InvalidZoom;
  return mss::newZoomRange(mss::GTE, static_cast<int64_t>(std::ceil(level)));
}

// Levels up to `to`; empty below level 0.
mss::ZoomRange upTo(double level) {
  if (std::isnan(level) || level >= kDeepest) return mss::AllZoom;
  if (level < 0) return mss::InvalidZoom;
  return mss::newZoomRange(mss::LTE, static_cast<int64_t>(std::floor(level)));
}

}  // namespace

mss::ZoomRange LayerZoom(const mml::Layer& layer, const std::vector<mss::Rule>& rules) {
  mss::ZoomRange z = rules.empty() ? mss::AllZoom : mss::RulesZoom(rules);
  if (layer.MinZoom) z = z.combine(from(*layer.MinZoom));
  if (layer.MaxZoom) z = z.combine(upTo(*layer.MaxZoom));
  return z;
}

}  // namespace quorbel::builder
