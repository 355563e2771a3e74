// Evaluation of the parsed style sheets: variables are resolved, every
// expression runs on a small stack machine, and its value replaces it in the
// tree. Decoder::Evaluate is the entry point; the pieces below are exposed
// so they can be tested on hand-built code lists.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "color/color.h"
#include "mss/decoder.h"
#include "mss/expression.h"
#include "mss/properties.h"
#include "mss/tree.h"
#include "mss/value.h"

namespace quorbel::mss {

// A colour function of the style sheets: colour and amount (a fraction, the
// style-sheet argument divided by 100) to colour.
using colorFunc = color::RGBA (*)(color::RGBA, double);

// "lighten", "darken", "saturate", "desaturate", "fadein", "fadeout", "spin".
const std::unordered_map<std::string, colorFunc>& colorFuncs();

// The code kind a variable's value takes where the variable is used: numbers
// become codeNum, texts codeString, lists (also concatenations) codeList,
// colours codeColor; booleans, null and stops keep the kind they have when
// written in place (codeBool, codeKeyword, codeStop).
codeType valueType(const Value& v);

// "{" symbol " " value "}", the form of a code in error messages.
std::string codeText(const code& c);

// Runs the code list, which the run consumes, and shapes its result: one
// value, a list of several values (bottom of the stack first), or an error
// when nothing is left. Variables must have been substituted already; the
// error carries only the machine's message.
base::Result<Value> evaluate(expression& e);

// Walks the decoder's variables, Map block and rule blocks. Failures leave
// as base::Error exceptions; Decoder::Evaluate catches them.
class evaluator {
 public:
  explicit evaluator(Decoder& d) : d_(d), active_(d.vars().size(), 0) {}

  void evaluateVariables();
  void evaluateBlock(block& b);
  // Evaluates every expression of the set in place, in declaration order;
  // with check on, warns about declarations the property table refuses.
  void evaluateProperties(Properties* set, bool check);
  // Substitutes the variables and runs the expression; raises a parse error
  // at the expression's position.
  Value evaluateExpression(expression& e);

 private:
  // Substitutes the values of the expression's variables, evaluating each
  // variable's own expression on first use and keeping its value. A chain
  // of variables is followed on a stack of its own, so that no chain the
  // style sheets can hold overflows the thread's stack.
  void substituteVariables(expression& e);
  // Evaluates the variable at place i of the decoder's set, if it still
  // holds an expression.
  void resolveVariable(size_t i);
  // Runs an expression whose variables are substituted; raises at its position.
  Value valueOf(expression& e);

  Decoder& d_;
  // By place in the decoder's variables: set while the variable's expression
  // is being evaluated, so that a reference to it is a cycle.
  std::vector<char> active_;
};

}  // namespace quorbel::mss
