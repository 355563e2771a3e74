/*
 * Implements the parsing and answer helpers that handlers share. Query text is split first and
 * decoded afterwards, and the pairs land in a Values list that keeps their order. Header names are
 * stored in canonical form but still compared with case folded, so any spelling finds them. The
 * answer helpers overwrite status, body and the headers they set in the Response they are given,
 * and leave its other headers alone.
 */
#include "http/message.h"

#include <cctype>
#include <cstdint>

#include "base/fold.h"
#include "base/path.h"
#include "base/text.h"

namespace quorbel::http {

namespace {

// Gives 0 to 15 for a hex digit of either letter case, and -1 for any other byte, which unescape
// reports as an error.
int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so decoded bytes are not decoded again: "%2541" gives "%41", not "A".
// The flag is the one difference between QueryUnescape and PathUnescape.
base::Result<std::string> unescape(std::string_view s, bool plus_is_blank) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '%') {
      // Both digits must exist before they are read. For "%4", i is 0 and the size 2, so 0 + 2 >=
      // 2 fails here; substr clips the quoted text at the end of s.
      if (i + 2 >= s.size())
        return base::Error("invalid URL escape " + base::Quote(s.substr(i, 3)));
      int hi = unhex(s[i + 1]), lo = unhex(s[i + 2]);
      if (hi < 0 || lo < 0) return base::Error("invalid URL escape " + base::Quote(s.substr(i, 3)));
      // "%2F" gives 2 * 16 + 15 = 47, the code of "/".
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_blank) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The bytes HTTP allows in a header name. Explicit ranges keep the answer independent of the
// locale, and the unsigned parameter sends bytes from 0x80 up to the default case.
bool is_token_byte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

bool has_scheme(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (size_t i = 1; i < url.size(); i++) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == ':') return true;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

// Both quote characters are escaped too, so the result may stand inside an attribute value, as in
// the link Redirect writes. s must not view out itself, whose buffer can move as it grows.
void AppendHTMLEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
}

void Values::Add(std::string name, std::string value) {
  pairs_.emplace_back(std::move(name), std::move(value));
}

// An absent name and an empty value both give ""; use Has to tell them apart.
std::string Values::Get(std::string_view name) const {
  for (const auto& [k, v] : pairs_) {
    if (k == name) return v;
  }
  return "";
}

std::vector<std::string> Values::All(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : pairs_) {
    if (k == name) out.push_back(v);
  }
  return out;
}

bool Values::Has(std::string_view name) const {
  for (const auto& p : pairs_) {
    if (p.first == name) return true;
  }
  return false;
}

// Names are stored as received, so folding happens at lookup. If "Width" and "width" were both
// added, the earlier one wins.
std::string Values::GetFold(std::string_view name) const {
  for (const auto& [k, v] : pairs_) {
    if (base::EqualFold(k, name)) return v;
  }
  return "";
}

std::vector<std::string> Values::AllFold(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : pairs_) {
    if (base::EqualFold(k, name)) out.push_back(v);
  }
  return out;
}

// Splitting comes before decoding, so an escaped "%26" or "%3D" ends up as data and does not
// separate anything. Pairs are appended to whatever into already holds.
base::Status ParseQueryInto(std::string_view raw, Values& into) {
  base::Status first;
  while (!raw.empty()) {
    size_t cut = raw.find_first_of("&;");
    std::string_view pair = raw.substr(0, cut);
    // npos + 1 wraps to 0, so without this test the last pair would be read again forever.
    raw = cut == std::string_view::npos ? std::string_view() : raw.substr(cut + 1);
    if (pair.empty()) continue;
    std::string_view name = pair, value;
    // Only the first "=" splits: "a=b=c" gives the name "a" and the value "b=c". "a" and "a=" both
    // leave the value empty.
    if (size_t eq = pair.find('='); eq != std::string_view::npos) {
      name = pair.substr(0, eq);
      value = pair.substr(eq + 1);
    }
    auto n = QueryUnescape(name);
    if (!n) {
      if (!first) first = n.error();
      continue;
    }
    auto v = QueryUnescape(value);
    if (!v) {
      if (!first) first = v.error();
      continue;
    }
    // Both sides have decoded by now, so a pair is added whole or not at all.
    into.Add(std::move(*n), std::move(*v));
  }
  return first;
}

base::Result<Values> ParseQuery(std::string_view raw) {
  Values values;
  if (auto err = ParseQueryInto(raw, values)) return *err;
  return values;
}

base::Result<std::string> QueryUnescape(std::string_view s) { return unescape(s, true); }

base::Result<std::string> PathUnescape(std::string_view s) { return unescape(s, false); }

// Takes an unescaped path, since "%" itself is encoded and an escaped path would be escaped twice.
// Works byte by byte: "a b?" gives "a%20b%3F", and a two-byte UTF-8 character becomes two escapes.
std::string EscapePath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool keep = std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/' ||
                c == '$' || c == '&' || c == '+' || c == ',' || c == ':' || c == ';' || c == '=' ||
                c == '@';
    // isalnum depends on the locale and may accept high bytes; this forces them to be escaped
    // everywhere.
    if (c >= 0x80) keep = false;
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // The high four bits, then the low four: a blank is 0x20, giving "2" and "0".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Compares whole list elements with the blanks and tabs around them trimmed, so "upgraded" does
// not count as "upgrade".
bool HasToken(std::string_view value, std::string_view token) {
  size_t start = 0;
  // The last element sets start to size + 1, which ends the loop. For "a,b" start goes 0, 2, 4
  // against a size of 3. An empty value is examined once, as one empty element.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    std::string_view part = value.substr(start, comma - start);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
    if (base::EqualFold(part, token)) return true;
    start = comma + 1;
  }
  return false;
}

std::string CanonicalHeaderKey(std::string_view name) {
  for (char c : name) {
    if (!is_token_byte(static_cast<unsigned char>(c))) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Decides the case of the following byte, so "x-id" becomes "X-Id".
    upper = c == '-';
  }
  return out;
}

std::string Headers::Get(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (base::EqualFold(k, name)) return v;
  }
  return "";
}

std::vector<std::string> Headers::All(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : fields_) {
    if (base::EqualFold(k, name)) out.push_back(v);
  }
  return out;
}

bool Headers::Has(std::string_view name) const {
  for (const auto& f : fields_) {
    if (base::EqualFold(f.first, name)) return true;
  }
  return false;
}

// The field moves to the end of the list, because the old entries are erased first. name is read
// again after Del, so it must not view a string stored in this object.
void Headers::Set(std::string_view name, std::string value) {
  Del(name);
  fields_.emplace_back(CanonicalHeaderKey(name), std::move(value));
}

void Headers::Add(std::string_view name, std::string value) {
  fields_.emplace_back(CanonicalHeaderKey(name), std::move(value));
}

// Removes each field of that name in whatever spelling; an absent name changes nothing.
void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return base::EqualFold(f.first, name); });
}

std::string Request::Var(std::string_view name) const {
  auto it = vars.find(std::string(name));
  return it == vars.end() ? "" : it->second;
}

// The views point at string literals, so callers may keep them.
std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 426:
      return "Upgrade Required";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "";
  }
}

void PlainError(Response& response, int status, std::string_view message) {
  response.status = status;
  response.headers.Set("Content-Type", "text/plain; charset=utf-8");
  response.headers.Set("X-Content-Type-Options", "nosniff");
  response.body.assign(message);
  response.body.push_back('\n');
}

void NotFound(Request&, Response& response) { PlainError(response, 404, "404 page not found"); }

// A location with a scheme is used untouched. Any other is made absolute against the request path,
// then cleaned with its query set aside.
void Redirect(const Request& request, Response& response, std::string_view location, int status) {
  std::string url(location);
  if (!has_scheme(url)) {
    if (url.empty() || url[0] != '/') {
      std::string old = request.path.empty() ? "/" : request.path;
      // Keeps the path up to its last slash: for a request to "/a/b", location "c" becomes "/a/" +
      // "c" = "/a/c", and an empty location becomes "/a/".
      url = old.substr(0, old.rfind('/') + 1) + url;
    }
    // The query comes off before cleaning, so a "//" or ".." inside it stays as written.
    std::string query;
    if (size_t q = url.find('?'); q != std::string::npos) {
      query = url.substr(q);
      url.resize(q);
    }
    // Must be noted before Clean, which may drop the slash. The check on the cleaned text keeps
    // the root from becoming "//".
    bool trailing = !url.empty() && url.back() == '/';
    url = base::Clean(url);
    if (trailing && url.back() != '/') url.push_back('/');
    url += query;
  }
  response.status = status;
  response.headers.Set("Location", url);
  response.body.clear();
  if (request.method == "GET" || request.method == "HEAD") {
    response.headers.Set("Content-Type", "text/html; charset=utf-8");
  }
  // A body only where a browser may show it; HEAD and POST answers carry none.
  if (request.method == "GET") {
    response.body = "<a href=\"";
    AppendHTMLEscaped(response.body, url);
    response.body += "\">";
    response.body += StatusText(status);
    response.body += "</a>.\n";
  }
}

// The closure owns its copy of location and resolves it anew for each request, so a relative
// location depends on the path asked for.
Handler RedirectHandler(std::string location, int status) {
  return [location = std::move(location), status](Request& request, Response& response) {
    Redirect(request, response, location, status);
  };
}

}  // namespace quorbel::http
