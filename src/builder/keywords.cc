/*
 * Checks one property's text against a renderer's keyword table: AcceptedText reads the value,
 * AcceptsKeyword judges it, and the position lookup and log line are made for a refused word
 * alone.
 */
#include "builder/keywords.h"

#include <algorithm>

namespace quorbel::builder {

bool AcceptsKeyword(const std::vector<KeywordRow>& table, std::string_view property,
                    std::string_view value) {
  for (const KeywordRow& r : table) {
    if (r.property != property) continue;
    bool listed = std::find(r.words.begin(), r.words.end(), value) != r.words.end();
    // The first row for the property decides: a listed word passes under kOnly and fails under
    // kExcept, an unlisted one the other way round.
    return listed == (r.kind == KeywordRow::kOnly);
  }
  return true;
}

std::optional<std::string> AcceptedText(const std::vector<KeywordRow>& table,
                                        std::string_view renderer, const mss::Properties& p,
                                        const std::string& name, std::string* refused) {
  std::optional<std::string> v = p.GetString(name);
  // An absent property leaves here too, so *refused keeps what the caller had in it unless a word
  // is refused.
  if (!v || AcceptsKeyword(table, name, *v)) return v;
  const mss::position at = p.pos(mss::key{name, p.DefaultInstance()});
  *refused = name + ": " + *v + " at " + at.file() + ":" + std::to_string(at.line) + ":" +
             std::to_string(at.column) + " is not a value " + std::string(renderer) +
             " accepts; left out";
  return std::nullopt;
}

}  // namespace quorbel::builder
