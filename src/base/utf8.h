// UTF-8 decoding in which every byte of an invalid sequence reads as one
// U+FFFD, so any byte string is a sequence of code points.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorbel::base {

inline constexpr char32_t kRuneError = 0xFFFD;

struct Decoded {
  char32_t rune;  // kRuneError for an invalid byte
  size_t size;    // bytes consumed: 1 to 4, 0 only at the end of the text
};

// Decodes the code point starting at byte i of s (i < s.size()).
Decoded DecodeRune(std::string_view s, size_t i);

// Appends the UTF-8 encoding of r (U+FFFD for surrogates and values above U+10FFFF).
void AppendRune(std::string& out, char32_t r);

// Number of code points in s under the rule above.
size_t RuneCount(std::string_view s);

// True for code points that print as themselves in quoted text: letters,
// marks, numbers, punctuation, symbols and the ASCII blank.
bool IsPrint(char32_t r);

}  // namespace quorbel::base
