// The PostGIS texts of a LAYER's datasource items.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mml/mml.h"
#include "mss/rule.h"

namespace quorbel::builder::mapserver {

// The DATA text of a PostGIS layer, without its enclosing quotes: SQL
// comments and line feeds become blanks, backslashes and double quotes are
// escaped for the mapfile, "!bbox!" becomes "!BOX!", the rules' filter is
// added when autoFilter is on, and a subquery with an alias gets MapServer's
// unique-id wrapping.
std::string pqSelectString(std::string_view query, std::string_view srid,
                           const std::vector<mss::Rule>& rules, bool autoFilter);

// The connection text of a PostGIS layer, without its enclosing quotes:
// host=, dbname=, user=, password=, port= for the values that are set.
std::string pqConnectionString(const mml::PostGIS& pg);

// The query with every "-- " comment that ends in a line feed replaced by
// one blank. Comment marks inside single-quoted literals and double-quoted
// identifiers are text, not comments.
std::string removeSqlComments(std::string_view query);

// The extent as four numbers separated by blanks, or nothing when the text
// is not four numbers separated by commas or blanks.
std::optional<std::string> extentText(std::string_view extent);

}  // namespace quorbel::builder::mapserver
