/*
 * Turns style property values into the attribute, label and filter texts that the document's
 * records hold. The property formatters map an absent value to nullopt, and a present one to a
 * text that may be empty. fmtField and fmtFilters assemble whole expressions and hand their texts
 * to two different quoting functions, since label texts may already hold escapes while filter
 * texts are taken literally. The functions share no state, and characters such as < and > leave
 * here as they are, not as XML entities.
 */
#include "builder/mapnik/format.h"

#include <cmath>
#include <limits>

#include "base/text.h"

namespace quorbel::builder::mapnik {

std::optional<std::string> fmtFloat(std::optional<double> v) {
  if (!v) return std::nullopt;
  return base::FormatPositional(*v);
}

std::optional<std::string> fmtColor(std::optional<color::RGBA> c) {
  if (!c) return std::nullopt;
  return c->String();
}

// A present but empty list gives an empty text, not nullopt, so the attribute stays distinct from
// one never set.
std::optional<std::string> fmtPattern(const std::optional<std::vector<double>>& v) {
  if (!v) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < v->size(); ++i) {
    if (i > 0) out += ", ";
    base::AppendPositional(out, (*v)[i]);
  }
  return out;
}

std::optional<std::string> fmtBool(std::optional<bool> b) {
  if (!b) return std::nullopt;
  return std::string(*b ? "true" : "false");
}

std::string quoteExpressionText(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

std::string quoteLabelText(const std::string& s) {
  std::string out = "'";
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      out += '\\';
      // The escaped character goes with its backslash; a backslash at the
      // end escapes itself instead of the closing quote.
      out += i + 1 < s.size() ? s[++i] : '\\';
      continue;
    }
    // A quote that follows a backslash was consumed with it above, so this one is unescaped: it\'s
    // stays it\'s, while O'Brien becomes O\'Brien.
    if (c == '\'') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

std::optional<std::string> fmtField(const std::optional<mss::ValueList>& v) {
  if (!v) return std::nullopt;
  std::string out;
  // The index cannot decide on the separator because some values are skipped: the number 5
  // followed by [name] must give [name] without a leading plus sign.
  bool first = true;
  for (const mss::Value& e : *v) {
    std::string piece;
    if (const mss::Field* f = e.field()) {
      piece = f->name;
    } else if (const std::string* t = e.text()) {
      piece = quoteLabelText(*t);
    } else {
      continue;
    }
    if (!first) out += " + ";
    first = false;
    out += piece;
  }
  return out;
}

std::string filterNumber(double v) {
  if (std::isinf(v)) v = std::copysign(std::numeric_limits<double>::max(), v);
  std::string s = base::FormatPositional(v);
  // Mapnik reads a number without point or exponent as a 64-bit integer and
  // refuses the whole expression when it does not fit.
  if (std::fabs(v) >= 9223372036854775808.0) s += ".0";
  return s;
}

std::string fmtFilters(const std::vector<mss::Filter>& filters) {
  std::string out;
  for (size_t i = 0; i < filters.size(); ++i) {
    const mss::Filter& f = filters[i];
    std::string field = f.Field;
    // The length test leaves a field of just two double quotes as it is, where stripping would
    // give an empty name.
    if (field.size() > 2 && field.front() == '"' && field.back() == '"') {
      field = field.substr(1, field.size() - 2);
    }
    std::string value;
    if (f.Value.isNull()) {
      value = "null";
    } else if (const double* n = f.Value.number()) {
      value = filterNumber(*n);
    } else if (const std::string* t = f.Value.text()) {
      value = quoteExpressionText(*t);
    } else {
      value = f.Value.String();
    }
    if (i > 0) out += " and ";
    out += "([";
    out += field;
    out += "] ";
    out += mss::String(f.CompOp);
    out += ' ';
    out += value;
    out += ')';
  }
  if (filters.size() >= 2) out = "(" + out + ")";
  return out;
}

}  // namespace quorbel::builder::mapnik
