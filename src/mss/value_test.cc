/*
 * Pins down the two text forms, the kind tags, equality and list sharing of Value. Most checks run
 * over tables that build a value through one of its constructors and hold the expected result
 * beside it, so a new kind needs a row in the form, kind and equality tables. The last two tests
 * look at the list holder itself: that copies share one list, and that a holder without a list
 * behaves as an empty one.
 */
#include "mss/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mss/expression.h"

namespace quorbel::mss {
namespace {

const color::RGBA kRed{1, 0, 0, 1};
// Half green is 0.5 * 255 = 127.5 and is expected as 7f (127) in the plain form, while the source
// form keeps 0.5.
const color::RGBA kOrange{1, 0.5, 0, 1};

// One value with both of its expected forms; the name is printed when a row fails, to tell which
// one it was.
struct FormCase {
  const char* name;
  Value v;
  const char* plain;   // %v
  const char* source;  // %#v
};

TEST(ValueTest, TextForms) {
  // The number rows sit on both sides of the switch to exponents: 123456 stays plain, 1e6 becomes
  // 1e+06. The escaped text shows the split between the forms: plain keeps the raw bytes, source
  // writes escapes.
  const FormCase cases[] = {
      {"null", Value(), "<nil>", "<nil>"},
      {"integer", Value(3.0), "3", "3"},
      {"fraction", Value(0.25), "0.25", "0.25"},
      {"negative", Value(-1.5), "-1.5", "-1.5"},
      {"million", Value(1e6), "1e+06", "1e+06"},
      {"small", Value(1e-5), "1e-05", "1e-05"},
      {"below million", Value(123456.0), "123456", "123456"},
      {"plus inf", Value(std::numeric_limits<double>::infinity()), "+Inf", "+Inf"},
      {"minus inf", Value(-std::numeric_limits<double>::infinity()), "-Inf", "-Inf"},
      {"nan", Value(std::nan("")), "NaN", "NaN"},
      {"text", Value("DejaVu Sans"), "DejaVu Sans", "\"DejaVu Sans\""},
      {"empty text", Value(""), "", "\"\""},
      {"escaped text", Value("a\"b\\c\nd\te\x01"), "a\"b\\c\nd\te\x01",
       "\"a\\\"b\\\\c\\nd\\te\\x01\""},
      {"non-ascii text", Value("Zürich"), "Zürich", "\"Zürich\""},
      {"field", Value(Field{"[name]"}), "[name]", "\"[name]\""},
      {"true", Value(true), "true", "true"},
      {"false", Value(false), "false", "false"},
      {"colour", Value(kOrange), "#ff7f00", "color.RGBA{R:1, G:0.5, B:0, A:1}"},
      {"translucent colour", Value(color::RGBA{0, 0, 1, 0.5}), "rgba(0, 0, 255, 0.50000)",
       "color.RGBA{R:0, G:0, B:1, A:0.5}"},
      {"stop", Value(Stop{10, kRed}), "{10 #ff0000}",
       "mss.Stop{Value:10, Color:color.RGBA{R:1, G:0, B:0, A:1}}"},
      {"negative stop", Value(Stop{-2, color::RGBA{0, 0, 0, 0}}), "{-2 rgba(0, 0, 0, 0.00000)}",
       "mss.Stop{Value:-2, Color:color.RGBA{R:0, G:0, B:0, A:0}}"},
      {"number list", Value(ValueList{5.0, 2.0}), "[5 2]", "[]mss.Value{5, 2}"},
      {"empty list", Value(ValueList{}), "[]", "[]mss.Value{}"},
      {"list with null", Value(ValueList{Value(), 1.0}), "[<nil> 1]",
       "[]mss.Value{mss.Value(nil), 1}"},
      {"concatenation", Value(ValueList{Value("a "), Value(Field{"[n]"})}), "[a  [n]]",
       "[]mss.Value{\"a \", \"[n]\"}"},
      {"mixed list", Value(ValueList{Value(true), Value(kRed), Value(Stop{1, kRed})}),
       "[true #ff0000 {1 #ff0000}]",
       "[]mss.Value{true, color.RGBA{R:1, G:0, B:0, A:1}, "
       "mss.Stop{Value:1, Color:color.RGBA{R:1, G:0, B:0, A:1}}}"},
      {"nested list", Value(ValueList{Value(ValueList{1.0, Value()}), 2.0}), "[[1 <nil>] 2]",
       "[]mss.Value{[]mss.Value{1, mss.Value(nil)}, 2}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.String(), c.plain) << c.name;
    EXPECT_EQ(c.v.GoString(), c.source) << c.name;
  }
}

// Both Append methods must keep what the string already holds, since nested lists are written
// piece by piece into one string.
TEST(ValueTest, AppendFormsAddToExistingText) {
  std::string out = "x=";
  Value(ValueList{1.0, Value("a")}).AppendString(out);
  out += " y=";
  Value(ValueList{1.0, Value("a")}).AppendGoString(out);
  EXPECT_EQ(out, "x=[1 a] y=[]mss.Value{1, \"a\"}");
}

TEST(ValueTest, Kinds) {
  struct Case {
    Value v;
    Value::Kind kind;
  };
  // The "t" row guards the const char* constructor: without it a string literal would convert to
  // bool, as a pointer does, and the kind would be kBool.
  const Case cases[] = {
      {Value(), Value::Kind::kNull},
      {Value(1.0), Value::Kind::kNumber},
      {Value("t"), Value::Kind::kText},
      {Value(std::string("t")), Value::Kind::kText},
      {Value(false), Value::Kind::kBool},
      {Value(kRed), Value::Kind::kColor},
      {Value(Field{"[f]"}), Value::Kind::kField},
      {Value(Stop{}), Value::Kind::kStop},
      {Value(ValueList{}), Value::Kind::kList},
      {Value(std::make_shared<expression>()), Value::Kind::kExpression},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.kind(), c.kind) << c.v.GoString();
}

TEST(ValueTest, Equality) {
  // Values of different kinds never compare equal, even with the same text.
  const Value distinct[] = {
      Value(),
      Value(1.0),
      Value("1"),
      Value(Field{"1"}),
      Value(true),
      Value(color::RGBA{1, 1, 1, 1}),
      Value(Stop{1, color::RGBA{1, 1, 1, 1}}),
      Value(ValueList{1.0}),
  };
  // Each pair is tried in both orders, so the operator is also checked for symmetry; on the
  // diagonal a value must equal itself.
  for (size_t i = 0; i < std::size(distinct); ++i) {
    for (size_t j = 0; j < std::size(distinct); ++j) {
      EXPECT_EQ(distinct[i] == distinct[j], i == j)
          << distinct[i].GoString() << " vs " << distinct[j].GoString();
    }
  }
  // Lists compare by content, not by identity.
  EXPECT_EQ(Value(ValueList{1.0, Value("a")}), Value(ValueList{1.0, Value("a")}));
  EXPECT_NE(Value(ValueList{1.0, Value("a")}), Value(ValueList{1.0, Value("b")}));
  EXPECT_NE(Value(ValueList{1.0}), Value(ValueList{1.0, 1.0}));
  EXPECT_EQ(Value(Stop{3, kRed}), Value(Stop{3, kRed}));
  EXPECT_NE(Value(Stop{3, kRed}), Value(Stop{4, kRed}));
  EXPECT_NE(Value(Stop{3, kRed}), Value(Stop{3, kOrange}));
  // Floating-point rules carry over: NaN differs even from itself, so a value or list holding NaN
  // does not equal its own copy.
  EXPECT_NE(Value(std::nan("")), Value(std::nan("")));
  EXPECT_EQ(Value(0.0), Value(-0.0));
  auto e = std::make_shared<expression>();
  EXPECT_EQ(Value(e), Value(e));
  // Two default-built expressions have the same content but different addresses, and so count as
  // different.
  EXPECT_NE(Value(e), Value(std::make_shared<expression>()));
}

TEST(ValueTest, SharedListIsNotCopied) {
  auto list = std::make_shared<const ValueList>(ValueList{1.0, 2.0});
  const Value a(list);
  // Copying the value copies the shared pointer, not the elements, so both values must report the
  // address of the one list.
  const Value b = a;
  EXPECT_EQ(a.list(), list.get());
  EXPECT_EQ(b.list(), list.get());
}

TEST(ValueTest, ListHolderWithoutListReadsEmpty) {
  // The braces make this an object holding a null pointer; with empty parentheses the line could
  // be read as a function declaration.
  const Value v(std::shared_ptr<const ValueList>{});
  // The kind comes from the variant alternative, not from the pointer in it, so a null holder is
  // still a list.
  EXPECT_EQ(v.kind(), Value::Kind::kList);
  EXPECT_EQ(v.String(), "[]");
  EXPECT_EQ(v.GoString(), "[]mss.Value{}");
  EXPECT_EQ(v, Value(ValueList{}));
}

}  // namespace
}  // namespace quorbel::mss
