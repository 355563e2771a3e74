/*
 * Turns numbers, keywords, colours, dash patterns and strings into mapfile text. An absent value
 * gives an absent text, and the float formatters treat a number MapServer would refuse in the same
 * way, so one bad value costs one item and not the mapfile. The range checks end in fmtFloat,
 * which stops infinities, and the quoting functions escape a backslash as well as the quote. No
 * state is kept between calls.
 */
#include "builder/mapserver/format.h"

#include <cmath>
#include <cstdint>

#include "base/num.h"
#include "base/text.h"

namespace quorbel::builder::mapserver {
namespace {

// %02x of a signed channel value: at least two characters, a minus sign
// counting as one of them.
void appendHex2(std::string& out, int64_t v) {
  static const char digits[] = "0123456789abcdef";
  bool neg = v < 0;
  // Negating in unsigned arithmetic gives the magnitude of the lowest int64_t too, where a signed
  // negation would overflow.
  uint64_t u = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string d;
  // The loop body runs once even for 0, giving "0", which is then padded to "00". 510 gives "1fe":
  // a long value is not cut.
  do {
    d.insert(d.begin(), digits[u % 16]);
    u /= 16;
  } while (u != 0);
  if (neg) d.insert(d.begin(), '-');
  while (d.size() < 2) d.insert(d.begin() + (neg ? 1 : 0), '0');
  out += d;
}

// Truncated, not rounded: 0.5 * 255 is 127.5 and gives 127, written "7f".
int64_t channel(double v) { return base::TruncToInt64(v * 255); }

}  // namespace

std::optional<std::string> fmtKeyword(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  std::string s = *v;
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::optional<std::string> fmtFloat(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return base::FormatPositional(*v);
}

std::optional<std::string> fmtPositive(std::optional<double> v) {
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too.
  if (!v || !(*v > 0)) return std::nullopt;
  return fmtFloat(v);
}

std::optional<std::string> fmtNonNegative(std::optional<double> v) {
  if (!v || !(*v >= 0)) return std::nullopt;
  return fmtFloat(v);
}

std::optional<std::string> fmtColor(const std::optional<color::RGBA>& v) {
  if (!v) return std::nullopt;
  std::string s = "\"#";
  appendHex2(s, channel(v->R));
  appendHex2(s, channel(v->G));
  appendHex2(s, channel(v->B));
  if (v->A != 1) appendHex2(s, channel(v->A));
  s += '"';
  return s;
}

std::shared_ptr<const Block> fmtPattern(const std::optional<std::vector<double>>& v) {
  if (!v) return nullptr;
  // Checked before the block is built: leaving out a single element would swap the dashes and gaps
  // after it.
  for (double d : *v) {
    if (!std::isfinite(d)) return nullptr;
  }
  auto b = std::make_shared<Block>();
  b->Name = "PATTERN";
  for (double d : *v) b->Add("", base::FormatPositional(d));
  return b;
}

std::optional<std::string> fmtField(const std::optional<mss::ValueList>& v) {
  if (!v) return std::nullopt;
  std::string s = "'";
  for (const mss::Value& e : *v) {
    if (auto f = e.field()) {
      s += escapeSingleQuote(f->name);
    } else if (auto t = e.text()) {
      s += escapeSingleQuote(*t);
    }
  }
  s += '\'';
  return s;
}

std::optional<std::string> fmtOpacity(std::optional<double> v) {
  if (!v) return std::nullopt;
  // Rounding absorbs binary error: 0.29 * 100 falls just below 29 and would be cut to 28.
  double pct = std::round(*v * 100);
  if (!(pct >= 0)) pct = 0;  // also NaN
  if (pct > 100) pct = 100;
  return std::to_string(base::TruncToInt64(pct));
}

std::string escapeQuoted(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Without the doubled backslash, a text ending in one would escape its closing quote.
    if (c == '\\' || c == quote) out += '\\';
    out += c;
  }
  return out;
}

std::string escapeSingleQuote(std::string_view s) { return escapeQuoted(s, '\''); }

std::string quoteString(std::string_view s, char quote) {
  std::string out(1, quote);
  out += escapeQuoted(s, quote);
  out += quote;
  return out;
}

std::string quoteExpressionString(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size() + 2);
  out += quote;
  for (char c : s) {
    // Line breaks are handled apart from the escaping below, which would double the backslash
    // written here.
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      if (c == '\\' || c == quote) out += '\\';
      out += c;
    }
  }
  out += quote;
  return out;
}

}  // namespace quorbel::builder::mapserver
