// Zoom ranges (sets of the levels 0 to 30) and comparison operators.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace quorbel::mss {

// A comparison. Any value other than the six prints as "?".
enum CompOp : int {
  GT = 1,
  LT = 2,
  GTE = 3,
  LTE = 4,
  EQ = 5,
  NEQ = 6,
};
std::string String(CompOp op);
// ">", "<", ">=", "<=", "=", "!="; anything else fails with
// "unknown comparsion '%s'" (sic).
base::Result<CompOp> parseCompOp(std::string_view text);

// Bit z set when level z belongs to the range.
struct ZoomRange {
  int32_t bits = 0;

  // This range restricted by "level op v". An operator outside 1..6 throws
  // std::invalid_argument("unknown CompOp"); the parser never passes one.
  ZoomRange add(CompOp op, int8_t v) const;
  ZoomRange combine(ZoomRange o) const { return {bits & o.bits}; }
  bool validFor(int level) const;
  int Levels() const;
  int First() const;  // 0 for the empty range
  int Last() const;   // 30 for the empty range
  std::pair<CompOp, int> simplify() const;
  // "Zoom{*}", "Zoom{>=5}", "Zoom{5 6 7}", "Zoom{}".
  std::string String() const;

  bool operator==(const ZoomRange&) const = default;
};

inline constexpr ZoomRange AllZoom{0x7FFFFFFF};
inline constexpr ZoomRange InvalidZoom{0};

// All levels restricted by one condition; InvalidZoom for v outside 0..30.
ZoomRange newZoomRange(CompOp op, int64_t v);

}  // namespace quorbel::mss
