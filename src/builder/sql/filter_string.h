// The SQL condition that selects only the features some rule of a layer can
// style, from the rules' equality filters on text values. Writers wrap a
// PostGIS query with it when their auto type filter is on.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mss/rule.h"

namespace quorbel::builder::sql {

// ("type" IN ('primary', 'secondary') OR "class" IN ('road')); the empty text
// when some rule has no usable equality filter or there are no rules. Fields
// and values appear in ascending byte order, so the text is stable.
std::string FilterString(const std::vector<mss::Rule>& rules);

// Field name to the text values equality filters require; nothing when a
// rule has no filter at all or none of its filters is "field = text".
std::optional<std::map<std::string, std::set<std::string>>> filterItems(
    const std::vector<mss::Rule>& rules);

// SQL standard quoting: "ident" and 'literal', inner quotes doubled.
std::string quoteIdentifier(const std::string& name);
std::string quoteLiteral(const std::string& value);

}  // namespace quorbel::builder::sql
