// The postfix code of one declared value, as the parser compiles it and the
// evaluator runs it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mss/position.h"
#include "mss/value.h"

namespace quorbel::mss {

enum codeType : uint8_t {
  codeUnknown = 0,
  codeVar = 1,
  codeNum = 2,
  codePercent = 3,
  codeColor = 4,
  codeBool = 5,
  codeFunction = 6,
  codeFunctionEnd = 7,
  codeURL = 8,
  codeKeyword = 9,
  codeField = 10,
  codeFieldExpr = 11,
  codeString = 12,
  codeList = 13,
  codeStop = 14,
  codeNegation = 15,
  codeAdd = 16,
  codeSubtract = 17,
  codeMultiply = 18,
  codeDivide = 19,
};
// The one-character symbol; "0xb" style for 11 and values above 19.
std::string String(codeType t);

struct code {
  codeType T = codeUnknown;
  Value value;
};

struct expression {
  std::vector<code> codes;
  position pos;

  void addOperator(codeType t) { codes.push_back({t, Value()}); }
  void addValue(Value v, codeType t) { codes.push_back({t, std::move(v)}); }
  void clear() { codes.clear(); }
};

}  // namespace quorbel::mss
