#include "color/husl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/text.h"
#include "color/color.h"
#include "color/functions.h"

namespace quorbel::color {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// True when a and b differ by at most a few units in the last place of a
// value of the given scale (360 for hues, 100 for saturation and lightness,
// 1 for channels). Results near zero come from cancellation, so the scale,
// not the value, sets the unit.
bool Near(double a, double b, double scale) { return std::fabs(a - b) <= 8 * kEps * scale; }

struct Triple {
  double a, b, c;
};

std::string Show(const std::array<double, 3>& v) {
  std::string s;
  for (double x : v) {
    base::AppendNumber(s, x);
    s += " ";
  }
  return s;
}

struct ToHuslCase {
  Triple rgb;
  Triple want;  // h, s, l
};

TEST(Husl, FromRGB) {
  const ToHuslCase cases[] = {
      {{1, 0, 0}, {12.177050630061776, 100.0000000000022, 53.23711559542933}},
      {{0, 1, 0}, {127.71501294924047, 100.00000000000222, 87.735519109659734}},
      {{0, 0, 1}, {265.8743202181779, 100.00000000000082, 32.300872903980022}},
      {{0.2, 0.4, 0.6}, {246.94244026181201, 78.451174456481851, 42.009163494482195}},
      {{1, 0xeb / 255.0, 0xcd / 255.0},
       {60.692625536081408, 100.00000000003084, 93.919846845324031}},
      // Dark enough for the linear parts of both lightness curves.
      {{0.01, 0.002, 0.003}, {2.5084674720055675, 46.491332350565607, 0.26380896709988549}},
      // A grey keeps a hue from rounding, with almost no saturation.
      {{0.5, 0.5, 0.5}, {19.308672934889184, 2.1034776356773638e-12, 53.388964741114151}},
      // White is the lightness end: saturation 0, lightness exactly 100.
      {{1, 1, 1}, {19.916405993809086, 0, 100}},
  };
  for (const auto& c : cases) {
    const auto got = rgb2husl(c.rgb.a, c.rgb.b, c.rgb.c);
    EXPECT_TRUE(Near(got[0], c.want.a, 360) && Near(got[1], c.want.b, 100) &&
                Near(got[2], c.want.c, 100))
        << "rgb " << c.rgb.a << " " << c.rgb.b << " " << c.rgb.c << " gives " << Show(got);
  }
  // Black is exact: the all-zero branch.
  const auto black = rgb2husl(0, 0, 0);
  EXPECT_EQ(black[0], 0);
  EXPECT_EQ(black[1], 0);
  EXPECT_EQ(black[2], 0);
}

TEST(Husl, ToRGB) {
  const ToHuslCase cases[] = {
      // here rgb is the result of want as husl
      {{0.91752254668374689, 6.8078355452971806e-14, 0.39385147528204201}, {0, 100, 50}},
      {{0.91752254668374666, 6.8190418589519905e-14, 0.39385147528204234}, {360, 100, 50}},
      {{0.36670150323083467, 0.50227986365685906, 0.32063620520010533}, {120, 50, 50}},
      {{0.13265656905240211, 0.28207959581395575, 0.45697691062137685}, {250, 80, 30}},
      // Not clamped: blue comes out just above 1.
      {{0.97159564809648769, 0.84750897193049035, 1.0000000000000087}, {300, 100, 90}},
      {{0.079160415317694133, 0.062913368350676041, 0.053854329144499884}, {40, 20, 5}},
      {{0.99999999999995237, 1.0000000000000171, 1.0000000000000127}, {10, 100, 100}},
  };
  for (const auto& c : cases) {
    const auto got = husl2rgb(c.want.a, c.want.b, c.want.c);
    EXPECT_TRUE(Near(got[0], c.rgb.a, 1) && Near(got[1], c.rgb.b, 1) && Near(got[2], c.rgb.c, 1))
        << "husl " << c.want.a << " " << c.want.b << " " << c.want.c << " gives " << Show(got);
  }
  // Lightness 0 (and below the black end) gives exact black whatever the rest.
  for (const Triple& hsl : {Triple{10, 100, 0}, Triple{200, 50, 1e-9}, Triple{0, 0, -5}}) {
    const auto got = husl2rgb(hsl.a, hsl.b, hsl.c);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(got[2], 0);
  }
}

TEST(Husl, ThereAndBackIsCloseButNotExact) {
  for (int r = 0; r <= 255; r += 51) {
    for (int g = 0; g <= 255; g += 15) {
      for (int b = 0; b <= 255; b += 17) {
        const RGBA c{r / 255.0, g / 255.0, b / 255.0, 0.75};
        const RGBA back = c.HuSL().RGB();
        EXPECT_NEAR(back.R, c.R, 1e-12) << r << " " << g << " " << b;
        EXPECT_NEAR(back.G, c.G, 1e-12) << r << " " << g << " " << b;
        EXPECT_NEAR(back.B, c.B, 1e-12) << r << " " << g << " " << b;
        EXPECT_EQ(back.A, 0.75);
      }
    }
  }
}

TEST(Husl, MethodsCopyAlpha) {
  const HuSLA h = RGBA{1, 0, 0, 0.25}.HuSL();
  EXPECT_EQ(h.A, 0.25);
  EXPECT_TRUE(Near(h.H, 12.177050630061776, 360));
  EXPECT_EQ((HuSLA{120, 50, 50, 0.5}.RGB().A), 0.5);
}

TEST(SetHue, TakesOnlyTheHue) {
  const RGBA black{0, 0, 0, 1};
  for (const RGBA& source : {RGBA{1, 0, 0, 1}, RGBA{0.2, 0.4, 0.6, 1}, RGBA{1, 1, 1, 1}}) {
    EXPECT_EQ(SetHue(black, source), black);
    const RGBA white = SetHue({1, 1, 1, 0.5}, source);
    EXPECT_NEAR(white.R, 1, 1e-12);
    EXPECT_NEAR(white.G, 1, 1e-12);
    EXPECT_NEAR(white.B, 1, 1e-12);
    EXPECT_EQ(white.A, 0.5);
  }
  // Red with its own hue comes back just under 1, which truncates to fe.
  const RGBA red = SetHue({1, 0, 0, 1}, {1, 0, 0, 1});
  EXPECT_LT(red.R, 1);
  EXPECT_TRUE(Near(red.R, 0.99999999999998701, 1));
  EXPECT_TRUE(Near(red.G, 1.5936638727426233e-13, 1));
  EXPECT_TRUE(Near(red.B, -3.092942568727608e-15, 1));
  EXPECT_EQ(red.String(), "#fe0000");
  // The hue of the source, the saturation, lightness and alpha of c.
  const RGBA c{0.2, 0.4, 0.6, 0.3};
  const RGBA got = SetHue(c, {0, 1, 0, 1});
  const HuSLA own = c.HuSL(), mixed = got.HuSL();
  EXPECT_NEAR(mixed.H, 127.71501294924047, 1e-9);
  EXPECT_NEAR(mixed.S, own.S, 1e-9);
  EXPECT_NEAR(mixed.L, own.L, 1e-9);
  EXPECT_EQ(got.A, 0.3);
}

TEST(Husl, NaNInputsAreDefined) {
  const HuSLA h = RGBA{kNaN, 0, 0, 1}.HuSL();
  EXPECT_TRUE(std::isnan(h.L));
  const RGBA back = HuSLA{kNaN, 50, 50, 1}.RGB();
  EXPECT_TRUE(std::isnan(back.R) && std::isnan(back.G) && std::isnan(back.B));
  EXPECT_EQ(back.String(), "#000000");
  EXPECT_EQ(SetHue({kNaN, 0, 0, 1}, {1, 0, 0, 1}).A, 1);
}

}  // namespace
}  // namespace quorbel::color
