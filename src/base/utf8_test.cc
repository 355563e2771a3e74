#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quorbel::base {
namespace {

struct DecodeCase {
  std::string in;
  char32_t rune;
  size_t size;
};

TEST(DecodeRune, ValidAndInvalidSequences) {
  const DecodeCase cases[] = {
      {"a", 'a', 1},
      {std::string("\0", 1), 0, 1},
      {"\x7f", 0x7F, 1},
      {"\xc2\x80", 0x80, 2},
      {"\xc3\xa9", 0xE9, 2},
      {"\xdf\xbf", 0x7FF, 2},
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xed\x9f\xbf", 0xD7FF, 3},
      {"\xee\x80\x80", 0xE000, 3},
      {"\xef\xbf\xbd", 0xFFFD, 3},
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      // Invalid: one U+FFFD per byte.
      {"\x80", kRuneError, 1},  // lone continuation byte
      {"\xbf", kRuneError, 1},
      {"\xc3", kRuneError, 1},  // cut short at the end
      {"\xc3"
       "a",
       kRuneError, 1},  // followed by a non-continuation
      {"\xe2\x82", kRuneError, 1},
      {"\xf0\x9f\x98", kRuneError, 1},
      {"\xc0\x80", kRuneError, 1},  // overlong two-byte forms
      {"\xc1\xbf", kRuneError, 1},
      {"\xe0\x9f\xbf", kRuneError, 1},      // overlong three-byte form
      {"\xf0\x8f\xbf\xbf", kRuneError, 1},  // overlong four-byte form
      {"\xed\xa0\x80", kRuneError, 1},      // surrogates
      {"\xed\xbf\xbf", kRuneError, 1},
      {"\xf4\x90\x80\x80", kRuneError, 1},  // above U+10FFFF
      {"\xf5\x80\x80\x80", kRuneError, 1},
      {"\xf8\x88\x80\x80\x80", kRuneError, 1},
      {"\xfe", kRuneError, 1},
      {"\xff", kRuneError, 1},
  };
  for (const auto& c : cases) {
    const Decoded d = DecodeRune(c.in, 0);
    EXPECT_EQ(d.rune, c.rune) << "bytes of length " << c.in.size() << " rune " << int(c.rune);
    EXPECT_EQ(d.size, c.size) << "rune " << int(c.rune);
  }
}

TEST(DecodeRune, AtOffsetAndEnd) {
  const std::string s = "x\xc3\xa9y";
  EXPECT_EQ(DecodeRune(s, 1).rune, 0xE9u);
  EXPECT_EQ(DecodeRune(s, 1).size, 2u);
  // The middle of a sequence reads as an invalid byte.
  EXPECT_EQ(DecodeRune(s, 2).rune, kRuneError);
  EXPECT_EQ(DecodeRune(s, 3).rune, char32_t('y'));
  EXPECT_EQ(DecodeRune(s, 4).size, 0u);
}

TEST(RuneCount, InvalidBytesCountOneEach) {
  EXPECT_EQ(RuneCount(""), 0u);
  EXPECT_EQ(RuneCount("abc"), 3u);
  EXPECT_EQ(RuneCount("caf\xc3\xa9"), 4u);
  EXPECT_EQ(RuneCount("\xf0\x9f\x98\x80"), 1u);
  EXPECT_EQ(RuneCount("\xf0\x9f\x98"), 3u);
  EXPECT_EQ(RuneCount("\xed\xa0\x80z"), 4u);
}

TEST(AppendRune, EncodesAndReplacesInvalid) {
  struct Case {
    char32_t r;
    std::string want;
  };
  const Case cases[] = {
      {'A', "A"},
      {0, std::string("\0", 1)},
      {0xE9, "\xc3\xa9"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0xD800, "\xef\xbf\xbd"},
      {0xDFFF, "\xef\xbf\xbd"},
      {0x110000, "\xef\xbf\xbd"},
      {0xFFFFFFFF, "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    std::string out = "<";
    AppendRune(out, c.r);
    EXPECT_EQ(out, "<" + c.want) << "rune " << uint32_t(c.r);
  }
  // Every valid code point survives encoding and decoding.
  for (char32_t r = 0; r <= 0x10FFFF; r += (r < 0x3000 ? 1 : 97)) {
    if (r >= 0xD800 && r <= 0xDFFF) continue;
    std::string out;
    AppendRune(out, r);
    const Decoded d = DecodeRune(out, 0);
    ASSERT_EQ(d.rune, r);
    ASSERT_EQ(d.size, out.size());
  }
}

TEST(IsPrint, Categories) {
  struct Case {
    char32_t r;
    bool want;
  };
  const Case cases[] = {
      {' ', true},      {'a', true},       {'~', true},
      {'0', true},      {0x00E9, true},  // letter
      {0x0301, true},                    // combining mark
      {0x0660, true},                    // Arabic-Indic digit
      {0x00A1, true},                    // punctuation
      {0x20AC, true},                    // currency symbol
      {0x4E2D, true},                    // CJK ideograph
      {0x1F600, true},                   // emoji
      {0xFFFD, true},                    // replacement character is a symbol
      {0x00, false},    {0x1F, false},     {0x7F, false},
      {0x85, false},    {0x00A0, false},  // no-break space: a space separator other than U+0020
      {0x2003, false},                    // em space
      {0x3000, false},                    // ideographic space
      {0x00AD, false},                    // soft hyphen (format)
      {0x200B, false},  {0x200F, false},   {0x2028, false},
      {0x2029, false},  {0xFEFF, false},  // byte order mark
      {0xD800, false},  {0xDFFF, false},  // surrogates
      {0xE000, false},  {0xF8FF, false},  // private use
      {0x0378, false},                    // unassigned
      {0xFFFF, false},  {0x10FFFF, false}, {0x110000, false},
      {0xE0001, false},  // language tag (format)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPrint(c.r), c.want) << "U+" << std::hex << uint32_t(c.r);
  }
}

}  // namespace
}  // namespace quorbel::base
