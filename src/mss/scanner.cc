#include "mss/scanner.h"

#include <cstdint>
#include <vector>

#include "base/utf8.h"

namespace quorbel::mss {

namespace {

constexpr size_t npos = std::string_view::npos;

// The three code-point ranges of non-ASCII characters, UTF-8 encoded:
// U+0080-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF.
#define QUORBEL_NONASCII_RANGES \
  "\xC2\x80-\xED\x9F\xBF\xEE\x80\x80-\xEF\xBF\xBD\xF0\x90\x80\x80-\xF4\x8F\xBF\xBF"

constexpr macro kMacros[] = {
    {"ident", "-?{nmstart}{nmchar}*"},
    {"name", "{nmchar}+"},
    {"nmstart", "[a-zA-Z_]|{nonascii}|{escape}"},
    {"nonascii", "[" QUORBEL_NONASCII_RANGES "]"},
    {"unicode", R"(\\[0-9a-fA-F]{1,6}{wc}?)"},
    {"escape", R"({unicode}|\\[ -~)" QUORBEL_NONASCII_RANGES "]"},
    {"nmchar", "[a-zA-Z0-9_-]|{nonascii}|{escape}"},
    {"num", R"(-?[0-9]*\.?[0-9]+)"},
    {"string", R"("(?:{stringchar}|')*"|'(?:{stringchar}|")*')"},
    {"stringchar", R"({urlchar}|[ ]|\\{nl})"},
    {"urlchar", "[\t!#-&(-~]|{nonascii}|{escape}"},
    {"nl", "[\n\r\f]|\r\n"},
    {"w", "{wc}*"},
    {"wc", "[\t\n\f\r ]"},
};

#undef QUORBEL_NONASCII_RANGES

struct productionEntry {
  tokenType kind;
  std::string_view pattern;
};

constexpr productionEntry kProductions[] = {
    {tokIDENT, "{ident}"},
    {tokATKEYWORD, "@{ident}"},
    {tokSTRING, "{string}"},
    {tokHASH, "#{name}"},
    {tokATTACHMENT, "::{name}"},
    {tokCLASS, R"(\.{name})"},
    {tokINSTANCE, "{ident}/"},
    {tokNUMBER, "{num}"},
    {tokPERCENTAGE, "{num}%"},
    {tokDIMENSION, "{num}{ident}"},
    {tokURI, R"(url\({w}(?:{string}|{urlchar}*){w}\))"},
    {tokUNICODE_RANGE, R"(U\+[0-9A-F\?]{1,6}(?:-[0-9A-F]{1,6})?)"},
    {tokS, "{wc}+"},
    {tokCOMMENT, R"(/\*[^\*]*[\*]+(?:[^/][^\*]*[\*]+)*/)"},
    {tokFUNCTION, R"({ident}\()"},
    {tokCOMP, ">=|<=|>|<|!=|="},
};

constexpr bool isWc(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool isHex(unsigned char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool isUpperHex(unsigned char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); }
constexpr bool isLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool isNonasciiRune(char32_t r) {
  return (r >= 0x80 && r <= 0xD7FF) || (r >= 0xE000 && r <= 0xFFFD) ||
         (r >= 0x10000 && r <= 0x10FFFF);
}
// The single characters of urlchar's bracket: tab, "!", "#" to "&", "(" to "~".
constexpr bool isUrlByte(unsigned char c) {
  return c == '\t' || c == '!' || (c >= '#' && c <= '&') || (c >= '(' && c <= '~');
}

// Upper bound of the alternatives one loop step can take at one position:
// a backslash admits urlchar's bracket, six unicode-escape lengths with and
// without a blank, the escaped character and two line-end continuations.
constexpr int kMaxAlternatives = 20;

}  // namespace

// The productions' matchers over one text. Positions are byte offsets in the
// text; a result is the end of the match, or npos.
//
// Most productions are greedy runs whose first-choice reading is also the
// leftmost-first match. Strings and url forms are not: a failed reading
// backtracks into earlier choices (a backslash before a line end continues
// a string; a url form gives back characters until a ")" follows). Those
// run a depth-first search in the order a backtracking engine tries the
// alternatives, remembering the positions from which the rest of the
// pattern is known to fail; the facts hold for the whole text, so repeated
// tries over the same bytes (as "url(url(url(...") stay linear.
class matcher {
 public:
  explicit matcher(std::string_view s) : s_(s) {}

  unsigned char at(size_t p) const { return p < s_.size() ? static_cast<unsigned char>(s_[p]) : 0; }
  bool has(size_t p) const { return p < s_.size(); }

  // Length of the non-ASCII character at p, 0 when there is none.
  size_t nonascii(size_t p) const {
    if (!has(p) || at(p) < 0x80) return 0;
    const base::Decoded d = base::DecodeRune(s_, p);
    return isNonasciiRune(d.rune) ? d.size : 0;
  }

  // The first-choice end of an escape at p ("\" then up to six hex digits
  // and an optional blank, or "\" and one printable or non-ASCII character).
  size_t escape(size_t p) const {
    if (at(p) != '\\' || !has(p)) return npos;
    size_t e = p + 1;
    while (e < p + 7 && has(e) && isHex(at(e))) ++e;
    if (e > p + 1) return has(e) && isWc(at(e)) ? e + 1 : e;
    if (!has(e)) return npos;
    if (at(e) >= 0x20 && at(e) <= 0x7E) return e + 1;
    const size_t n = nonascii(e);
    return n ? e + n : npos;
  }

  // Every end of an escape at p, in the order of preference.
  int escapeEnds(size_t p, size_t* ends) const {
    int n = 0;
    if (at(p) != '\\' || !has(p)) return 0;
    size_t k = 0;
    while (k < 6 && has(p + 1 + k) && isHex(at(p + 1 + k))) ++k;
    for (; k >= 1; --k) {
      const size_t e = p + 1 + k;
      if (has(e) && isWc(at(e))) ends[n++] = e + 1;
      ends[n++] = e;
    }
    if (has(p + 1)) {
      if (at(p + 1) >= 0x20 && at(p + 1) <= 0x7E) {
        ends[n++] = p + 2;
      } else if (const size_t c = nonascii(p + 1)) {
        ends[n++] = p + 1 + c;
      }
    }
    return n;
  }

  size_t nmchar(size_t p) const {
    if (!has(p)) return npos;
    const unsigned char c = at(p);
    if (isLetter(c) || isDigit(c) || c == '_' || c == '-') return p + 1;
    if (c >= 0x80) {
      const size_t n = nonascii(p);
      return n ? p + n : npos;
    }
    return c == '\\' ? escape(p) : npos;
  }

  size_t nmstart(size_t p) const {
    if (!has(p)) return npos;
    const unsigned char c = at(p);
    if (isLetter(c) || c == '_') return p + 1;
    if (c >= 0x80) {
      const size_t n = nonascii(p);
      return n ? p + n : npos;
    }
    return c == '\\' ? escape(p) : npos;
  }

  // {nmchar}+
  size_t name(size_t p) const {
    size_t e = nmchar(p);
    if (e == npos) return npos;
    for (size_t n; (n = nmchar(e)) != npos;) e = n;
    return e;
  }

  // -?{nmstart}{nmchar}*
  size_t ident(size_t p) const {
    size_t e = at(p) == '-' && has(p) ? p + 1 : p;
    e = nmstart(e);
    if (e == npos) return npos;
    for (size_t n; (n = nmchar(e)) != npos;) e = n;
    return e;
  }

  // -?[0-9]*\.?[0-9]+ : only its longest reading can be followed by "%"
  // or an identifier, as every shorter one stops before a digit or ".".
  size_t num(size_t p) const {
    size_t e = at(p) == '-' && has(p) ? p + 1 : p;
    const size_t digits = e;
    while (has(e) && isDigit(at(e))) ++e;
    if (at(e) == '.' && has(e + 1) && isDigit(at(e + 1))) {
      e += 2;
      while (has(e) && isDigit(at(e))) ++e;
      return e;
    }
    return e > digits ? e : npos;
  }

  size_t wcRun(size_t p) const {
    while (has(p) && isWc(at(p))) ++p;
    return p;
  }

  size_t unicodeRange(size_t p) const {
    if (at(p) != 'U' || at(p + 1) != '+' || !has(p + 1)) return npos;
    size_t e = p + 2;
    while (e < p + 8 && has(e) && (isUpperHex(at(e)) || at(e) == '?')) ++e;
    if (e == p + 2) return npos;
    if (at(e) == '-' && has(e + 1) && isUpperHex(at(e + 1))) {
      const size_t start = e + 1;
      e = start;
      while (e < start + 6 && has(e) && isUpperHex(at(e))) ++e;
    }
    return e;
  }

  size_t comp(size_t p) const {
    const unsigned char c = at(p);
    if (!has(p)) return npos;
    if (c == '>' || c == '<') return at(p + 1) == '=' && has(p + 1) ? p + 2 : p + 1;
    if (c == '!') return at(p + 1) == '=' && has(p + 1) ? p + 2 : npos;
    return c == '=' ? p + 1 : npos;
  }

  // The first "*/" after "/*".
  size_t comment(size_t p) const {
    if (s_.size() < p + 4) return npos;
    const size_t close = s_.find("*/", p + 2);
    return close == npos ? npos : close + 2;
  }

  // The ends one urlchar can take at p, in order of preference.
  int urlcharEnds(size_t p, size_t* ends) const {
    if (!has(p)) return 0;
    int n = 0;
    const unsigned char c = at(p);
    if (isUrlByte(c)) ends[n++] = p + 1;
    if (const size_t k = nonascii(p)) ends[n++] = p + k;
    if (c == '\\') n += escapeEnds(p, ends + n);
    return n;
  }

  // The ends one step of a string's loop can take at p: a stringchar, or
  // the other quote.
  int stringStepEnds(size_t p, unsigned char other, size_t* ends) const {
    int n = urlcharEnds(p, ends);
    if (!has(p)) return n;
    const unsigned char c = at(p);
    if (c == ' ') ends[n++] = p + 1;
    if (c == '\\' && has(p + 1)) {
      const unsigned char d = at(p + 1);
      if (d == '\n' || d == '\r' || d == '\f') ends[n++] = p + 2;
      if (d == '\r' && at(p + 2) == '\n' && has(p + 2)) ends[n++] = p + 3;
    }
    if (c == other) ends[n++] = p + 1;
    return n;
  }

  // The string starting with the quote at p, followed by what `rest`
  // accepts: rest(end of string) gives the end of the whole match or npos.
  template <class Rest>
  size_t string(size_t p, int slot, Rest rest) {
    const unsigned char quote = at(p);
    const unsigned char other = quote == '"' ? '\'' : '"';
    // The first-choice path takes single characters only (a backslash is a
    // urlchar by itself); when it stops at the closing quote, that is the
    // first reading tried.
    size_t e = p + 1;
    for (;;) {
      if (!has(e)) break;
      const unsigned char c = at(e);
      if (c < 0x80) {
        if (isUrlByte(c) || c == ' ' || c == other) {
          ++e;
          continue;
        }
        break;
      }
      const size_t k = nonascii(e);
      if (!k) break;
      e += k;
    }
    if (at(e) == quote && has(e)) {
      const size_t r = rest(e + 1);
      if (r != npos) return r;
    }
    return search(
        p + 1, slot, [&](size_t q, size_t* ends) { return stringStepEnds(q, other, ends); },
        [&](size_t q) { return at(q) == quote && has(q) ? rest(q + 1) : npos; });
  }

  size_t stringToken(size_t p) {
    return string(p, at(p) == '"' ? kPlainDQ : kPlainSQ, [](size_t e) { return e; });
  }

  // url\({w}(?:{string}|{urlchar}*){w}\)
  size_t uri(size_t p) {
    if (s_.compare(p, 4, "url(") != 0) return npos;
    // Giving back blanks of the first {w} cannot help: a string cannot
    // start at a blank, and the urlchar loop from a tab reaches only what
    // it reaches from the character after it.
    const size_t a = wcRun(p + 4);
    auto close = [this](size_t e) {
      const size_t f = wcRun(e);
      return at(f) == ')' && has(f) ? f + 1 : npos;
    };
    if (at(a) == '"' && has(a)) return string(a, kUriDQ, close);
    if (at(a) == '\'' && has(a)) return string(a, kUriSQ, close);
    return search(
        a, kUriChars, [this](size_t q, size_t* ends) { return urlcharEnds(q, ends); }, close);
  }

 private:
  enum { kPlainDQ, kPlainSQ, kUriDQ, kUriSQ, kUriChars, kSlots };

  bool failed(int slot, size_t p) const {
    const auto& m = failed_[slot];
    return p / 64 < m.size() && (m[p / 64] >> (p % 64) & 1);
  }
  void markFailed(int slot, size_t p) {
    auto& m = failed_[slot];
    if (m.empty()) m.resize(s_.size() / 64 + 1);
    m[p / 64] |= uint64_t{1} << (p % 64);
  }

  // The first match of (step)* exit from `start`, in the order of a
  // backtracking engine: at every position the step's alternatives in
  // order, each followed by the rest of the loop, and leaving the loop
  // last. A position whose every continuation failed is never tried again.
  template <class Steps, class Exit>
  size_t search(size_t start, int slot, Steps steps, Exit exit) {
    if (failed(slot, start)) return npos;
    struct frame {
      size_t pos;
      int next;
    };
    std::vector<frame> stack;
    stack.push_back({start, 0});
    size_t ends[kMaxAlternatives];
    while (!stack.empty()) {
      frame& f = stack.back();
      const int n = steps(f.pos, ends);
      if (f.next < n) {
        const size_t q = ends[f.next++];
        if (!failed(slot, q)) stack.push_back({q, 0});
        continue;
      }
      const size_t r = exit(f.pos);
      if (r != npos) return r;
      markFailed(slot, f.pos);
      stack.pop_back();
    }
    return npos;
  }

  std::string_view s_;
  std::vector<uint64_t> failed_[kSlots];
};

std::span<const macro> macros() { return kMacros; }

std::string_view production(tokenType kind) {
  for (const auto& p : kProductions) {
    if (p.kind == kind) return p.pattern;
  }
  return {};
}

std::string expandMacros(std::string_view pattern) {
  std::string s(pattern);
  auto isRef = [&](size_t i, size_t& end) {
    if (s[i] != '{') return false;
    size_t j = i + 1;
    while (j < s.size() && s[j] >= 'a' && s[j] <= 'z') ++j;
    if (j == i + 1 || j >= s.size() || s[j] != '}') return false;
    end = j + 1;
    return true;
  };
  for (bool again = true; again;) {
    again = false;
    std::string out;
    for (size_t i = 0; i < s.size();) {
      size_t end;
      if (!isRef(i, end)) {
        out.push_back(s[i++]);
        continue;
      }
      again = true;
      const std::string_view ref(s.data() + i + 1, end - i - 2);
      out += "(?:";
      for (const auto& m : kMacros) {
        if (m.name == ref) out += m.pattern;
      }
      out += ")";
      i = end;
    }
    s = std::move(out);
  }
  return s;
}

size_t matchProduction(tokenType kind, std::string_view s) {
  matcher m(s);
  size_t e = npos;
  switch (kind) {
    case tokIDENT:
      e = m.ident(0);
      break;
    case tokATKEYWORD:
      e = m.at(0) == '@' && !s.empty() ? m.ident(1) : npos;
      break;
    case tokSTRING:
      e = (m.at(0) == '"' || m.at(0) == '\'') && !s.empty() ? m.stringToken(0) : npos;
      break;
    case tokHASH:
      e = m.at(0) == '#' && !s.empty() ? m.name(1) : npos;
      break;
    case tokATTACHMENT:
      e = s.starts_with("::") ? m.name(2) : npos;
      break;
    case tokCLASS:
      e = m.at(0) == '.' && !s.empty() ? m.name(1) : npos;
      break;
    case tokINSTANCE:
      e = m.ident(0);
      e = e != npos && m.at(e) == '/' && m.has(e) ? e + 1 : npos;
      break;
    case tokFUNCTION:
      e = m.ident(0);
      e = e != npos && m.at(e) == '(' && m.has(e) ? e + 1 : npos;
      break;
    case tokNUMBER:
      e = m.num(0);
      break;
    case tokPERCENTAGE:
      e = m.num(0);
      e = e != npos && m.at(e) == '%' && m.has(e) ? e + 1 : npos;
      break;
    case tokDIMENSION:
      e = m.num(0);
      e = e != npos ? m.ident(e) : npos;
      break;
    case tokURI:
      e = m.uri(0);
      break;
    case tokUNICODE_RANGE:
      e = m.unicodeRange(0);
      break;
    case tokS:
      e = m.wcRun(0);
      e = e > 0 ? e : npos;
      break;
    case tokCOMMENT:
      e = s.starts_with("/*") ? m.comment(0) : npos;
      break;
    case tokCOMP:
      e = m.comp(0);
      break;
    default:
      break;
  }
  return e;
}

scanner::scanner(std::string_view text) {
  if (text.find("\r\n") == npos) {
    input_ = text;
  } else {
    folded_.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      folded_.push_back(text[i]);
    }
    input_ = folded_;
  }
  m_ = std::make_unique<matcher>(input_);
}

scanner::~scanner() = default;

token scanner::emitToken(tokenType kind, size_t len) {
  const token t{kind, input_.substr(pos_, len), row_, col_};
  // Lines end at LF only; columns count characters.
  const size_t end = pos_ + len;
  int chars = 0;
  for (size_t i = pos_; i < end;) {
    const auto c = static_cast<unsigned char>(input_[i]);
    if (c < 0x80) {
      ++i;
      if (c == '\n') {
        ++row_;
        col_ = 1;
        chars = 0;
      } else {
        ++chars;
      }
    } else {
      i += base::DecodeRune(input_, i).size;
      ++chars;
    }
  }
  col_ += chars;
  pos_ = end;
  return t;
}

token scanner::emitSimple(tokenType kind, size_t len) {
  const token t{kind, input_.substr(pos_, len), row_, col_};
  col_ += static_cast<int>(len);
  pos_ += len;
  return t;
}

token scanner::fail(std::string_view message) {
  done_ = true;
  final_ = token{tokError, message, row_, col_};
  return final_;
}

token scanner::Next() {
  if (done_) return final_;
  const size_t n = input_.size();
  if (pos_ >= n) {
    done_ = true;
    final_ = token{tokEOF, {}, row_, col_};
    return final_;
  }
  if (pos_ == 0 && input_.starts_with("\xEF\xBB\xBF")) return emitSimple(tokBOM, 3);
  matcher& m = *m_;
  const size_t p = pos_;
  const unsigned char c = m.at(p);
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case ' ':
      return emitToken(tokS, m.wcRun(p) - p);
    case '"':
    case '\'': {
      const size_t e = m.stringToken(p);
      if (e == npos) return fail("unclosed quotation mark");
      return emitToken(tokSTRING, e - p);
    }
    case '#': {
      const size_t e = m.name(p + 1);
      return e != npos ? emitSimple(tokHASH, e - p) : emitSimple(tokCHAR, 1);
    }
    case '%':
    case '&':
      return emitSimple(tokCHAR, 1);
    case '(':
      return emitSimple(tokLPAREN, 1);
    case ')':
      return emitSimple(tokRPAREN, 1);
    case '*':
      return emitSimple(tokMULTIPLY, 1);
    case '+':
      return emitSimple(tokPLUS, 1);
    case ',':
      return emitSimple(tokCOMMA, 1);
    case '-': {
      size_t e = m.num(p);
      if (e != npos) return emitSimple(tokNUMBER, e - p);
      e = m.ident(p);
      if (e != npos && m.at(e) == '(' && m.has(e)) return emitSimple(tokFUNCTION, e + 1 - p);
      return emitSimple(tokMINUS, 1);
    }
    case '.':
      if (p + 1 < n && !isDigit(m.at(p + 1))) {
        const size_t e = m.name(p + 1);
        return e != npos ? emitSimple(tokCLASS, e - p) : emitSimple(tokCHAR, 1);
      }
      return generic();
    case '/':
      if (m.at(p + 1) == '*' && p + 1 < n) {
        const size_t e = m.comment(p);
        if (e == npos) return fail("unclosed comment");
        return emitToken(tokCOMMENT, e - p);
      }
      if (m.at(p + 1) == '/' && p + 1 < n) {
        const size_t e = input_.find('\n', p);
        return emitToken(tokCOMMENT, (e == npos ? n : e) - p);
      }
      return emitSimple(tokDIVIDE, 1);
    case ':':
      if (m.at(p + 1) == ':' && p + 1 < n) {
        const size_t e = m.name(p + 2);
        if (e != npos) return emitSimple(tokATTACHMENT, e - p);
      }
      return emitSimple(tokCOLON, 1);
    case ';':
      return emitSimple(tokSEMICOLON, 1);
    case '@': {
      const size_t e = m.ident(p + 1);
      return e != npos ? emitSimple(tokATKEYWORD, e - p) : emitSimple(tokCHAR, 1);
    }
    case '[':
      return emitSimple(tokLBRACKET, 1);
    case ']':
      return emitSimple(tokRBRACKET, 1);
    case '{':
      return emitSimple(tokLBRACE, 1);
    case '}':
      return emitSimple(tokRBRACE, 1);
    default:
      return generic();
  }
}

// The productions that no first byte decides, tried in a fixed order: the
// first that matches wins, whatever the length of the others' matches.
token scanner::generic() {
  matcher& m = *m_;
  const size_t p = pos_;
  size_t e = m.uri(p);
  if (e != npos) return emitToken(tokURI, e - p);
  const size_t id = m.ident(p);
  if (id != npos && m.at(id) == '(' && m.has(id)) return emitToken(tokFUNCTION, id + 1 - p);
  e = m.unicodeRange(p);
  if (e != npos) return emitToken(tokUNICODE_RANGE, e - p);
  if (id != npos && m.at(id) == '/' && m.has(id)) return emitToken(tokINSTANCE, id + 1 - p);
  if (id != npos) return emitToken(tokIDENT, id - p);
  const size_t nm = m.num(p);
  if (nm != npos) {
    e = m.ident(nm);
    if (e != npos) return emitToken(tokDIMENSION, e - p);
    if (m.at(nm) == '%' && m.has(nm)) return emitToken(tokPERCENTAGE, nm + 1 - p);
    return emitToken(tokNUMBER, nm - p);
  }
  e = m.comp(p);
  if (e != npos) return emitToken(tokCOMP, e - p);
  return emitSimple(tokCHAR, base::DecodeRune(input_, p).size);
}

}  // namespace quorbel::mss
