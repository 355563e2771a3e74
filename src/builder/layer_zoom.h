// The zoom levels a project layer draws at, for the writers' layer limits.
#pragma once

#include <vector>

#include "mml/mml.h"
#include "mss/rule.h"
#include "mss/zoom.h"

namespace quorbel::builder {

// The levels of the layer's rules (all levels without rules) that the
// project's minzoom and maxzoom allow: minzoom 5.5 starts at level 6,
// maxzoom 9.5 ends at level 9. The range is empty when the two exclude
// every level the rules draw at.
mss::ZoomRange LayerZoom(const mml::Layer& layer, const std::vector<mss::Rule>& rules);

}  // namespace quorbel::builder
