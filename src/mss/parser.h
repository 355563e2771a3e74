// Pieces of the style-sheet parser behind Decoder::ParseString, exposed for
// tests.
#pragma once

#include <optional>
#include <string_view>

namespace quorbel::mss {

// The path of a url form's text (a URI token): for url("...") and url('...')
// with the quotes directly inside the parentheses, the whole text between
// them; otherwise the shortest text after "url(" and an optional quote
// that an optional quote and ")" follow, on one line. nullopt when there is
// none (a line end before the closing parenthesis).
std::optional<std::string_view> urlPath(std::string_view uri);

}  // namespace quorbel::mss
