// Form-encoded URL queries.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorbel::render {

// The form-value escape: letters, digits and "-_.~" stay, a blank becomes
// "+", every other byte "%XX" (upper-case hex).
std::string queryEscape(std::string_view s);

// name=value pairs, both escaped, in ascending order of name (the given
// order among equal names), joined by "&".
std::string encodeQuery(std::vector<std::pair<std::string, std::string>> params);

}  // namespace quorbel::render
