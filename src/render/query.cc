/*
 * Builds form-encoded query strings: encodeQuery sorts its own copy of the pairs and passes names
 * and values through queryEscape.
 */
#include "render/query.h"

#include <algorithm>

namespace quorbel::render {

std::string queryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // An unsigned byte is needed for the shift below: 0xC3 gives the indexes 12 and 3, hence "%C3",
  // where a negative char would index outside kHex.
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string encodeQuery(std::vector<std::pair<std::string, std::string>> params) {
  std::stable_sort(params.begin(), params.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [name, value] : params) {
    // Each pair adds at least "=", so out is empty only before the first one.
    if (!out.empty()) out += '&';
    out += queryEscape(name);
    out += '=';
    out += queryEscape(value);
  }
  return out;
}

}  // namespace quorbel::render
