// Colour values: parsing style-sheet colour texts, the two text forms, and
// the conversions between RGB, HSL and HUSL.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace quorbel::color {

struct HSLA;
struct HuSLA;

// Channels and alpha in 0..1 (sRGB).
struct RGBA {
  double R = 0, G = 0, B = 0, A = 0;

  // "#rrggbb" when A is exactly 1, else "rgba(%d, %d, %d, %.5f)".
  std::string String() const;
  // "#rrggbb"; alpha ignored.
  std::string Hex() const;
  HSLA HSL() const;
  HuSLA HuSL() const;

  bool operator==(const RGBA&) const = default;
};

// Hue in degrees, saturation and lightness in 0..1.
struct HSLA {
  double H = 0, S = 0, L = 0, A = 0;
  RGBA RGB() const;
  bool operator==(const HSLA&) const = default;
};

// Hue in degrees 0..360, saturation and lightness 0..100.
struct HuSLA {
  double H = 0, S = 0, L = 0, A = 0;
  RGBA RGB() const;
  bool operator==(const HuSLA&) const = default;
};

// A colour from a style-sheet colour text: "#rgb", "#rrggbb", "transparent"
// or a CSS colour name (exact spelling). Errors: "empty color",
// "unknown color", "invalid hex color", "hex color not 3 or 6 chars long".
base::Result<RGBA> Parse(std::string_view text);
// Hex digits with one optional leading "#".
base::Result<RGBA> parseHex(std::string_view text);

}  // namespace quorbel::color
