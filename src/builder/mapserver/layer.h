// LAYER and CLASS helpers: scale limits from zoom ranges and the EXPRESSION
// text of a rule's filters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "builder/mapserver/block.h"
#include "mml/mml.h"
#include "mss/rule.h"
#include "mss/zoom.h"

namespace quorbel::builder::mapserver {

// MAXSCALEDENOM when the range starts above level 0, MINSCALEDENOM when it
// ends below level 22. A range that starts beyond the table (level 24 and
// up) gets the table's last row.
void addScaleLimits(Block& b, mss::ZoomRange z);

// The filters as a MapServer logical expression, "" for none:
// ('[type]' = "residential"), (([a] > 5) AND ([b] = null)).
std::string fmtFilters(const std::vector<mss::Filter>& filters);

// "LINE", "POLYGON", "POINT", or "" for a type without a keyword.
std::string_view layerTypeKeyword(mml::GeometryType t);

}  // namespace quorbel::builder::mapserver
