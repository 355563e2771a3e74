// Standard base64 (RFC 4648, with padding): the form in which the RPC
// channel's JSON carries byte lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorbel::render {

std::string base64Encode(std::string_view bytes);

// nullopt for text that is not padded standard base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace quorbel::render
