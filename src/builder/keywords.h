// Tables of the keyword values a renderer accepts for the attributes a
// writer fills from keyword-valued properties. A renderer that refuses one
// word refuses the whole document, so a writer leaves such a value out and
// says so in one log line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mss/properties.h"

namespace quorbel::builder {

struct KeywordRow {
  enum Kind {
    kOnly,    // the words are what the attribute accepts
    kExcept,  // a file name: the words mean no file at all
  };
  std::string_view property;
  Kind kind;
  std::vector<std::string_view> words;
};

// Whether the table accepts the text for the property; a property the
// table does not name accepts every text.
bool AcceptsKeyword(const std::vector<KeywordRow>& table, std::string_view property,
                    std::string_view value);

// The property's text at the set's default instance, as GetString reads it;
// a word the table refuses reads as absent and sets *refused to its log line
// (property, value, the declaration's position and the renderer's name).
std::optional<std::string> AcceptedText(const std::vector<KeywordRow>& table,
                                        std::string_view renderer, const mss::Properties& p,
                                        const std::string& name, std::string* refused);

}  // namespace quorbel::builder
