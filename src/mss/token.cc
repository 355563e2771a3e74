/*
 * Turns a token kind into its name by table lookup, and a token into one line of text with its
 * position and quoted value.
 */
#include "mss/token.h"

#include "base/text.h"

namespace quorbel::mss {

namespace {

// Indexed by enumerator value, so the order must follow tokenType exactly.
constexpr std::string_view kTokenNames[kTokenTypes] = {
    "error",      "EOF",       "IDENT",     "ATKEYWORD",     "STRING",      "HASH",
    "ATTACHMENT", "CLASS",     "INSTANCE",  "LBRACE",        "RBRACE",      "LBRACKET",
    "RBRACKET",   "LPAREN",    "RPAREN",    "COLON",         "SEMICOLON",   "COMMA",
    "PLUS",       "MINUS",     "MULTIPLY",  "DIVIDE",        "COMP",        "NUMBER",
    "PERCENTAGE", "DIMENSION", "URI",       "UNICODE-RANGE", "S",           "COMMENT",
    "FUNCTION",   "INCLUDES",  "DASHMATCH", "PREFIXMATCH",   "SUFFIXMATCH", "SUBSTRINGMATCH",
    "CHAR",       "BOM",
};

}  // namespace

std::string_view String(tokenType t) {
  if (t < 0 || t >= kTokenTypes) return {};
  return kTokenNames[t];
}

std::string token::String() const {
  // Qualified because the member String hides the free function.
  std::string s(mss::String(t));
  s += " (line: ";
  s += std::to_string(line);
  s += ", column: ";
  s += std::to_string(column);
  s += "): ";
  // Bytes decide whether to cut, characters where: six two-byte letters are 12 bytes, so all six
  // show and "..." still follows.
  if (value.size() > 10) {
    s += base::QuotePrefix(value, 10);
    s += "...";
  } else {
    base::AppendQuoted(s, value);
  }
  return s;
}

}  // namespace quorbel::mss
