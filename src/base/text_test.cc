/*
 * Pins the exact bytes produced by the number and quoting functions. Numbers are checked by fixed
 * rows at the limits of each form, then by a long run of generated doubles that must come back
 * unchanged through strtod. Quoting rows run from plain text through control characters and
 * invalid UTF-8 to code points that do not print. The Append variants start from a non-empty
 * string to show that they add to it.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace quorbel::base {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct NumberCase {
  double v;
  const char* want;
};

TEST(FormatNumber, ShortestDigitsAndExponentThresholds) {
  // The switch depends on the exponent of the D.DDD form, not on length. 999999 is 9.99999e5 and
  // stays positional, while 1e6 reaches exponent 6 and changes form; 0.0001 has exponent -4 and
  // stays, 1e-5 changes.
  const NumberCase cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {3, "3"},
      {0.25, "0.25"},
      {-2.5, "-2.5"},
      {123456, "123456"},
      {999999, "999999"},
      {1e6, "1e+06"},
      {-1e6, "-1e+06"},
      {1234567, "1.234567e+06"},
      {2.003750834e7, "2.003750834e+07"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {1e-5, "1e-05"},
      {1.5e-5, "1.5e-05"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {kNaN, "NaN"},
      {kInf, "+Inf"},
      {-kInf, "-Inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatNumber(c.v), c.want) << "value " << c.want;
  }
}

TEST(FormatNumber, AppendKeepsWhatIsThere) {
  std::string out = "w=";
  AppendNumber(out, 1e6);
  AppendNumber(out, 0.5);
  // No separator is added between appended numbers, so "1e+06" and "0.5" run together.
  EXPECT_EQ(out, "w=1e+060.5");
}

TEST(FormatPositional, NeverUsesAnExponent) {
  // Large values show the shortest digits padded with zeros, not the exact binary value:
  // 123456789012345680000 is 17 significant digits and four zeros.
  const NumberCase cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {0.1, "0.1"},
      {1e6, "1000000"},
      {2.003750834e7, "20037508.34"},
      {-20037508.342789244, "-20037508.342789244"},
      {123456789012345680000.0, "123456789012345680000"},
      {kNaN, "NaN"},
      {kInf, "+Inf"},
      {-kInf, "-Inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatPositional(c.v), c.want) << "value " << c.want;
  }
  // With exponent -324 the decimal point lies 323 places before the single digit, hence 323 zeros
  // after "0.".
  EXPECT_EQ(FormatPositional(5e-324), "0." + std::string(323, '0') + "5");
  // Exponent 308 means 309 digits before the point; 17 are significant, so 292 zeros fill the
  // rest.
  EXPECT_EQ(FormatPositional(1.7976931348623157e308), "17976931348623157" + std::string(292, '0'));
  std::string out = "x ";
  AppendPositional(out, 0.5);
  EXPECT_EQ(out, "x 0.5");
}

// Both forms read back to the same double, across the whole range of
// exponents (bit patterns from a fixed pseudo-random sequence).
TEST(FormatNumber, ReadsBackExactly) {
  // The fixed start makes each run test the same values, so a failure can be reproduced.
  uint64_t state = 0x9e3779b97f4a7c15ull;
  for (int i = 0; i < 20000; ++i) {
    state += 0x9e3779b97f4a7c15ull;
    // The mixing works on a copy, so state keeps advancing by a constant step while z varies in
    // all its bits, sign and exponent included.
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    double v;
    // Copying the bytes reinterprets the bits as a double without breaking the aliasing rules, as
    // a pointer cast would.
    std::memcpy(&v, &z, sizeof v);
    // NaN compares unequal even to itself, so it could not pass the equality checks below.
    if (!std::isfinite(v)) continue;
    const std::string number = FormatNumber(v);
    // The comparison is exact, with no tolerance: one missing digit that changes the last bit is a
    // failure.
    ASSERT_EQ(std::strtod(number.c_str(), nullptr), v) << number;
    const std::string positional = FormatPositional(v);
    ASSERT_EQ(std::strtod(positional.c_str(), nullptr), v) << positional;
    ASSERT_EQ(positional.find('e'), std::string::npos) << positional;
  }
}

// std::string rather than a character pointer, so that a row can hold a zero byte.
struct QuoteCase {
  std::string in;
  std::string want;
};

TEST(Quote, EscapesWhatDoesNotPrint) {
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"[name]", R"("[name]")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0", 1), R"("\x00")"},
      {"\x1b", R"("\x1b")"},
      {"\x7f", R"("\x7f")"},
      {"\xff", R"("\xff")"},
      // Each byte of an invalid sequence stands for itself: a cut-off
      // three-byte form, an overlong slash and an encoded surrogate.
      {"\xe2\x82", R"("\xe2\x82")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xe2\x82\xac", "\"\xe2\x82\xac\""},          // euro sign prints
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji prints
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},          // a real U+FFFD prints
      {"\xef\xbb\xbf", R"("\ufeff")"},               // byte order mark
      {"\xc2\xa0", R"("\u00a0")"},                   // no-break space
      {"\xc2\x85", R"("\u0085")"},                   // C1 control
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xee\x80\x80", R"("\ue000")"},          // private use
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // language tag
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},  // noncharacter
      {"a b", R"("a b")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.in), c.want) << "input " << c.want;
  }
}

TEST(Quote, AppendAndPrefix) {
  std::string out = "k=";
  AppendQuoted(out, "v\t");
  // The call adds both quote marks itself, and the tab comes out as a backslash and a "t".
  EXPECT_EQ(out, R"(k="v\t")");

  EXPECT_EQ(QuotePrefix("abcdef", 3), R"("abc")");
  // A count beyond the end takes the whole text, and zero still gives a pair of quotes.
  EXPECT_EQ(QuotePrefix("ab", 5), R"("ab")");
  EXPECT_EQ(QuotePrefix("abc", 0), R"("")");
  // Cut by code points, not bytes: é is two bytes but one character.
  EXPECT_EQ(QuotePrefix("\xc3\xa9\xc3\xa9x", 2), "\"\xc3\xa9\xc3\xa9\"");
  // An invalid byte counts as one character.
  EXPECT_EQ(QuotePrefix("\xff\xfe"
                        "abc",
                        3),
            R"("\xff\xfea")");
}

}  // namespace
}  // namespace quorbel::base
