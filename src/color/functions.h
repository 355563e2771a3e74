// The colour functions behind the style-sheet functions lighten, darken,
// saturate, desaturate, fadein, fadeout, spin and -qb-set-hue, and colour
// multiplication. Amounts are fractions of the full range (0.1 = 10%).
#pragma once

#include "color/color.h"

namespace quorbel::color {

RGBA Lighten(RGBA c, double amount);
RGBA Darken(RGBA c, double amount);
RGBA Saturate(RGBA c, double amount);
RGBA Desaturate(RGBA c, double amount);
RGBA FadeIn(RGBA c, double amount);
RGBA FadeOut(RGBA c, double amount);
RGBA Spin(RGBA c, double amount);
RGBA Multiply(RGBA c, double factor);
// c with the HUSL hue of hue_source.
RGBA SetHue(RGBA c, RGBA hue_source);

// x limited to 0..1; NaN stays NaN, and -0 comes out as +0.
double clamp(double x);

}  // namespace quorbel::color
