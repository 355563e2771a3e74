// A JSON value as read from a project file, object members in file order,
// and the reader that takes exactly one value from a stream.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace quorbel::mml {

struct jsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<jsonValue> array;
  std::vector<std::pair<std::string, jsonValue>> object;  // in file order, duplicates kept

  // "null", "a boolean", "a number", "a string", "a list", "an object".
  const char* kindName() const;
};

// Nesting deeper than this is refused rather than risking the stack; no
// project needs more than a handful of levels.
inline constexpr size_t kMaxJSONDepth = 512;

// Reads one JSON value; whatever follows it is left unread. A syntax error
// comes back with the reader's text ("parse error at line 3, column 1: ...").
base::Result<jsonValue> readJSON(std::istream& in);

// The default text form of a value: numbers in the default number form,
// strings unchanged, true/false, null as "<nil>", lists "[a b]", objects
// "map[k:v ...]" with keys in ascending byte order (the last of duplicate
// keys counts). With maskSecrets, the value of every "password" key reads "***".
std::string valueText(const jsonValue& v, bool maskSecrets = false);

// "password" in any letter case: entries whose values never reach a message.
bool isSecretKey(std::string_view key);

}  // namespace quorbel::mml
