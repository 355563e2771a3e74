// The style properties the language knows and the kind of value each takes.
//
// The table only advises: the evaluator warns about a declaration that
// validProperty refuses, and the declaration keeps its value all the same.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mss/value.h"

namespace quorbel::mss {

// Looks at a value's kind (and, for keyword checks, at its text).
using isValid = std::function<bool(const Value&)>;

bool isNumber(const Value& v);
// A list of numbers; an empty list too, a lone number not.
bool isNumbers(const Value& v);
// A text; a Field or a list is no text.
bool isString(const Value& v);
// A list of texts; an empty list too.
bool isStrings(const Value& v);
bool isStringOrStrings(const Value& v);
bool isColor(const Value& v);
bool isBool(const Value& v);
// A list of stops; an empty list too, a lone stop not.
bool isStops(const Value& v);
// A check that accepts a text equal, byte for byte, to one of the words.
isValid isKeyword(std::vector<std::string> words);
bool isCompOp(const Value& v);
bool isScaling(const Value& v);

// The compositing operation names and the raster scaling method names, in
// their documented order.
const std::vector<std::string>& compOpNames();
const std::vector<std::string>& scalingNames();

// Property name -> check; built on first use and read-only afterwards.
const std::unordered_map<std::string, isValid>& attributeTypes();

// False for a name outside the table, else the name's check on the value.
bool validProperty(std::string_view name, const Value& v);

}  // namespace quorbel::mss
