// The keyword values Mapnik 3.1 accepts for the attributes the writer fills
// from keyword-valued properties. Mapnik's strict load refuses a whole
// document for one word it does not know, so such a value is left out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "builder/mapnik/map.h"
#include "mss/properties.h"

namespace quorbel::builder::mapnik {

// The property's text at the set's default instance, as GetString reads it;
// a word Mapnik refuses for it reads as absent and notes the declaration's
// log line (property, value and position) in steps.
std::optional<std::string> acceptedText(const mss::Properties& p, const std::string& name,
                                        Map::sharedSteps& steps);

}  // namespace quorbel::builder::mapnik
