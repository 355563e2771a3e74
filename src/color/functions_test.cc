/*
 * Checks the colour functions against worked results, then at their limits: large amounts,
 * negative zero, NaN and infinity. The table of cases is compared exactly, so reordering the
 * arithmetic in a function can fail a row even when the colour looks the same. The table and the
 * range sweep both call through Fn, which lets one loop drive functions of the same signature.
 * Multiply gets tests of its own because it scales the RGB channels directly instead of passing
 * through HSL.
 */
#include "color/functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "base/text.h"
#include "color/test_support.h"

namespace quorbel::color {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing::Show;

using Fn = std::function<RGBA(RGBA, double)>;

// One row of the table: fn(in, amount) must equal want. For Multiply the amount is a plain factor,
// so 3 means three times.
struct FnCase {
  const char* name;
  Fn fn;
  RGBA in;
  double amount;
  RGBA want;
};

TEST(ColourFunctions, ExactResults) {
  const RGBA black{0, 0, 0, 1}, white{1, 1, 1, 1}, red{1, 0, 0, 1};
  // Lighten red by 0.25 moves L from 0.5 to 0.75, which gives {1, 0.5, 0.5}. Darken white by 2
  // takes L to -1, which clamps to 0 and gives black.
  const FnCase cases[] = {
      {"lighten black", Lighten, black, 0.5, {0.5, 0.5, 0.5, 1}},
      {"lighten white", Lighten, white, 0.5, white},
      {"lighten red", Lighten, red, 0.25, {1, 0.5, 0.5, 1}},
      {"darken white", Darken, white, 2, black},
      {"darken red", Darken, red, 0.25, {0.5, 0, 0, 1}},
      {"darken grey", Darken, {0.5, 0.5, 0.5, 1}, 0.15, {0.35, 0.35, 0.35, 1}},
      {"saturate", Saturate, {0.75, 0.25, 0.25, 1}, 0.5, {1, 0, 0, 1}},
      {"saturate grey", Saturate, {0.5, 0.5, 0.5, 1}, 1, {1, 0, 0, 1}},  // hue 0 is red
      {"desaturate", Desaturate, red, 1, {0.5, 0.5, 0.5, 1}},
      {"desaturate half", Desaturate, red, 0.5, {0.75, 0.25, 0.25, 1}},
      {"fadeout", FadeOut, red, 1, {1, 0, 0, 0}},
      {"fadeout more", FadeOut, red, 7, {1, 0, 0, 0}},
      {"fadein", FadeIn, {1, 0, 0, 0.5}, 0.7, red},
      {"fadein zero", FadeIn, {0, 0, 1, 0}, 0.25, {0, 0, 1, 0.25}},
      {"spin red", Spin, red, 0.3, {1, 0.5, 0, 1}},
      {"spin red back", Spin, red, -0.3, {1, 0, 0.50000000000000022, 1}},  // hue 330
      {"spin to 360", Spin, red, 3.6, red},  // 360 is kept and converts like 0
      {"spin past 360", Spin, {1, 0, 1, 1}, 0.7, {1, 0.16666666666666666, 0, 1}},  // 300 + 70 - 360
      {"spin whole degrees", Spin, red, 0.309, {1, 0.5, 0, 1}},  // 30.9 degrees acts as 30
      {"spin grey", Spin, {0.5, 0.5, 0.5, 0.5}, 0.45, {0.5, 0.5, 0.5, 0.5}},
      {"multiply", Multiply, {0.5, 0.4, 0.2, 0.5}, 3, {1, 1, 0.6000000000000001, 0.5}},
      {"multiply negative", Multiply, {0.5, 0.4, 0.2, 0.5}, -1, {0, 0, 0, 0.5}},
      {"multiply half", Multiply, {1, 0.5, 0, 1}, 0.5, {0.5, 0.25, 0, 1}},
  };
  for (const auto& c : cases) {
    const RGBA got = c.fn(c.in, c.amount);
    EXPECT_EQ(got, c.want) << c.name << ": got " << Show(got) << " want " << Show(c.want);
  }
}

// Hue 0 plus 100 * -0.3 is -30, and the single correction adds 360.
TEST(ColourFunctions, SpinByMinusThirtyGivesHue330) {
  const RGBA got = Spin({1, 0, 0, 1}, -0.3);
  EXPECT_EQ(got.HSL().H, 330);
  // Blue is just over 0.5, and 0.5 * 255 = 127.5 prints as 7f, which is 127: the fraction is
  // dropped.
  EXPECT_EQ(got.Hex(), "#ff007f");
}

TEST(ColourFunctions, SpinFarBackStaysInRange) {
  // -1000 degrees is corrected once to -640, a turn of -280 degrees.
  const RGBA got = Spin({1, 0, 0, 1}, -10);
  // -640 and 80 lie two whole turns apart, so they name the same hue. The two paths may round
  // differently, hence the small tolerance.
  const RGBA want = HSLA{80, 1, 0.5, 1}.RGB();
  EXPECT_NEAR(got.R, want.R, 1e-15);
  EXPECT_NEAR(got.G, want.G, 1e-15);
  EXPECT_NEAR(got.B, want.B, 1e-15);
}

// Bit for bit: a -0 channel would print as -0 in the rules dump.
bool SameBits(double a, double b) {
  // NaN is unequal even to itself, so it is settled before the comparison below. Two NaNs count as
  // the same whatever their sign.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // == alone takes -0 and +0 as equal; the sign bit tells them apart.
  return a == b && std::signbit(a) == std::signbit(b);
}

TEST(Multiply, NegativeFactorGivesPositiveZeros) {
  // The first colour goes below 0 and is cut off there. The second yields -0 from 0 * -1, which
  // only the handling of signed zero in clamp turns into +0.
  for (const RGBA& in : {RGBA{0.5, 0.4, 0.2, 0.5}, RGBA{0, 0, 0, 1}}) {
    const RGBA got = Multiply(in, -1);
    for (double ch : {got.R, got.G, got.B}) {
      EXPECT_TRUE(SameBits(ch, 0.0)) << Show(got);
    }
    EXPECT_EQ(base::FormatNumber(got.R), "0");
  }
  EXPECT_EQ(Multiply({0.5, 0.4, 0.2, 0.5}, -1).String(), "rgba(0, 0, 0, 0.50000)");
  EXPECT_EQ(Multiply({0, 0, 0, 1}, -0.0).Hex(), "#000000");
}

TEST(Multiply, NaNAndInfiniteFactors) {
  // NaN stays NaN; the text forms still print something defined.
  const RGBA nan = Multiply({0.5, 0.5, 0.5, 1}, kNaN);
  EXPECT_TRUE(std::isnan(nan.R) && std::isnan(nan.G) && std::isnan(nan.B));
  EXPECT_EQ(nan.A, 1);
  EXPECT_EQ(nan.String(), "#000000");
  // 0 x Inf is NaN; every other channel clamps.
  const RGBA inf = Multiply({0.5, 0, 0.25, 1}, kInf);
  EXPECT_EQ(inf.R, 1);
  EXPECT_TRUE(std::isnan(inf.G));
  EXPECT_EQ(inf.B, 1);
  // 0.5 * -Inf is -Inf, which clamps to the lower bound.
  EXPECT_EQ(Multiply({0.5, 0, 0.25, 1}, -kInf).R, 0);
}

TEST(Clamp, Bounds) {
  EXPECT_EQ(clamp(0.25), 0.25);
  EXPECT_EQ(clamp(1.5), 1);
  EXPECT_EQ(clamp(-1.5), 0);
  EXPECT_EQ(clamp(kInf), 1);
  EXPECT_EQ(clamp(-kInf), 0);
  EXPECT_TRUE(std::isnan(clamp(kNaN)));
  EXPECT_TRUE(SameBits(clamp(-0.0), 0.0));
}

TEST(ColourFunctions, HSLFunctionsStayInRange) {
  const Fn fns[] = {Lighten, Darken, Saturate, Desaturate, FadeIn, FadeOut, Spin};
  const char* names[] = {"lighten", "darken",  "saturate", "desaturate",
                         "fadein",  "fadeout", "spin"};
  const double amounts[] = {-20, -10,   -6.5, -3.7, -1,  -0.5, -0.1, -0.001,
                            0,   0.001, 0.1,  0.33, 0.5, 1,    2,    20};
  // The steps 15, 17 and 51 all divide 255, so both ends of each channel are covered: 18 * 16 * 6
  // = 1728 colours.
  for (int r = 0; r <= 255; r += 15) {
    for (int g = 0; g <= 255; g += 17) {
      for (int b = 0; b <= 255; b += 51) {
        const RGBA in{r / 255.0, g / 255.0, b / 255.0, 0.5};
        // The bound 7 is the length of fns and names, which share their order; a new function
        // needs an entry in both and a higher bound.
        for (int f = 0; f < 7; ++f) {
          for (double amount : amounts) {
            const RGBA out = fns[f](in, amount);
            for (double ch : {out.R, out.G, out.B, out.A}) {
              // NaN fails both comparisons, so it is caught too. ASSERT ends the test at the first
              // bad channel instead of printing thousands.
              ASSERT_TRUE(ch >= 0 && ch <= 1)
                  << names[f] << " of " << Show(in) << " by " << amount << " gives " << Show(out);
            }
          }
        }
      }
    }
  }
}

TEST(ColourFunctions, NaNAndInfiniteAmountsAreDefined) {
  const RGBA red{1, 0, 0, 1};
  // A NaN hue converts like hue 0; an infinite one saturates to the largest
  // integer, which is 7 degrees into the turn.
  EXPECT_EQ(Spin(red, kNaN), red);
  // Green starts at hue 120, so getting red shows that the NaN replaced the hue.
  EXPECT_EQ(Spin({0, 1, 0, 1}, kNaN), red);
  EXPECT_EQ(Spin(red, kInf), (HSLA{7, 1, 0.5, 1}.RGB()));
  EXPECT_TRUE(std::isnan(FadeOut(red, kNaN).A));
  const RGBA dark = Lighten(red, kNaN);
  EXPECT_TRUE(std::isnan(dark.R) && std::isnan(dark.G) && std::isnan(dark.B));
  EXPECT_EQ(dark.String(), "#000000");
  EXPECT_EQ(Darken(red, kInf), (RGBA{0, 0, 0, 1}));
  EXPECT_EQ(Lighten(red, kInf), (RGBA{1, 1, 1, 1}));
}

}  // namespace
}  // namespace quorbel::color
