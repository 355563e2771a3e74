// Values of the style-sheet language: what a declaration holds before
// evaluation (an expression) and after it (number, text, boolean, null,
// colour, field, stop or list).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "color/color.h"

namespace quorbel::mss {

struct expression;

// A feature attribute name, kept with its square brackets as written: "[name]".
struct Field {
  std::string name;
  bool operator==(const Field&) const = default;
};

// A colour-ramp stop made by the style-sheet function "stop".
struct Stop {
  int64_t Value = 0;
  color::RGBA Color;
  bool operator==(const Stop&) const = default;
};

class Value;
using ValueList = std::vector<Value>;

// One tagged value. Lists (comma lists and text concatenations alike) are
// shared between the property sets that hold them and never change after
// evaluation. A percentage is stored as the plain number before its "%".
class Value {
 public:
  enum class Kind { kNull, kNumber, kText, kBool, kColor, kField, kStop, kList, kExpression };

  Value() = default;  // null
  Value(double v) : v_(v) {}                                 // NOLINT
  Value(std::string v) : v_(std::move(v)) {}                 // NOLINT
  Value(const char* v) : v_(std::string(v)) {}               // NOLINT
  Value(bool v) : v_(v) {}                                   // NOLINT
  Value(color::RGBA v) : v_(v) {}                            // NOLINT
  Value(Field v) : v_(std::move(v)) {}                       // NOLINT
  Value(Stop v) : v_(v) {}                                   // NOLINT
  Value(ValueList v) : v_(std::make_shared<const ValueList>(std::move(v))) {}  // NOLINT
  Value(std::shared_ptr<const ValueList> v) : v_(std::move(v)) {}             // NOLINT
  Value(std::shared_ptr<expression> v) : v_(std::move(v)) {}                  // NOLINT

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::kNull; }

  // Pointers to the held value when it is of that kind, else nullptr.
  const double* number() const { return std::get_if<double>(&v_); }
  const std::string* text() const { return std::get_if<std::string>(&v_); }
  const bool* boolean() const { return std::get_if<bool>(&v_); }
  const color::RGBA* color() const { return std::get_if<color::RGBA>(&v_); }
  const Field* field() const { return std::get_if<Field>(&v_); }
  const Stop* stop() const { return std::get_if<Stop>(&v_); }
  const ValueList* list() const {
    auto p = std::get_if<std::shared_ptr<const ValueList>>(&v_);
    return p ? p->get() : nullptr;
  }
  expression* expr() const {
    auto p = std::get_if<std::shared_ptr<expression>>(&v_);
    return p ? p->get() : nullptr;
  }

  // %v: numbers in the default number form, texts and fields unquoted, a
  // colour as its String(), null as "<nil>", a list as "[a b]", a stop as
  // "{10 #ff0000}", booleans as true/false.
  std::string String() const;
  // %#v, the source-like form of the rules dump: 3, "text", true, <nil>,
  // color.RGBA{R:1, G:0.5, B:0, A:1}, []mss.Value{5, 2},
  // mss.Stop{Value:10, Color:color.RGBA{...}}.
  std::string GoString() const;
  void AppendString(std::string& out) const;
  void AppendGoString(std::string& out) const;

  // Same kind and equal content (numbers by floating-point equality, lists
  // element by element).
  bool operator==(const Value& o) const;

 private:
  std::variant<std::monostate, double, std::string, bool, color::RGBA, Field, Stop,
               std::shared_ptr<const ValueList>, std::shared_ptr<expression>>
      v_;
};

}  // namespace quorbel::mss
