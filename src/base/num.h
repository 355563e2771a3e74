// Float-to-integer conversion defined for every input, and min/max that
// never answer -0 where the arithmetic would give +0.
#pragma once

#include <cstdint>

namespace quorbel::base {

// Truncates toward zero. NaN gives 0; values beyond the range of int64
// saturate at its least or greatest value. The language leaves these cases
// undefined, and style sheets can produce all of them.
int64_t TruncToInt64(double v);
// The same for int32 (used for colour channels and zoom levels).
int32_t TruncToInt32(double v);

// The smaller and the larger of two numbers, with the rules colour arithmetic
// relies on:
// - an infinity toward the answer's side wins over everything, NaN included
//   (Min(-Inf, NaN) is -Inf, Max(+Inf, NaN) is +Inf);
// - otherwise NaN in either argument gives NaN, so a broken value stays
//   visible instead of turning into a valid-looking bound;
// - between the two zeros Min answers -0 and Max answers +0, whatever the
//   order, so Max(x, 0) never leaves a -0 behind: a channel of 0 multiplied
//   by a negative factor prints as 0, not -0.
double Min(double x, double y);
double Max(double x, double y);

}  // namespace quorbel::base
