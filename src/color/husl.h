// The HUSL colour space (human-friendly HSL, also known as HSLuv): hue in
// degrees 0..360, saturation and lightness 0..100, through XYZ, CIELUV and
// LCh. The conversions are not exact inverses: a colour there and back
// differs by a few units in the last place and is not clamped.
#pragma once

#include <array>

namespace quorbel::color {

// (h, s, l) of the sRGB channels r, g, b (0..1).
std::array<double, 3> rgb2husl(double r, double g, double b);
// (r, g, b) of the HUSL colour h, s, l.
std::array<double, 3> husl2rgb(double h, double s, double l);

}  // namespace quorbel::color
