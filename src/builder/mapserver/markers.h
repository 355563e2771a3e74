// Marker transforms.
#pragma once

#include <string_view>

namespace quorbel::builder::mapserver {

struct transformation {
  double scale = 0;   // the last scale(n), 0 when there is none
  double rotate = 0;  // the last rotate(n), 0 when there is none
};

// Reads every "rotate(n)" and "scale(n)" with a single plain number from
// left to right; everything else in the text is ignored. A number too large
// for a double reads as infinity.
transformation parseTransform(std::string_view text);

}  // namespace quorbel::builder::mapserver
