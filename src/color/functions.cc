#include "color/functions.h"

#include "base/num.h"

namespace quorbel::color {

// base::Min/Max keep NaN and turn -0 into +0 at the lower bound, so a
// channel of 0 scaled by a negative factor comes out as a plain 0.
double clamp(double x) { return base::Max(base::Min(x, 1), 0); }

RGBA Lighten(RGBA c, double amount) {
  HSLA h = c.HSL();
  h.L = clamp(h.L + amount);
  return h.RGB();
}

RGBA Darken(RGBA c, double amount) {
  HSLA h = c.HSL();
  h.L = clamp(h.L - amount);
  return h.RGB();
}

RGBA Saturate(RGBA c, double amount) {
  HSLA h = c.HSL();
  h.S = clamp(h.S + amount);
  return h.RGB();
}

RGBA Desaturate(RGBA c, double amount) {
  HSLA h = c.HSL();
  h.S = clamp(h.S - amount);
  return h.RGB();
}

RGBA FadeIn(RGBA c, double amount) {
  HSLA h = c.HSL();
  h.A = clamp(h.A + amount);
  return h.RGB();
}

RGBA FadeOut(RGBA c, double amount) {
  HSLA h = c.HSL();
  h.A = clamp(h.A - amount);
  return h.RGB();
}

RGBA Spin(RGBA c, double amount) {
  HSLA h = c.HSL();
  // The amount comes divided by 100 like every colour-function argument,
  // so 0.3 is 30 degrees. One correction only; a hue of exactly 360 is left
  // and converts like 0.
  h.H = h.H + 100 * amount;
  if (h.H < 0) {
    h.H += 360;
  } else if (h.H > 360) {
    h.H -= 360;
  }
  return h.RGB();
}

RGBA Multiply(RGBA c, double factor) {
  return RGBA{clamp(c.R * factor), clamp(c.G * factor), clamp(c.B * factor), c.A};
}

RGBA SetHue(RGBA c, RGBA hue_source) {
  const HuSLA own = c.HuSL();
  const HuSLA source = hue_source.HuSL();
  return HuSLA{source.H, own.S, own.L, own.A}.RGB();
}

}  // namespace quorbel::color
