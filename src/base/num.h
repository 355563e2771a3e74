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

}  // namespace quorbel::base
