#include "base/text.h"

#include <charconv>
#include <cmath>

#include "base/utf8.h"

namespace quorbel::base {

namespace {

// NaN and the infinities have the same text in both number forms.
bool AppendSpecial(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return true;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return true;
  }
  return false;
}

// The shortest round-trip digits of v and its decimal exponent: v is
// 0.DIGITS times 10^(exp + 1), i.e. D.IGITS times 10^exp.
struct Shortest {
  char buf[40];
  const char* end;            // end of the whole scientific text in buf
  std::string_view mantissa;  // "-1.2345" (sign and point as printed)
  int exp;
};

void ToShortest(double v, Shortest& s) {
  auto res = std::to_chars(s.buf, s.buf + sizeof s.buf, v, std::chars_format::scientific);
  s.end = res.ptr;
  const std::string_view text(s.buf, static_cast<size_t>(res.ptr - s.buf));
  const size_t e = text.find('e');
  s.mantissa = text.substr(0, e);
  // The exponent: "e", a sign, then digits (the buffer has no terminator).
  const bool neg = text[e + 1] == '-';
  int exp = 0;
  for (size_t i = e + 2; i < text.size(); ++i) exp = exp * 10 + (text[i] - '0');
  s.exp = neg ? -exp : exp;
}

// Positional form from the shortest digits; std::to_chars' fixed form would
// print the exact binary value of large numbers (1e23 as 99999999999999991611392).
void AppendFixed(std::string& out, double v) {
  Shortest s;
  ToShortest(v, s);
  std::string_view m = s.mantissa;
  if (!m.empty() && m[0] == '-') {
    out.push_back('-');
    m.remove_prefix(1);
  }
  std::string digits;
  for (char c : m) {
    if (c != '.') digits.push_back(c);
  }
  const int nd = static_cast<int>(digits.size());
  const int point = s.exp + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= nd) {
    out += digits;
    out.append(static_cast<size_t>(point - nd), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(point), std::string::npos);
  }
}

constexpr char kHex[] = "0123456789abcdef";

void AppendHexByte(std::string& out, unsigned char c) {
  out += "\\x";
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

}  // namespace

void AppendControlEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '\a':
      out += "\\a";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\v':
      out += "\\v";
      break;
    default:
      AppendHexByte(out, c);
  }
}

void AppendControlsEscaped(std::string& out, std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) {
      AppendControlEscape(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

namespace {

void AppendEscapedRune(std::string& out, char32_t r) {
  if (r < 0x10000) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(r >> shift) & 0xF]);
  } else {
    out += "\\U";
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(r >> shift) & 0xF]);
  }
}

}  // namespace

void AppendNumber(std::string& out, double v) {
  if (AppendSpecial(out, v)) return;
  Shortest s;
  ToShortest(v, s);
  // to_chars writes the exponent with a sign and at least two digits, the
  // form wanted here.
  if (s.exp < -4 || s.exp >= 6) {
    out.append(s.buf, static_cast<size_t>(s.end - s.buf));
  } else {
    AppendFixed(out, v);
  }
}

std::string FormatNumber(double v) {
  std::string out;
  AppendNumber(out, v);
  return out;
}

void AppendPositional(std::string& out, double v) {
  if (AppendSpecial(out, v)) return;
  AppendFixed(out, v);
}

std::string FormatPositional(double v) {
  std::string out;
  AppendPositional(out, v);
  return out;
}

void AppendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    const Decoded d = DecodeRune(s, i);
    const std::string_view bytes = s.substr(i, d.size);
    i += d.size;
    const char32_t r = d.rune;
    if (r == kRuneError && d.size == 1) {
      // An invalid byte: shown as itself, so the text can be rebuilt exactly.
      AppendHexByte(out, static_cast<unsigned char>(bytes[0]));
      continue;
    }
    if (r == '"' || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
      continue;
    }
    if (IsPrint(r)) {
      out.append(bytes);
      continue;
    }
    if (r < 0x80) {
      AppendControlEscape(out, static_cast<unsigned char>(r));
    } else {
      AppendEscapedRune(out, r);
    }
  }
  out.push_back('"');
}

std::string Quote(std::string_view s) {
  std::string out;
  AppendQuoted(out, s);
  return out;
}

std::string QuotePrefix(std::string_view s, size_t n) {
  size_t end = 0;
  for (size_t k = 0; k < n && end < s.size(); ++k) end += DecodeRune(s, end).size;
  return Quote(s.substr(0, end));
}

}  // namespace quorbel::base
