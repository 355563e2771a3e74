/*
 * Runs tables of edge values through the truncating conversions and through Min and Max. Each
 * number goes through both integer widths, since a value may fit in 64 bits but saturate in 32.
 * Min and Max results are compared with Same, because == can't tell -0 from +0 and finds NaN
 * unequal to itself.
 */
#include "base/num.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace quorbel::base {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Trunc, TowardZeroWithSaturation) {
  struct Case {
    double v;
    int64_t want64;
    int32_t want32;
  };
  // 2147483647.9 is still in range for int32 and truncates to its maximum, while 2147483648.0 is
  // the first value to saturate there and fits int64 as it is.
  const Case cases[] = {
      {0, 0, 0},
      {-0.0, 0, 0},
      {2.9, 2, 2},
      {-2.9, -2, -2},
      {127.5, 127, 127},
      {kNaN, 0, 0},
      {-kNaN, 0, 0},
      {kInf, INT64_MAX, INT32_MAX},
      {-kInf, INT64_MIN, INT32_MIN},
      {1e300, INT64_MAX, INT32_MAX},
      {-1e300, INT64_MIN, INT32_MIN},
      {2147483647.9, 2147483647, INT32_MAX},
      {2147483648.0, 2147483648, INT32_MAX},
      {-2147483648.9, -2147483648, INT32_MIN},
      {-2147483649.0, -2147483649, INT32_MIN},
      {9223372036854775808.0, INT64_MAX, INT32_MAX},            // 2^63
      {-9223372036854775808.0, INT64_MIN, INT32_MIN},           // -2^63, exact
      {9223372036854774784.0, 9223372036854774784, INT32_MAX},  // largest below 2^63
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TruncToInt64(c.v), c.want64) << c.v;
    EXPECT_EQ(TruncToInt32(c.v), c.want32) << c.v;
  }
}

// Compares doubles bit for bit, so -0 and +0 differ and NaN equals NaN.
bool Same(double a, double b) {
  // Two NaNs count as the same whatever their sign.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

TEST(MinMax, ZerosNaNAndInfinities) {
  struct Case {
    double x, y, min, max;
  };
  // Zeros and NaN come in both orders, since the result must not depend on which argument holds
  // them. NaN loses to an infinity on one side only: with +Inf, Min gives NaN and Max gives +Inf.
  const Case cases[] = {
      {1, 2, 1, 2},
      {2, 1, 1, 2},
      {-0.0, 0.0, -0.0, 0.0},
      {0.0, -0.0, -0.0, 0.0},
      {-0.0, -0.0, -0.0, -0.0},
      {-0.5, 0, -0.5, 0},
      {kNaN, 1, kNaN, kNaN},
      {1, kNaN, kNaN, kNaN},
      {kNaN, kInf, kNaN, kInf},
      {-kInf, kNaN, -kInf, kNaN},
      {-kInf, kInf, -kInf, kInf},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Same(Min(c.x, c.y), c.min)) << c.x << " " << c.y << " -> " << Min(c.x, c.y);
    EXPECT_TRUE(Same(Max(c.x, c.y), c.max)) << c.x << " " << c.y << " -> " << Max(c.x, c.y);
  }
}

}  // namespace
}  // namespace quorbel::base
