/*
 * Writes a tagged Value as text in a plain and a source-like form, and compares two values. Each
 * form has an Append method that switches on kind(), adds to the caller's string and calls itself
 * for list elements; String and GoString wrap these with a fresh string. A case may dereference
 * its accessor's pointer because kind() has already settled which alternative is held.
 */
#include "mss/value.h"

#include "base/text.h"

namespace quorbel::mss {

namespace {

// An unevaluated expression never reaches an output; it still needs a text
// for debugging and warnings.
constexpr const char* kExpressionText = "<expression>";

// Channels are written as stored, such as G:0.5 for a half, not scaled to 0..255 as in the plain
// form.
void AppendColorGo(std::string& out, const color::RGBA& c) {
  out += "color.RGBA{R:";
  base::AppendNumber(out, c.R);
  out += ", G:";
  base::AppendNumber(out, c.G);
  out += ", B:";
  base::AppendNumber(out, c.B);
  out += ", A:";
  base::AppendNumber(out, c.A);
  out += '}';
}

// A list holder without a list reads as the empty list.
const ValueList& elements(const Value& v) {
  // The static outlives the call, so a reference to it can be handed out for a holder without a
  // list.
  static const ValueList empty;
  const ValueList* l = v.list();
  return l ? *l : empty;
}

}  // namespace

void Value::AppendString(std::string& out) const {
  switch (kind()) {
    case Kind::kNull:
      out += "<nil>";
      return;
    case Kind::kNumber:
      base::AppendNumber(out, *number());
      return;
    case Kind::kText:
      out += *text();
      return;
    case Kind::kBool:
      out += *boolean() ? "true" : "false";
      return;
    case Kind::kColor:
      out += color()->String();
      return;
    case Kind::kField:
      out += field()->name;
      return;
    case Kind::kStop:
      out += '{';
      out += std::to_string(stop()->Value);
      out += ' ';
      out += stop()->Color.String();
      out += '}';
      return;
    case Kind::kList: {
      out += '[';
      bool first = true;
      for (const Value& e : elements(*this)) {
        // Texts are not quoted here, so the elements "a " and [n] read "[a  [n]]", with one space
        // from the text and one from the separator.
        if (!first) out += ' ';
        e.AppendString(out);
        first = false;
      }
      out += ']';
      return;
    }
    case Kind::kExpression:
      out += kExpressionText;
      return;
  }
}

void Value::AppendGoString(std::string& out) const {
  switch (kind()) {
    case Kind::kNull:
      out += "<nil>";
      return;
    case Kind::kNumber:
      base::AppendNumber(out, *number());
      return;
    case Kind::kText:
      base::AppendQuoted(out, *text());
      return;
    case Kind::kBool:
      out += *boolean() ? "true" : "false";
      return;
    case Kind::kColor:
      AppendColorGo(out, *color());
      return;
    case Kind::kField:
      // A field is quoted like a text, so the field [name] and the text "[name]" have the same
      // source form.
      base::AppendQuoted(out, field()->name);
      return;
    case Kind::kStop:
      out += "mss.Stop{Value:";
      out += std::to_string(stop()->Value);
      out += ", Color:";
      AppendColorGo(out, stop()->Color);
      out += '}';
      return;
    case Kind::kList: {
      out += "[]mss.Value{";
      bool first = true;
      for (const Value& e : elements(*this)) {
        if (!first) out += ", ";
        // Inside a list a null element keeps its element type.
        if (e.isNull()) {
          out += "mss.Value(nil)";
        } else {
          e.AppendGoString(out);
        }
        first = false;
      }
      out += '}';
      return;
    }
    case Kind::kExpression:
      out += kExpressionText;
      return;
  }
}

std::string Value::String() const {
  std::string out;
  AppendString(out);
  return out;
}

std::string Value::GoString() const {
  std::string out;
  AppendGoString(out);
  return out;
}

bool Value::operator==(const Value& o) const {
  if (kind() != o.kind()) return false;
  switch (kind()) {
    case Kind::kNull:
      return true;
    case Kind::kNumber:
      return *number() == *o.number();
    case Kind::kText:
      return *text() == *o.text();
    case Kind::kBool:
      return *boolean() == *o.boolean();
    case Kind::kColor:
      return *color() == *o.color();
    case Kind::kField:
      return *field() == *o.field();
    case Kind::kStop:
      return *stop() == *o.stop();
    case Kind::kList: {
      // Vector equality compares sizes, then elements through this operator, so nested lists are
      // compared in depth and a missing list equals an empty one.
      return elements(*this) == elements(o);
    }
    case Kind::kExpression:
      // Expressions compare by address: two built apart differ even when their content is the
      // same.
      return expr() == o.expr();
  }
  return false;
}

}  // namespace quorbel::mss
