/*
 * Checks colour parsing, the two text forms and the conversions between RGB and HSL, mostly with
 * tables of inputs and expected results run through one loop. Most comparisons are exact to the
 * last bit, so even a reordered floating-point expression in the code under test can fail them.
 * Tolerances appear only for some negative hues and for the round trip, which loses part of the
 * hue. The tests share no mutable state and may run in any order.
 */
#include "color/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "color/test_support.h"

namespace quorbel::color {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing::Show;

struct ParseCase {
  std::string text;
  std::string want;  // the colour's String(), or the error message
  // Selects how want is read: true compares it with the printed colour, false with the error text.
  bool ok;
};

// Covers both notations, names and each error text. Names match by exact spelling, so a capital or
// a trailing space makes one unknown. "#x123456" contains six digits in a row and therefore fails
// on length, while "#abcdeg" has only five and fails on its digits.
TEST(Parse, ColoursAndErrors) {
  const ParseCase cases[] = {
      {"#abc", "#aabbcc", true},
      {"#ABC", "#aabbcc", true},
      {"#aabbcc", "#aabbcc", true},
      {"#AaBbCc", "#aabbcc", true},
      {"#000", "#000000", true},
      {"#fff", "#ffffff", true},
      {"#ff7f00", "#ff7f00", true},
      {"red", "#ff0000", true},
      {"blanchedalmond", "#ffebcd", true},
      {"bisque", "#ffe4c4", true},
      {"aqua", "#00ffff", true},
      {"fuchsia", "#ff00ff", true},
      {"gray", "#808080", true},
      {"grey", "#808080", true},
      {"darkslategray", "#2f4f4f", true},
      {"darkslategrey", "#2f4f4f", true},
      {"lightgoldenrodyellow", "#fafad2", true},
      {"rebeccapurple", "#663399", true},
      {"green", "#008000", true},
      {"lime", "#00ff00", true},
      {"navajowhite", "#ffdead", true},
      {"yellowgreen", "#9acd32", true},
      {"aliceblue", "#f0f8ff", true},
      {"transparent", "rgba(0, 0, 0, 0.00000)", true},
      {"", "empty color", false},
      {"cyan", "unknown color", false},
      {"magenta", "unknown color", false},
      {"Red", "unknown color", false},
      {"RED", "unknown color", false},
      {"Transparent", "unknown color", false},
      {"red ", "unknown color", false},
      {"abc", "unknown color", false},  // only parseHex takes digits without '#'
      {"#", "invalid hex color", false},
      {"#ab", "invalid hex color", false},
      {"#abcd", "invalid hex color", false},
      {"#12345", "invalid hex color", false},
      {"#ggg", "invalid hex color", false},
      {"#abcdeg", "invalid hex color", false},
      {"##abc", "invalid hex color", false},  // one '#' dropped, "#abc" is 4 bytes
      {"#aabbccdd", "hex color not 3 or 6 chars long", false},
      {"#1234567", "hex color not 3 or 6 chars long", false},
      {"#x123456", "hex color not 3 or 6 chars long", false},
  };
  for (const auto& c : cases) {
    auto got = Parse(c.text);
    // An assertion, not an expectation: it ends the test on a mismatch, before the branches below
    // read a value or an error that the result does not hold.
    ASSERT_EQ(got.ok(), c.ok) << "text \"" << c.text << "\"";
    if (c.ok) {
      EXPECT_EQ(got->String(), c.want) << "text \"" << c.text << "\"";
    } else {
      EXPECT_EQ(got.error().kind(), base::ErrorKind::kText);
      EXPECT_EQ(got.error().text(), c.want) << "text \"" << c.text << "\"";
    }
  }
}

// Compares the channels themselves, since the printed form truncates them and could hide a small
// difference.
TEST(Parse, ChannelValues) {
  auto red = Parse("red");
  ASSERT_TRUE(red.ok());
  EXPECT_EQ(*red, (RGBA{1, 0, 0, 1}));
  auto none = Parse("transparent");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, (RGBA{0, 0, 0, 0}));
  auto c = Parse("#ff7f00");
  ASSERT_TRUE(c.ok());
  // The expected value repeats the parser's own division by 255.0, so exact equality holds.
  EXPECT_EQ(*c, (RGBA{1, 127 / 255.0, 0, 1}));
  // The three spellings and the bare digits are one colour.
  auto a = Parse("#abc"), b = Parse("#ABC"), d = Parse("#aabbcc");
  auto bare = parseHex("abc"), bare6 = parseHex("AABBCC");
  ASSERT_TRUE(a.ok() && b.ok() && d.ok() && bare.ok() && bare6.ok());
  EXPECT_EQ(*a, *d);
  EXPECT_EQ(*b, *d);
  EXPECT_EQ(*bare, *d);
  EXPECT_EQ(*bare6, *d);
  // Each short digit is doubled, so "a" stands for 0xaa and not for 0xa0.
  EXPECT_EQ(*d, (RGBA{0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0, 1}));
}

// Guards the truncation in the text forms: if v / 255.0 * 255 fell just below v, the printed
// channel would be one too low.
TEST(Parse, EverySixDigitColourPrintsBack) {
  constexpr char kHex[] = "0123456789abcdef";
  constexpr char kUpper[] = "0123456789ABCDEF";
  // Every value of each channel, with the others varying too.
  for (int v = 0; v < 256; ++v) {
    // Since 7 is odd, v * 7 + 3 modulo 256 also takes each value exactly once, as do r and b. For
    // v = 1 the colour is 1, 10, 254, printed as "#010afe".
    const int r = v, g = (v * 7 + 3) % 256, b = 255 - v;
    std::string lower = "#", upper = "#";
    for (int ch : {r, g, b}) {
      lower += {kHex[ch >> 4], kHex[ch & 15]};
      upper += {kUpper[ch >> 4], kUpper[ch & 15]};
    }
    // Parses the capital spelling but expects small letters back, so the output case cannot depend
    // on the input.
    auto got = Parse(upper);
    ASSERT_TRUE(got.ok()) << upper;
    EXPECT_EQ(got->String(), lower);
    EXPECT_EQ(got->Hex(), lower);
    EXPECT_EQ(got->R, r / 255.0);
  }
}

struct StringCase {
  RGBA c;
  const char* string;
  const char* hex;
};

// In the row with channels 2, -1/255 and -0.1, the products with 255 truncate to 510, -1 and -25,
// which print as "1fe", "-1" and "-19". The minus sign takes the place of the padding zero.
TEST(RGBA, TextForms) {
  const StringCase cases[] = {
      {{1, 0.5, 0, 1}, "#ff7f00", "#ff7f00"},
      {{1, 0.5, 0, 0.5}, "rgba(255, 127, 0, 0.50000)", "#ff7f00"},
      {{0, 0, 0, 0}, "rgba(0, 0, 0, 0.00000)", "#000000"},
      // Only exactly 1 gives the hex form, even where five digits show 1.
      {{1, 1, 1, 0.999999}, "rgba(255, 255, 255, 1.00000)", "#ffffff"},
      {{1, 1, 1, 0.999994}, "rgba(255, 255, 255, 0.99999)", "#ffffff"},
      {{1, 1, 1, 1.0000001}, "rgba(255, 255, 255, 1.00000)", "#ffffff"},
      {{0.2, 0.4, 0.6, 0.123456}, "rgba(51, 102, 153, 0.12346)", "#336699"},
      // Truncated, not rounded: 0.999 of 255 is 254.745.
      {{0.999, 0.001, 0.5, 1}, "#fe007f", "#fe007f"},
      {{0.0625, 0.0625, 0.0625, 1}, "#0f0f0f", "#0f0f0f"},
      // A NaN channel prints 0, an infinite one saturates instead of being
      // undefined; channels pushed outside 0..1 print as the numbers they are.
      {{kNaN, 0, 0, 1}, "#000000", "#000000"},
      {{kNaN, 0, 0, 0.5}, "rgba(0, 0, 0, 0.50000)", "#000000"},
      {{kInf, -kInf, 0, 0.5},
       "rgba(9223372036854775807, -9223372036854775808, 0, 0.50000)",
       "#7fffffffffffffff-8000000000000000"
       "00"},
      {{2, -1 / 255.0, -0.1, 1}, "#1fe-1-19", "#1fe-1-19"},
      {{0, 0, 0, kNaN}, "rgba(0, 0, 0, NaN)", "#000000"},
      {{0, 0, 0, kInf}, "rgba(0, 0, 0, +Inf)", "#000000"},
      {{0, 0, 0, -0.0}, "rgba(0, 0, 0, -0.00000)", "#000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.c.String(), c.string) << Show(c.c);
    // Hex ignores alpha, so it has its own column, which differs from String wherever alpha is not
    // exactly 1.
    EXPECT_EQ(c.c.Hex(), c.hex) << Show(c.c);
  }
}

// Serves both directions: the HSL test converts in and expects want, the RGB test converts want
// and expects in.
struct HSLCase {
  RGBA in;
  HSLA want;
};

// For {1, 0, 0.5} red is the maximum and the spread is 1, so the sixth of the turn is -0.5 + 6 =
// 5.5, which makes 330 degrees. The long decimals are the exact doubles the arithmetic yields.
TEST(RGBA, HSL) {
  const HSLCase cases[] = {
      {{1, 0, 0, 1}, {0, 1, 0.5, 1}},
      {{0, 1, 0, 1}, {120, 1, 0.5, 1}},
      {{0, 0, 1, 0.25}, {240, 1, 0.5, 0.25}},
      {{1, 1, 0, 1}, {60, 1, 0.5, 1}},
      {{0, 1, 1, 1}, {180, 1, 0.5, 1}},
      {{1, 0, 0.5, 1}, {330, 1, 0.5, 1}},  // red is max and green < blue: plus 6
      {{0.8, 0.3, 0.3, 1}, {0, 0.55555555555555558, 0.55000000000000004, 1}},
      {{0.2, 0.4, 0.6, 1}, {210, 0.49999999999999994, 0.40000000000000002, 1}},
      // Greys: hue and saturation 0; black without dividing by zero.
      {{0.5, 0.5, 0.5, 1}, {0, 0, 0.5, 1}},
      {{0, 0, 0, 1}, {0, 0, 0, 1}},
      {{1, 1, 1, 0}, {0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.in.HSL(), c.want) << Show(c.in);
  }
}

// For hue 30 at full saturation and lightness 0.5, p is 0 and q is 1. Red's position 5/12 gives q,
// green's 1/12 gives 6/12 = 0.5, and blue's -1/4 wraps to 3/4 and gives p.
TEST(HSLA, RGB) {
  const HSLCase cases[] = {
      {{1, 0, 0, 1}, {0, 1, 0.5, 1}},
      {{0, 1, 0, 1}, {120, 1, 0.5, 1}},
      {{0, 0, 1, 0.3}, {240, 1, 0.5, 0.3}},
      {{1, 0, 0.50000000000000022, 1}, {330, 1, 0.5, 1}},
      {{1, 0.5, 0, 1}, {30, 1, 0.5, 1}},
      {{0.19999999999999996, 0.3999999999999998, 0.60000000000000009, 1}, {210, 0.5, 0.4, 1}},
      {{0.875, 0.875, 0.625, 1}, {60, 0.5, 0.75, 1}},
      {{0.5, 0.5, 0.5, 1}, {0, 0, 0.5, 1}},
      {{1, 0, 0.016666666666665941, 1}, {359, 1, 0.5, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want.RGB(), c.in) << "hue " << c.want.H;
  }
}

// Each hue must give the colour of its whole-degree equivalent. Truncation goes toward zero, so
// -0.5 counts as 0 and -359.9 as -359, which is 1 degree. For -300 the blue position is -7/6 and
// needs two steps of one turn to reach 5/6.
TEST(HSLA, HueIsWholeDegreesOfOneTurn) {
  struct Case {
    double hue, same_as;
    bool exact;  // negative hues take another rounding path to the same turn
  };
  const Case cases[] = {
      {360, 0, true},
      {720, 0, true},
      {120.9, 120, true},
      {359.7, 359, true},
      {370, 10, true},
      {-0.5, 0, true},
      {1e300, 7, true},
      {-120, 240, true},
      {-30, 330, false},
      {-359.9, 1, false},
      {-300, 60, false},  // a blue shift below -1 still lands in the turn
      {-241, 119, false},
      // Undefined in plain C++: a NaN hue counts as 0, an infinite one
      // saturates to the extreme integer first (2^63 - 1 is 7 modulo 360,
      // -2^63 is -8).
      {kNaN, 0, true},
      {kInf, 7, true},
      {-kInf, 352, false},
  };
  for (const auto& c : cases) {
    // Saturation 0.8 and lightness 0.4 keep p and q apart, so a wrong hue shows up in the
    // channels; a grey would hide it.
    const RGBA got = HSLA{c.hue, 0.8, 0.4, 1}.RGB();
    const RGBA want = HSLA{c.same_as, 0.8, 0.4, 1}.RGB();
    if (c.exact) {
      EXPECT_EQ(got, want) << "hue " << c.hue << ": " << Show(got) << " " << Show(want);
    } else {
      EXPECT_NEAR(got.R, want.R, 1e-15) << "hue " << c.hue;
      EXPECT_NEAR(got.G, want.G, 1e-15) << "hue " << c.hue;
      EXPECT_NEAR(got.B, want.B, 1e-15) << "hue " << c.hue;
    }
  }
  // Checks a NaN hue against a literal red, because the loop only compares two results of the same
  // function.
  EXPECT_EQ((HSLA{kNaN, 1, 0.5, 1}.RGB()), (RGBA{1, 0, 0, 1}));
}

// A lost fraction of a degree moves a channel by less than (max - min) / 60. "#ff7f00" has a hue
// near 29.88, which drops to 29, so green returns as about 0.4833 instead of 0.4980. The extra
// 1e-12 allows for rounding.
TEST(HSLA, RoundTripOfParsedColours) {
  for (const char* text : {"#336699", "#ff7f00", "#000000", "#ffffff", "#808080", "#123456",
                           "#fedcba", "#00ff80", "#c0ffee"}) {
    auto c = Parse(text);
    ASSERT_TRUE(c.ok());
    const RGBA back = c->HSL().RGB();
    // The fraction of a degree is dropped on the way back: up to a sixtieth
    // of the channel range.
    EXPECT_NEAR(back.R, c->R, 1 / 60.0 + 1e-12) << text;
    EXPECT_NEAR(back.G, c->G, 1 / 60.0 + 1e-12) << text;
    EXPECT_NEAR(back.B, c->B, 1 / 60.0 + 1e-12) << text;
    // Alpha is copied through both conversions without arithmetic, so it is compared exactly.
    EXPECT_EQ(back.A, 1) << text;
  }
}

}  // namespace
}  // namespace quorbel::color
