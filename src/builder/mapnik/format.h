// Property values to the attribute, filter and label texts of a Mapnik
// document. Every formatter of a property answers nullopt exactly when the
// property was not found, which leaves its attribute out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "color/color.h"
#include "mss/rule.h"
#include "mss/value.h"

namespace quorbel::builder::mapnik {

// The shortest digits that read back to the same double, never an exponent.
std::optional<std::string> fmtFloat(std::optional<double> v);
// The colour's text form.
std::optional<std::string> fmtColor(std::optional<color::RGBA> c);
// The numbers joined by ", ".
std::optional<std::string> fmtPattern(const std::optional<std::vector<double>>& v);
// A label expression: fields as written ("[name]"), texts in single quotes,
// other values skipped, joined by " + ".
std::optional<std::string> fmtField(const std::optional<mss::ValueList>& v);
// "true" or "false".
std::optional<std::string> fmtBool(std::optional<bool> b);

// A text between single quotes in Mapnik's expression syntax, with
// backslash and single quote escaped by a backslash.
std::string quoteExpressionText(const std::string& s);
// A label text from the style sheets between single quotes: the author's
// escapes keep their meaning ("\n" breaks the line, "\'" is a quote); only
// what would end the literal (an unescaped single quote, a lone trailing
// backslash) gets a backslash.
std::string quoteLabelText(const std::string& s);
// A filter number as Mapnik's expression parser reads it back: integers it
// cannot hold in 64 bits get a fractional part so that they read as
// floating point, and infinities become the largest finite double.
std::string filterNumber(double v);
// The filter expression of a rule: "([field] op value)" parts joined by
// " and ", in parentheses when there are two or more; empty for none.
std::string fmtFilters(const std::vector<mss::Filter>& filters);

}  // namespace quorbel::builder::mapnik
