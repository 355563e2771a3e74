/*
 * Turns the raw query text of a map request into a checked Request or the first error found. The
 * text is split into pairs and percent-decoded, names are upper-cased into a QueryMap, and then
 * size, bounding box and format are read from that map in this order, which decides the error
 * reported when several values are bad. Failures travel as Result values, not exceptions. The
 * number parsers accept less than the C library would, so that signs, blanks and hexadecimal forms
 * do not slip through where they are not wanted.
 */
#include "maps/params.h"

#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "base/text.h"
#include "base/utf8.h"

namespace quorbel::maps {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The case tables of the C.UTF-8 locale, without touching the process
// locale; null when the system has none, and then only ASCII is mapped.
locale_t utf8Locale() {
  // Created once on first use and kept for the life of the process; a failed attempt is remembered
  // as null too.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

char32_t upperRune(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 'a' + 'A' : r;
  locale_t loc = utf8Locale();
  if (!loc) return r;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(r), loc));
}

// An unsigned decimal of at most 32 bits: digits only, no sign or blank.
bool parseUint32(const std::string& s, int64_t& out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checking after each digit keeps v far below the 64-bit limit however long the input is: at
    // most 4294967295 * 10 + 9 is computed. Leading zeros are harmless, so "007" gives 7.
    if (v > 0xffffffffull) return false;
  }
  out = static_cast<int64_t>(v);
  return true;
}

// A 64-bit float in decimal notation, the reader's infinity and NaN words
// included; no surrounding blanks; overflow fails, underflow reads as the
// nearest representable value.
bool parseFloat64(const std::string& s, double& out) {
  if (s.empty()) return false;
  for (char c : s) {
    // strtod would skip leading blanks and read hexadecimal forms.
    if (c == ' ' || (c >= '\t' && c <= '\r') || c == 'x' || c == 'X') return false;
  }
  // strtod sets errno only on failure, so an old ERANGE would otherwise be mistaken for a new one.
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // The whole string must be consumed, so "1abc" or an embedded NUL fails.
  if (end != s.c_str() + s.size()) return false;
  // ERANGE is also set for underflow, so the infinity test singles out overflow: "1e999" fails,
  // "1e-400" passes. The word "inf" gives infinity without ERANGE and passes too.
  if (errno == ERANGE && std::isinf(v)) return false;
  out = v;
  return true;
}

}  // namespace

std::string MissingParamError::Error() const { return "Missing parameter '" + Param + "'"; }

std::string InvalidParamError::Error() const {
  return "Invalid parameter '" + Param + "=" + Value + "'";
}

std::string EscapeError::Error() const { return "invalid URL escape " + base::Quote(Escape); }

std::string ErrorText(const ParamError& err) {
  return std::visit([](const auto& e) { return e.Error(); }, err);
}

std::string firstValue(const QueryMap& q, const std::string& name) {
  auto it = q.find(name);
  // find() is used because operator[] would insert the name, which a const map does not allow.
  if (it == q.end() || it->second.empty()) return "";
  return it->second.front();
}

std::string Request::First(const std::string& name) const { return firstValue(Query, name); }

Result<std::string> queryUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both digits must exist before they are read; a cut-off escape gives -1 and fails below.
      int hi = i + 2 < s.size() ? hexValue(s[i + 1]) : -1;
      int lo = i + 2 < s.size() ? hexValue(s[i + 2]) : -1;
      // substr stops at the end of the text, so the error shows "%4" or "%" when the escape is cut
      // short.
      if (hi < 0 || lo < 0) return EscapeError{std::string(s.substr(i, 3))};
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string toUpper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    base::Decoded d = base::DecodeRune(s, i);
    // A correctly encoded U+FFFD is three bytes long, so the size of 1 tells a broken byte from
    // that character.
    if (d.rune == base::kRuneError && d.size == 1) {
      // Bytes of an invalid sequence stay as they are.
      out += s[i];
    } else {
      base::AppendRune(out, upperRune(d.rune));
    }
    i += d.size;
  }
  return out;
}

Result<QueryMap> parseQueryUpper(std::string_view raw) {
  QueryMap q;
  size_t start = 0;
  // With "<=" the last step is at start == raw.size(), an empty pair that is skipped; start then
  // becomes size + 1 and the loop ends.
  while (start <= raw.size()) {
    size_t end = raw.find_first_of("&;", start);
    if (end == std::string_view::npos) end = raw.size();
    std::string_view pair = raw.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    std::string_view name = pair, value;
    if (size_t eq = pair.find('='); eq != std::string_view::npos) {
      name = pair.substr(0, eq);
      value = pair.substr(eq + 1);
    }
    // Decoding comes after splitting, so an encoded "%26" or "%3D" stays part of the name or
    // value.
    auto n = queryUnescape(name);
    if (!n) return n.error();
    auto v = queryUnescape(value);
    if (!v) return v.error();
    q[toUpper(n.value())].push_back(std::move(v).value());
  }
  return q;
}

Result<Size> parseSize(const QueryMap& q) {
  std::string w = firstValue(q, "WIDTH");
  if (w.empty()) return MissingParamError{"WIDTH"};
  std::string h = firstValue(q, "HEIGHT");
  if (h.empty()) return MissingParamError{"HEIGHT"};
  Size s;
  if (!parseUint32(w, s.Width) || s.Width == 0) return InvalidParamError{"WIDTH", w};
  if (!parseUint32(h, s.Height) || s.Height == 0) return InvalidParamError{"HEIGHT", h};
  return s;
}

Result<maps::BBOX> parseBBOX(const QueryMap& q) {
  std::string text = firstValue(q, "BBOX");
  if (text.empty()) return MissingParamError{"BBOX"};
  double v[4];
  size_t n = 0, start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? comma : comma - start);
    // The test for n == 4 must come first: it rejects a fifth number before v[4] would be written.
    if (n == 4 || !parseFloat64(part, v[n])) return InvalidParamError{"BBOX", text};
    ++n;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (n != 4) return InvalidParamError{"BBOX", text};
  return maps::BBOX{v[0], v[1], v[2], v[3]};
}

Result<Request> ParseMapRequest(const http::Request& request) {
  auto r = ParseMapQuery(request.raw_query);
  // The result points at the caller's request, which must outlive it.
  if (r) r->HTTP = &request;
  return r;
}

Result<Request> ParseMapQuery(std::string_view rawQuery) {
  auto q = parseQueryUpper(rawQuery);
  if (!q) return q.error();
  Request r;
  r.Query = std::move(q).value();
  r.EPSGCode = 3857;
  auto size = parseSize(r.Query);
  if (!size) return size.error();
  r.Width = size->Width;
  r.Height = size->Height;
  auto bbox = parseBBOX(r.Query);
  if (!bbox) return bbox.error();
  r.BBOX = bbox.value();
  std::string format = r.First("FORMAT");
  if (format.empty()) {
    // The exact 24-bit name has to be tested before the general "image/png" prefix, which would
    // also match it and give png256.
    r.Format = "png256";
  } else if (format == "image/png; mode=24bit") {
    r.Format = "png32";
  } else if (format.starts_with("image/png")) {
    r.Format = "png256";
  } else if (format.starts_with("image/jpeg")) {
    r.Format = "jpeg";
  } else {
    return InvalidParamError{"FORMAT", format};
  }
  return r;
}

}  // namespace quorbel::maps
