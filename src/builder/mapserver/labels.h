// LABEL helpers.
#pragma once

#include <string>

#include "builder/mapserver/block.h"
#include "mss/properties.h"

namespace quorbel::builder::mapserver {

// Font sizes in the style sheet are in pixels at 90.7 dpi; MapServer's are
// points at 72 dpi.
inline constexpr double kSizeFactor = 72 / 90.7;  // 0.7938257993384785
inline constexpr double kHaloFactor = 2 * kSizeFactor;

// OFFSET (only for a displacement) and POSITION from text-dx and text-dy.
void addOffsetPosition(Block& label, const mss::Properties& p);

// The WRAP value: a text already in single quotes (at least three bytes)
// stays single-quoted, anything else is double-quoted; escaped either way.
std::string wrapText(const std::string& s);

}  // namespace quorbel::builder::mapserver
