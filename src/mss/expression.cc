/*
 * Renders a codeType as short text: one table symbol, or hex without one.
 */
#include "mss/expression.h"

namespace quorbel::mss {

std::string String(codeType t) {
  // Indexed by code value, so the order must match codeType: 16 gives '+'.
  static constexpr char kSymbols[] = "?vn%cb{}@#[?\"LS!+-*/";
  if (t <= codeDivide && t != codeFieldExpr) return std::string(1, kSymbols[t]);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s = "0x";
  const unsigned v = t;
  // No leading zero: 11 gives "0xb", 20 gives "0x14".
  if (v >= 16) s.push_back(kHex[v >> 4]);
  s.push_back(kHex[v & 0xF]);
  return s;
}

}  // namespace quorbel::mss
