// Value formatters: style-sheet values to mapfile value texts.
//
// Each takes what a Properties accessor answers (a value or nothing) and
// answers nothing for nothing, so callers can hand the result straight to
// Block::AddNonNil or Block::AddDefault.
//
// Quoting: MapServer reads "\\" inside a quoted string as one backslash and a
// backslash before the quote character as that character; any other
// backslash stays as it is. Every text from a project or style sheet that is
// written inside quotes goes through escapeQuoted, so no such text can end its
// string early and add mapfile statements.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/mapserver/block.h"
#include "color/color.h"
#include "mss/value.h"

namespace quorbel::builder::mapserver {

// The text upper-cased (ASCII letters only): "butt" gives "BUTT".
std::optional<std::string> fmtKeyword(const std::optional<std::string>& v);
// Shortest decimal that reads back to the same double, never an exponent;
// nothing for an infinity or NaN, which MapServer refuses in any item.
std::optional<std::string> fmtFloat(std::optional<double> v);
// As fmtFloat, for items MapServer takes only above zero (label SIZE,
// MAXLENGTH, OUTLINEWIDTH, MINDISTANCE, the SIZE of a style) or only from
// zero up (the WIDTH of a style): nothing for a value it would refuse.
std::optional<std::string> fmtPositive(std::optional<double> v);
std::optional<std::string> fmtNonNegative(std::optional<double> v);
// "#rrggbb" with its double quotes when alpha is exactly 1, else "#rrggbbaa";
// channels times 255, truncated toward zero.
std::optional<std::string> fmtColor(const std::optional<color::RGBA>& v);
// A new PATTERN block with one unnamed number item per element; null when
// absent or when an element is not finite.
std::shared_ptr<const Block> fmtPattern(const std::optional<std::vector<double>>& v);
// The texts and fields of the list joined, escaped, in single quotes; other
// kinds of element contribute nothing.
std::optional<std::string> fmtField(const std::optional<mss::ValueList>& v);
// A style-sheet opacity (0..1) as MapServer's integer percentage 0..100,
// rounded to the nearest integer: 0.5 gives "50".
std::optional<std::string> fmtOpacity(std::optional<double> v);

// The text as it may stand inside single quotes: a backslash before every
// single quote and every backslash.
std::string escapeSingleQuote(std::string_view s);
// The text as it may stand inside a string quoted by quote ('"' or '\'').
std::string escapeQuoted(std::string_view s, char quote);
// quote, the escaped text, quote.
std::string quoteString(std::string_view s, char quote = '"');
// As quoteString, for a string inside an EXPRESSION: that statement must fit
// on one line, so a line feed or carriage return is written as a backslash
// and "n" or "r" (which MapServer keeps as those two characters).
std::string quoteExpressionString(std::string_view s, char quote);

}  // namespace quorbel::builder::mapserver
