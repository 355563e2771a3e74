/*
 * Converts doubles to integers and picks the lesser or greater of two doubles, settling the
 * special values first so that the final cast is in range and the final comparison never meets
 * NaN.
 */
#include "base/num.h"

#include <cmath>
#include <limits>

namespace quorbel::base {

namespace {

template <class Int>
Int Trunc(double v) {
  using L = std::numeric_limits<Int>;
  // NaN would fail both range comparisons below and reach the cast, so it is caught here.
  if (std::isnan(v)) return 0;
  // -2^63 and -2^31 are exact doubles; 2^63 and 2^31 are the first values
  // beyond the top, so both comparisons are exact.
  constexpr double lo = static_cast<double>(L::min());
  constexpr double hi = -lo;
  if (v <= lo) return L::min();
  if (v >= hi) return L::max();
  return static_cast<Int>(v);
}

}  // namespace

int64_t TruncToInt64(double v) { return Trunc<int64_t>(v); }
int32_t TruncToInt32(double v) { return Trunc<int32_t>(v); }

double Min(double x, double y) {
  if (std::isinf(x) && x < 0) return x;
  if (std::isinf(y) && y < 0) return y;
  if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
  // The two zeros compare equal, so the sign bit decides: for Min(0.0, -0.0) x is unsigned and y,
  // the -0, is returned.
  if (x == 0 && x == y) return std::signbit(x) ? x : y;
  return x < y ? x : y;
}

double Max(double x, double y) {
  if (std::isinf(x) && x > 0) return x;
  if (std::isinf(y) && y > 0) return y;
  if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0 && x == y) return std::signbit(x) ? y : x;
  return x > y ? x : y;
}

}  // namespace quorbel::base
