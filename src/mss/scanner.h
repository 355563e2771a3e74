// The style-sheet scanner: turns one style-sheet text into tokens.
//
//   scanner s(text);
//   for (token t = s.Next(); t.t != tokEOF && t.t != tokError; t = s.Next()) ...
//
// The token language is a set of regular-expression productions (see
// macros() and production()); the scanner dispatches on the first unread
// byte and recognises the productions with hand-written matchers that give
// the same match as a leftmost-first regular-expression engine reading the
// text as UTF-8, every byte of an invalid sequence counting as U+FFFD.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "mss/token.h"

namespace quorbel::mss {

class matcher;

class scanner {
 public:
  // Folds every CR LF pair to LF. Without CR LF pairs the scanner reads
  // the text in place, so the text must outlive the scanner and its tokens.
  explicit scanner(std::string_view text);
  ~scanner();
  scanner(const scanner&) = delete;
  scanner& operator=(const scanner&) = delete;

  // The next token. After an error token or EOF, that same token forever.
  token Next();

  // The text being scanned (after folding).
  std::string_view input() const { return input_; }

 private:
  token emitToken(tokenType kind, size_t len);
  token emitSimple(tokenType kind, size_t len);
  token fail(std::string_view message);
  token generic();

  std::string folded_;
  std::string_view input_;
  std::unique_ptr<matcher> m_;
  size_t pos_ = 0;
  int row_ = 1;
  int col_ = 1;
  bool done_ = false;
  token final_;
};

// Length of the match of kind's production anchored at the start of s, or
// npos. For the kinds that have a production (see production()).
size_t matchProduction(tokenType kind, std::string_view s);

// The definition of the token language: named pattern fragments, referred
// to as {name}, and one pattern per token kind.
struct macro {
  std::string_view name;
  std::string_view pattern;
};
std::span<const macro> macros();
// The production of a kind; "" for the kinds the scanner makes without one.
std::string_view production(tokenType kind);
// The pattern with every macro reference replaced by "(?:" macro ")",
// repeated until none is left; an unknown name becomes "(?:)".
std::string expandMacros(std::string_view pattern);

}  // namespace quorbel::mss
