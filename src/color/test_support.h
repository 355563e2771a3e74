// Helpers shared by the colour tests.
#pragma once

#include <string>

#include "base/text.h"
#include "color/color.h"

namespace quorbel::color::testing {

// The channels as "{r g b a}" for failure messages, exact where String()
// rounds.
inline std::string Show(const RGBA& c) {
  std::string s = "{";
  for (double v : {c.R, c.G, c.B, c.A}) {
    base::AppendNumber(s, v);
    s += " ";
  }
  s.back() = '}';
  return s;
}

}  // namespace quorbel::color::testing
