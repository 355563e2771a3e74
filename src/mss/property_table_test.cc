/*
 * Holds the property table against a separately written listing of the same properties. One array
 * pairs names with a kind of value and the other pairs names with their keywords, and the tests
 * run both against a shared set of sample values. The samples a kind should take are named
 * explicitly, and all others must be refused. A property added to the table needs a row in one of
 * the arrays and a new total in the count test.
 */
#include "mss/property_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "color/color.h"
#include "mss/value.h"

namespace quorbel::mss {
namespace {

const Value kNumber(1.0);
// This text is none of the listed keywords, so the keyword properties must refuse it along with
// the other samples.
const Value kText("x");
const Value kColor(color::RGBA{1, 0, 0, 1});
const Value kBool(true);
const Value kNull;
const Value kStop(Stop{1, color::RGBA{1, 0, 0, 1}});
const Value kField(Field{"[name]"});
const Value kEmptyList(ValueList{});
const Value kNumbers(ValueList{Value(5.0), Value(2.0)});
const Value kTexts(ValueList{Value("a"), Value("b")});
// Must stay below kStop, which it copies: globals within one source file are initialised in the
// order they are written.
const Value kStops(ValueList{kStop, kStop});

// One member for each check that goes by kind alone. Properties that also look at the text are
// listed in kKeywords instead.
enum Group { kIsColor, kIsNumber, kIsBool, kIsString, kIsStringOrStrings, kIsNumbers, kIsStops };

// The values each kind of check must take; every other sample is refused.
std::vector<Value> accepted(Group g) {
  switch (g) {
    case kIsColor:
      return {kColor};
    case kIsNumber:
      return {kNumber};
    case kIsBool:
      return {kBool};
    case kIsString:
      return {kText};
    case kIsStringOrStrings:
      // The empty list appears under all three list kinds, because it has no element that a check
      // could refuse.
      return {kText, kTexts, kEmptyList};
    case kIsNumbers:
      return {kNumbers, kEmptyList};
    case kIsStops:
      return {kStops, kEmptyList};
  }
  // A Group without a case ends here and accepts nothing, so its properties would be reported for
  // the first sample they do take.
  return {};
}

// The strings only label failures. Both the typed and the keyword test loop over this list, so a
// new sample is tried on all listed properties, and accepted must name it for each kind that takes
// it.
const std::vector<std::pair<std::string, Value>>& samples() {
  static const std::vector<std::pair<std::string, Value>> s = {
      {"number", kNumber},   {"text", kText},   {"colour", kColor}, {"bool", kBool},
      {"null", kNull},       {"stop", kStop},   {"field", kField},  {"empty list", kEmptyList},
      {"numbers", kNumbers}, {"texts", kTexts}, {"stops", kStops},
  };
  return s;
}

struct TypedProperty {
  const char* name;
  Group group;
};

// A name belongs either here or in kKeywords, not in both. The count test collects the two arrays
// in one set and expects the sizes to add up.
const TypedProperty kTyped[] = {
    {"background-color", kIsColor},
    {"building-fill", kIsColor},
    {"line-color", kIsColor},
    {"marker-fill", kIsColor},
    {"marker-line-color", kIsColor},
    {"polygon-fill", kIsColor},
    {"shield-fill", kIsColor},
    {"shield-halo-fill", kIsColor},
    {"text-fill", kIsColor},
    {"text-halo-fill", kIsColor},
    {"raster-colorizer-default-color", kIsColor},
    {"building-height", kIsNumber},
    {"line-offset", kIsNumber},
    {"line-opacity", kIsNumber},
    {"line-simplify", kIsNumber},
    {"line-smooth", kIsNumber},
    {"line-width", kIsNumber},
    {"marker-height", kIsNumber},
    {"marker-line-width", kIsNumber},
    {"marker-opacity", kIsNumber},
    {"marker-spacing", kIsNumber},
    {"marker-width", kIsNumber},
    {"point-opacity", kIsNumber},
    {"polygon-gamma", kIsNumber},
    {"polygon-opacity", kIsNumber},
    {"shield-character-spacing", kIsNumber},
    {"shield-dx", kIsNumber},
    {"shield-dy", kIsNumber},
    {"shield-halo-radius", kIsNumber},
    {"shield-line-spacing", kIsNumber},
    {"shield-min-distance", kIsNumber},
    {"shield-min-padding", kIsNumber},
    {"shield-opacity", kIsNumber},
    {"shield-size", kIsNumber},
    {"shield-spacing", kIsNumber},
    {"shield-text-dx", kIsNumber},
    {"shield-text-dy", kIsNumber},
    {"shield-wrap-width", kIsNumber},
    {"text-character-spacing", kIsNumber},
    {"text-dx", kIsNumber},
    {"text-dy", kIsNumber},
    {"text-halo-radius", kIsNumber},
    {"text-line-spacing", kIsNumber},
    {"text-min-distance", kIsNumber},
    {"text-min-padding", kIsNumber},
    {"text-opacity", kIsNumber},
    {"text-size", kIsNumber},
    {"text-spacing", kIsNumber},
    {"text-wrap-width", kIsNumber},
    {"raster-opacity", kIsNumber},
    {"raster-filter-factor", kIsNumber},
    {"raster-mesh-size", kIsNumber},
    {"raster-epsilon", kIsNumber},
    {"line-clip", kIsBool},
    {"marker-allow-overlap", kIsBool},
    {"point-allow-overlap", kIsBool},
    {"point-ignore-placement", kIsBool},
    {"shield-allow-overlap", kIsBool},
    {"shield-avoid-edges", kIsBool},
    {"shield-clip", kIsBool},
    {"shield-wrap-before", kIsBool},
    {"text-allow-overlap", kIsBool},
    {"text-avoid-edges", kIsBool},
    {"text-clip", kIsBool},
    {"text-wrap-before", kIsBool},
    {"marker-file", kIsString},
    {"marker-transform", kIsString},
    {"point-file", kIsString},
    {"point-transform", kIsString},
    {"polygon-pattern-file", kIsString},
    {"shield-file", kIsString},
    {"shield-name", kIsString},
    {"shield-wrap-character", kIsString},
    {"text-name", kIsString},
    {"text-wrap-character", kIsString},
    {"shield-face-name", kIsStringOrStrings},
    {"text-face-name", kIsStringOrStrings},
    {"line-dasharray", kIsNumbers},
    {"raster-colorizer-stops", kIsStops},
};

struct KeywordProperty {
  const char* name;
  std::vector<std::string> words;
};

// The last two rows call compOpNames and scalingNames while globals are being initialised. That
// works because each function builds its list on its first call and does not depend on the order
// in which source files are initialised. Their words come from the code being tested, so NameLists
// spells them out once more.
const KeywordProperty kKeywords[] = {
    {"line-cap", {"round", "butt", "square"}},
    {"line-join", {"miter", "round", "bevel"}},
    {"line-gamma-method", {"power", "linear", "none", "threshold", "multiply"}},
    {"polygon-gamma-method", {"power", "linear", "none", "threshold", "multiply"}},
    {"line-rastersizer", {"full", "fast"}},
    {"marker-placement", {"point", "interior", "line"}},
    {"marker-type", {"arrow", "ellipse"}},
    {"polygon-pattern-alignment", {"global", "local"}},
    {"shield-placement", {"line", "point", "vertex", "interior"}},
    {"text-placement", {"line", "point", "vertex", "interior"}},
    {"shield-transform", {"none", "uppercase", "lowercase", "capitalize"}},
    {"text-transform", {"none", "uppercase", "lowercase", "capitalize"}},
    {"raster-colorizer-default-mode", {"discrete", "linear", "exact"}},
    {"raster-comp-op", compOpNames()},
    {"raster-scaling", scalingNames()},
};

TEST(PropertyTable, Counts) {
  EXPECT_EQ(attributeTypes().size(), 94u);
  EXPECT_EQ(compOpNames().size(), 33u);
  EXPECT_EQ(scalingNames().size(), 18u);
  // The set drops duplicates, so a size equal to that of the list shows that no name repeats.
  EXPECT_EQ(std::set<std::string>(compOpNames().begin(), compOpNames().end()).size(), 33u);
  EXPECT_EQ(std::set<std::string>(scalingNames().begin(), scalingNames().end()).size(), 18u);

  std::set<std::string> listed;
  for (const auto& p : kTyped) listed.insert(p.name);
  for (const auto& p : kKeywords) listed.insert(p.name);
  // The 79 typed names and 15 keyword names make 94. A name listed twice, or in both arrays, would
  // bring the total below that.
  EXPECT_EQ(listed.size(), 94u);
  // One direction is enough: both sides hold 94 distinct names, so if each name of the table is
  // listed, no listed name can be absent from the table.
  for (const auto& [name, check] : attributeTypes()) {
    EXPECT_TRUE(listed.count(name)) << "unexpected property " << name;
  }
}

TEST(PropertyTable, EachPropertyTakesExactlyItsKind) {
  for (const auto& p : kTyped) {
    // validProperty is also false for an unknown name, so without this check a property missing
    // from the table would pass all its refusals unnoticed.
    ASSERT_TRUE(attributeTypes().count(p.name)) << p.name;
    const std::vector<Value> ok = accepted(p.group);
    for (const auto& [what, v] : samples()) {
      bool want = false;
      // A kind may take several samples, so the wanted result is true if any of them equals v. For
      // kIsStops that is the list of stops and the empty list, but not the lone stop.
      for (const auto& a : ok) want = want || a == v;
      EXPECT_EQ(validProperty(p.name, v), want) << p.name << " with a " << what;
    }
  }
}

TEST(PropertyTable, KeywordProperties) {
  for (const auto& p : kKeywords) {
    ASSERT_TRUE(attributeTypes().count(p.name)) << p.name;
    for (const auto& w : p.words)
      EXPECT_TRUE(validProperty(p.name, Value(w))) << p.name << " " << w;
    // Only those texts, byte for byte, and only as texts.
    EXPECT_FALSE(validProperty(p.name, Value("x"))) << p.name;
    // A trailing blank is enough to make the keyword a different text, which shows that nothing is
    // trimmed before the comparison.
    EXPECT_FALSE(validProperty(p.name, Value(p.words[0] + " "))) << p.name;
    // The right word is refused inside a list of one, and as a field in the next check, because
    // text() gives null for both.
    EXPECT_FALSE(validProperty(p.name, Value(ValueList{Value(p.words[0])}))) << p.name;
    EXPECT_FALSE(validProperty(p.name, Value(Field{p.words[0]}))) << p.name;
    for (const auto& [what, v] : samples()) {
      EXPECT_FALSE(validProperty(p.name, v)) << p.name << " with a " << what;
    }
  }
}

// Comparing whole vectors pins the order as well as the spelling, which the count test does not
// do.
TEST(PropertyTable, NameLists) {
  EXPECT_EQ(
      compOpNames(),
      (std::vector<std::string>{
          "src",         "dst",        "src-over",   "dst-over",    "src-in",        "dst-in",
          "src-out",     "dst-out",    "src-atop",   "dst-atop",    "xor",           "plus",
          "minus",       "multiply",   "screen",     "overlay",     "darken",        "lighten",
          "color-dodge", "color-burn", "hard-light", "soft-light",  "difference",    "exclusion",
          "contrast",    "invert",     "invert-rgb", "grain-merge", "grain-extract", "hue",
          "saturation",  "color",      "value"}));
  EXPECT_EQ(scalingNames(), (std::vector<std::string>{
                                "near", "fast", "bilinear", "bicubic", "spline16", "spline36",
                                "hanning", "hamming", "hermite", "kaiser", "quadric", "catrom",
                                "gaussian", "bessel", "mitchell", "sinc", "lanczos", "blackman"}));
}

TEST(ValidProperty, Cases) {
  struct Case {
    const char* name;
    Value v;
    bool want;
  };
  // A false result has two sources here: a name outside the table, such as polygon-clip or srs,
  // whatever its value, and a known name with an unsuitable value. Names are matched exactly, so
  // Line-Width and line-width with a trailing blank are unknown. One element of another kind
  // spoils a whole list: 5 beside a text is refused for line-dasharray, and a text beside a field
  // for text-face-name.
  const Case cases[] = {
      {"line-cap", Value("round"), true},
      {"line-cap", Value("Round"), false},
      {"line-dasharray", kNumbers, true},
      {"line-dasharray", Value(5.0), false},
      {"line-dasharray", kEmptyList, true},
      {"line-dasharray", Value(ValueList{Value(5.0), Value("a")}), false},
      {"line-opacity", Value(50.0), true},   // a percentage is stored as its number
      {"text-name", Value("[name]"), true},  // a lone field evaluates to its text
      {"text-name", Value(ValueList{Value(Field{"[name]"}), Value(" ")}), false},
      {"marker-file", Value("icon.svg"), true},
      {"raster-comp-op", Value("clear"), false},
      {"raster-comp-op", Value("src-over"), true},
      {"raster-comp-op", Value("value"), true},
      {"raster-scaling", Value("lanczos"), true},
      {"raster-scaling", Value("nearest"), false},
      {"polygon-clip", Value(true), false},
      {"polygon-clip", Value("x"), false},
      {"srs", Value("+init=epsg:3857"), false},
      {"Line-Width", Value(1.0), false},
      {"line-width ", Value(1.0), false},
      {"", Value(1.0), false},
      {"text-face-name", Value("DejaVu Sans"), true},
      {"text-face-name", Value(ValueList{Value("a"), Value(Field{"[f]"})}), false},
      {"raster-colorizer-stops", kStop, false},
      {"raster-colorizer-stops", Value(ValueList{kStop, Value(1.0)}), false},
      {"line-clip", Value("true"), false},
      {"text-transform", kNull, false},
      {"line-width", Value(std::nan("")), true},  // NaN is a number all the same
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validProperty(c.name, c.v), c.want) << c.name << " " << c.v.GoString();
  }
}

}  // namespace
}  // namespace quorbel::mss
