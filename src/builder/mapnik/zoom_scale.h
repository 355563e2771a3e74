// Zoom levels to the scale denominators that Mapnik limits rules and layers by.
#pragma once

#include <array>
#include <cstdint>

#include "mss/zoom.h"

namespace quorbel::builder::mapnik {

// Row z is the scale denominator of zoom level z, levels 0 to 23.
inline constexpr std::array<int64_t, 24> zoomRanges = {
    1000000000, 500000000, 200000000, 100000000, 50000000, 25000000, 12500000, 6500000,
    3000000,    1500000,   750000,    400000,    200000,   100000,   50000,    25000,
    12500,      5000,      2500,      1500,      750,      500,      250,      100};

// The limits of a zoom range; 0 means no limit.
struct ScaleLimits {
  int64_t max = 0;  // the upper limit: row of the lowest level
  int64_t min = 0;  // the lower limit: row of the level after the highest
};

// The lowest level above 0 gives the upper limit; the highest level below
// 22 gives the lower limit (row l + 1). Levels from 24 up have no row of
// their own and take the deepest row, 23, so no level reads past the table.
// An empty range (a selector no zoom level satisfies) gets limits that no
// scale meets, so its rule never draws instead of drawing everywhere.
ScaleLimits scaleLimits(mss::ZoomRange z);

}  // namespace quorbel::builder::mapnik
