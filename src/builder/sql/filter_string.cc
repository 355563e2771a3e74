/*
 * Builds an SQL condition from a layer's rules. filterItems collects the text values per field,
 * and FilterString writes them as quoted IN lists joined by OR. The condition may let through rows
 * that no rule matches, but it must not lose one that a rule could style, so a single rule without
 * a usable filter cancels it.
 */
#include "builder/sql/filter_string.h"

namespace quorbel::builder::sql {

namespace {

std::string quoted(const std::string& s, char q) {
  std::string out;
  out.reserve(s.size() + 2);
  out += q;
  for (char c : s) {
    if (c == q) out += q;
    out += c;
  }
  out += q;
  return out;
}

}  // namespace

std::string quoteIdentifier(const std::string& name) { return quoted(name, '"'); }
std::string quoteLiteral(const std::string& value) { return quoted(value, '\''); }

std::optional<std::map<std::string, std::set<std::string>>> filterItems(
    const std::vector<mss::Rule>& rules) {
  std::map<std::string, std::set<std::string>> items;
  for (const auto& r : rules) {
    // A rule that keeps features of any value makes the whole layer unfiltered.
    if (r.Filters.empty()) return std::nullopt;
    bool used = false;
    for (const auto& f : r.Filters) {
      if (f.CompOp != mss::EQ) continue;
      const std::string* text = f.Value.text();
      if (!text) continue;
      // The sorted set drops a value that several rules share.
      items[f.Field].insert(*text);
      used = true;
    }
    if (!used) return std::nullopt;
  }
  return items;
}

std::string FilterString(const std::vector<mss::Rule>& rules) {
  auto items = filterItems(rules);
  // No rules give an empty map, which must not turn into the invalid condition "()".
  if (!items || items->empty()) return "";
  std::string out = "(";
  bool firstField = true;
  for (const auto& [field, values] : *items) {
    if (!firstField) out += " OR ";
    firstField = false;
    out += quoteIdentifier(field);
    out += " IN (";
    bool firstValue = true;
    for (const auto& v : values) {
      if (!firstValue) out += ", ";
      firstValue = false;
      out += quoteLiteral(v);
    }
    out += ')';
  }
  out += ')';
  return out;
}

}  // namespace quorbel::builder::sql
