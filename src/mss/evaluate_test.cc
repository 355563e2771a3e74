/*
 * Checks how style-sheet expressions become values, on four levels that build on each other. The
 * first tests hand code lists straight to evaluate(), which works them off on a stack; the next
 * fill a Decoder by hand with variables and blocks that hold unevaluated expressions; the Snippets
 * tests reach the same state by parsing text; the last one runs whole projects from disk. In the
 * Decoder tests the input goes in first, then Evaluate() runs once, then its error, the warnings
 * and the stored values are read. Results are mostly compared as GoString() text, so one string
 * can stand for a number, a colour, a list or nil.
 */
#include "mss/evaluate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "color/color.h"
#include "mss/decoder.h"
#include "mss/expression.h"
#include "mss/tree.h"
#include "mss/value.h"

namespace quorbel::mss {
namespace {

// Codes as the parser writes them.
code N(double v) { return {codeNum, Value(v)}; }
// Holds the number as written, not a fraction: P(50) and N(50) carry the same value 50 and differ
// only in the kind. The kind still decides the outcome: rgb() reads P(50) as 50/100 and N(50) as
// 50/255, and P(50) plus N(1) is refused.
code P(double v) { return {codePercent, Value(v)}; }
// S, K, Fld and U all wrap plain text, so a lone one prints as a quoted string whichever is used.
// Only the kind tells them apart, and operators look at it: S plus S joins the texts, K plus S is
// an error.
code S(const char* v) { return {codeString, Value(v)}; }
code K(const char* v) { return {codeKeyword, Value(v)}; }
// Null is a keyword with an empty Value, which is why errors show it as {# <nil>} and valueType()
// maps an empty Value to codeKeyword.
code Null() { return {codeKeyword, Value()}; }
code Fld(const char* v) { return {codeField, Value(v)}; }
code U(const char* v) { return {codeURL, Value(v)}; }
code B(bool v) { return {codeBool, Value(v)}; }
// The parse result is dereferenced without a test, so text has to be a colour that color::Parse
// accepts, such as "#f00" or "red".
code C(const char* text) { return {codeColor, Value(*color::Parse(text))}; }
// Opens a call. The codes up to the matching End() are its arguments, and calls may nest, so each
// Fn() in a list needs its own End().
code Fn(const char* name) { return {codeFunction, Value(name)}; }
code End() { return {codeFunctionEnd, Value()}; }
// Operators carry no value of their own, hence the <nil> in messages such as {+ <nil>}.
code Op(codeType t) { return {t, Value()}; }
// The name goes in without the @ sign. The bare machine skips this code, so a variable has an
// effect only when the expression is evaluated through a Decoder.
code Var(const char* name) { return {codeVar, Value(name)}; }

// Opaque red as GoString() prints it. Channels run from 0 to 1, so a byte value of 255 shows up as
// 1.
const char* kRed = "color.RGBA{R:1, G:0, B:0, A:1}";

// What one run of the machine gives: the value's %#v form, or "error: " and
// the machine's message.
std::string run(std::vector<code> codes) {
  // evaluate() takes the expression by reference and empties its code list. Since run() gets its
  // codes by value, that list is a copy and the table entry it came from stays whole for the
  // failure output.
  expression e;
  e.codes = std::move(codes);
  base::Result<Value> r = evaluate(e);
  // The prefix keeps results and failures apart in the one want column: a text value would start
  // with a quote, a failure starts with "error: ".
  if (!r.ok()) return "error: " + r.error().text();
  return r->GoString();
}

// One row of a machine table. The codes stand in the order the machine works them off, operands
// before their operator, and want is the exact string that run() returns.
struct MachineCase {
  const char* name;
  std::vector<code> codes;
  std::string want;
};

// Codes are in postfix order. For 2, 3, 4, multiply, add the stack grows to 2 3 4, multiply
// replaces the top two with 12, and add leaves 14. Whatever remains at the end is the result: one
// entry is returned as it is, several become a list, and none is an error.
TEST(StackMachine, Table) {
  const std::string red = kRed;
  // The percentage negated twice needs rgba() to show its kind, because alone it would print 50
  // either way. As a percentage the alpha is 50/100 = 0.5; had negation turned it into a number,
  // 50 would lie above 1, count as a byte and give about 0.196.
  const MachineCase cases[] = {
      {"number", {N(2)}, "2"},
      {"precedence from the code order", {N(2), N(3), N(4), Op(codeMultiply), Op(codeAdd)}, "14"},
      {"left operand is below the top", {N(10), N(4), Op(codeSubtract)}, "6"},
      {"division order", {N(1), N(4), Op(codeDivide)}, "0.25"},
      {"division by zero", {N(1), N(0), Op(codeDivide)}, "+Inf"},
      {"negative division by zero", {N(-1), N(0), Op(codeDivide)}, "-Inf"},
      {"zero by zero", {N(0), N(0), Op(codeDivide)}, "NaN"},
      {"infinity minus infinity",
       {N(1), N(0), Op(codeDivide), N(1), N(0), Op(codeDivide), Op(codeSubtract)},
       "NaN"},
      {"negation", {N(5), Op(codeNegation)}, "-5"},
      {"percentage keeps its number", {P(50)}, "50"},
      {"negated percentage stays a percentage",
       {Fn("rgba"), N(0), N(0), N(0), P(50), Op(codeNegation), Op(codeNegation), End()},
       "color.RGBA{R:0, G:0, B:0, A:0.5}"},
      {"two entries give a list", {N(1), N(2)}, "[]mss.Value{1, 2}"},
      {"list of texts", {K("a"), K("b")}, "[]mss.Value{\"a\", \"b\"}"},
      {"null keyword", {Null()}, "<nil>"},
      {"null inside a list", {N(1), Null()}, "[]mss.Value{1, mss.Value(nil)}"},
      {"boolean", {B(false)}, "false"},
      {"url", {U("a.png")}, "\"a.png\""},
      {"lone field is its text", {Fld("[name]")}, "\"[name]\""},
      {"input codes without a value are skipped",
       {Op(codeUnknown), N(1), Var("a"), Op(codeFieldExpr)},
       "1"},
      {"a stop in the input stands for itself",
       {{codeStop, Value(Stop{3, *color::Parse("red")})}},
       "mss.Stop{Value:3, Color:" + red + "}"},

      {"text plus text", {S("a"), S("b"), Op(codeAdd)}, "\"ab\""},
      {"text plus field", {S("x"), Fld("[a]"), Op(codeAdd)}, "[]mss.Value{\"x\", \"[a]\"}"},
      {"field plus text", {Fld("[a]"), S("x"), Op(codeAdd)}, "[]mss.Value{\"[a]\", \"x\"}"},
      {"field plus field", {Fld("[a]"), Fld("[b]"), Op(codeAdd)}, "[]mss.Value{\"[a]\", \"[b]\"}"},
      {"concatenation grows on the right",
       {Fld("[name]"), S(" "), Op(codeAdd), Fld("[ref]"), Op(codeAdd), S("!"), Op(codeAdd)},
       "[]mss.Value{\"[name]\", \" \", \"[ref]\", \"!\"}"},

      {"colour times number",
       {C("#f00"), N(0.5), Op(codeMultiply)},
       "color.RGBA{R:0.5, G:0, B:0, A:1}"},
      {"colour times a large number is limited", {C("#800000"), N(10), Op(codeMultiply)}, red},
      {"colour times NaN keeps alpha",
       {C("#f00"), N(0), N(0), Op(codeDivide), Op(codeMultiply)},
       "color.RGBA{R:NaN, G:NaN, B:NaN, A:1}"},

      // The kinds must match exactly: a percentage is no number, a keyword
      // or a url no text, and a concatenation only takes more on its right.
      {"keyword plus text",
       {K("foo"), S("b"), Op(codeAdd)},
       "error: unsupported operation {+ <nil>} for {# foo} and {\" b}"},
      {"url plus text",
       {U("a.png"), S("b"), Op(codeAdd)},
       "error: unsupported operation {+ <nil>} for {@ a.png} and {\" b}"},
      {"percentage plus number",
       {P(50), N(1), Op(codeAdd)},
       "error: unsupported operation {+ <nil>} for {% 50} and {n 1}"},
      {"number times percentage",
       {N(2), P(50), Op(codeMultiply)},
       "error: unsupported operation {* <nil>} for {n 2} and {% 50}"},
      {"number times colour",
       {N(0.5), C("#f00"), Op(codeMultiply)},
       "error: unsupported operation {* <nil>} for {n 0.5} and {c #ff0000}"},
      {"colour divided",
       {C("#f00"), N(2), Op(codeDivide)},
       "error: unsupported operation {/ <nil>} for {c #ff0000} and {n 2}"},
      {"colour plus colour",
       {C("#f00"), C("#f00"), Op(codeAdd)},
       "error: unsupported operation {+ <nil>} for {c #ff0000} and {c #ff0000}"},
      {"text minus text",
       {S("a"), S("b"), Op(codeSubtract)},
       "error: unsupported operation {- <nil>} for {\" a} and {\" b}"},
      {"text plus concatenation",
       {S("x"), Fld("[a]"), S("y"), Op(codeAdd), Op(codeAdd)},
       "error: unsupported operation {+ <nil>} for {\" x} and {0xb [[a] y]}"},
      {"concatenation plus concatenation",
       {Fld("[a]"), S("y"), Op(codeAdd), Fld("[b]"), S("z"), Op(codeAdd), Op(codeAdd)},
       "error: unsupported operation {+ <nil>} for {0xb [[a] y]} and {0xb [[b] z]}"},
      {"boolean plus boolean",
       {B(true), B(false), Op(codeAdd)},
       "error: unsupported operation {+ <nil>} for {b true} and {b false}"},
      {"null plus number",
       {Null(), N(1), Op(codeAdd)},
       "error: unsupported operation {+ <nil>} for {# <nil>} and {n 1}"},
      {"list plus text",
       {{codeList, Value(ValueList{Value(1.0)})}, S("x"), Op(codeAdd)},
       "error: unsupported operation {+ <nil>} for {L [1]} and {\" x}"},
      {"numbers print in their short form",
       {N(1e6), S("x"), Op(codeAdd)},
       "error: unsupported operation {+ <nil>} for {n 1e+06} and {\" x}"},
      {"negated text", {S("x"), Op(codeNegation)}, "error: unsupported negation of {\" x}"},
      {"negated colour",
       {C("red"), Op(codeNegation)},
       "error: unsupported negation of {c #ff0000}"},

      // The stack is never read below its bottom, also not below a
      // function's arguments.
      {"operator on an empty stack", {Op(codeAdd)}, "error: missing operand for {+ <nil>}"},
      {"operator with one operand",
       {N(1), Op(codeMultiply)},
       "error: missing operand for {* <nil>}"},
      {"negation on an empty stack", {Op(codeNegation)}, "error: missing operand for {! <nil>}"},
      {"operator inside arguments does not reach outside",
       {N(1), Fn("__echo__"), N(2), Op(codeAdd), End()},
       "error: missing operand for {+ <nil>}"},
      {"no codes", {}, "error: expression gives no value"},
      {"only skipped codes", {Op(codeUnknown), Var("x")}, "error: expression gives no value"},
      {"function without results", {Fn("__echo__"), End()}, "error: expression gives no value"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run lists all broken rows. The case
  // name is streamed because the compared strings alone don't tell which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.codes), c.want) << c.name;
  }
}

// Amounts and channels are scaled differently. lighten() divides 50 by 100 and lifts black to 0.5;
// rgb() divides plain numbers by 255 and percentages by 100, then limits them, so 300 becomes 1
// and -5 becomes 0. The alpha of rgba() depends on its size: 0.5 and 1 are kept, 128 gives 128/255
// = 0.50196.
TEST(StackMachine, Functions) {
  const std::string red = kRed;
  // Arity counts the values left between a function and its end code, not the codes written there.
  // rgb() around a call of __echo__ with 255, 0, 0 therefore sees three arguments. stop() cuts its
  // position to a whole number, takes NaN as 0 and holds huge or infinite positions at the ends of
  // the signed 64-bit range.
  const MachineCase cases[] = {
      // Colour functions take their amount as a number or a percentage,
      // both divided by 100.
      {"lighten by a number",
       {Fn("lighten"), C("#000"), N(50), End()},
       "color.RGBA{R:0.5, G:0.5, B:0.5, A:1}"},
      {"lighten by a percentage",
       {Fn("lighten"), C("#000"), P(50), End()},
       "color.RGBA{R:0.5, G:0.5, B:0.5, A:1}"},
      {"darken", {Fn("darken"), C("#fff"), N(200), End()}, "color.RGBA{R:0, G:0, B:0, A:1}"},
      {"spin in degrees", {Fn("spin"), C("red"), N(30), End()}, "color.RGBA{R:1, G:0.5, B:0, A:1}"},
      {"fadeout", {Fn("fadeout"), C("red"), P(100), End()}, "color.RGBA{R:1, G:0, B:0, A:0}"},
      {"desaturate",
       {Fn("desaturate"), C("red"), N(100), End()},
       "color.RGBA{R:0.5, G:0.5, B:0.5, A:1}"},
      {"colour function arity",
       {Fn("darken"), C("red"), End()},
       "error: function darken takes exactly two arguments, got 1"},
      {"colour function first argument",
       {Fn("saturate"), N(1), N(2), End()},
       "error: function saturate requires color as first argument, got {n 1}"},
      {"colour function second argument",
       {Fn("fadein"), C("red"), S("x"), End()},
       "error: function fadein requires number/percent as second argument, got {\" x}"},
      {"set hue of black stays black",
       {Fn("-qb-set-hue"), C("black"), C("red"), End()},
       "color.RGBA{R:0, G:0, B:0, A:1}"},
      {"set hue arity",
       {Fn("-qb-set-hue"), C("red"), C("red"), C("red"), End()},
       "error: function -qb-set-hue takes exactly two arguments, got 3"},
      {"set hue first argument",
       {Fn("-qb-set-hue"), K("x"), C("red"), End()},
       "error: function -qb-set-hue requires color as first argument, got {# x}"},
      {"set hue second argument",
       {Fn("-qb-set-hue"), C("red"), N(120), End()},
       "error: function -qb-set-hue requires color as second argument, got {n 120}"},

      {"rgb", {Fn("rgb"), N(255), N(0), N(0), End()}, red},
      {"rgb limits every channel",
       {Fn("rgb"), N(300), N(-5), P(50), End()},
       "color.RGBA{R:1, G:0, B:0.5, A:1}"},
      {"rgb of an infinity", {Fn("rgb"), N(1), N(0), Op(codeDivide), N(0), N(0), End()}, red},
      {"rgba alpha up to 1 is taken as is",
       {Fn("rgba"), N(255), N(0), N(0), N(0.5), End()},
       "color.RGBA{R:1, G:0, B:0, A:0.5}"},
      {"rgba alpha above 1 is a byte",
       {Fn("rgba"), N(255), N(0), N(0), N(128), End()},
       "color.RGBA{R:1, G:0, B:0, A:0.5019607843137255}"},
      {"rgba alpha as percentage",
       {Fn("rgba"), N(255), N(0), N(0), P(50), End()},
       "color.RGBA{R:1, G:0, B:0, A:0.5}"},
      {"rgba alpha of exactly 1", {Fn("rgba"), N(255), N(0), N(0), N(1), End()}, red},
      {"rgb arity",
       {Fn("rgb"), N(1), N(2), End()},
       "error: rgb takes exactly three arguments, got 2"},
      {"rgba arity",
       {Fn("rgba"), N(1), N(2), N(3), End()},
       "error: rgba takes exactly four arguments, got 3"},
      {"rgb argument kind",
       {Fn("rgb"), N(1), S("2"), N(3), End()},
       "error: rgb/rgba takes float or percent arguments only, got {\" 2}"},
      {"rgb takes results of nested calls as arguments",
       {Fn("rgb"), Fn("__echo__"), N(255), N(0), N(0), End(), End()},
       red},

      {"stop truncates",
       {Fn("stop"), N(10.9), C("red"), End()},
       "mss.Stop{Value:10, Color:" + red + "}"},
      {"stop truncates toward zero",
       {Fn("stop"), N(-1.5), C("red"), End()},
       "mss.Stop{Value:-1, Color:" + red + "}"},
      {"stop of NaN",
       {Fn("stop"), N(0), N(0), Op(codeDivide), C("red"), End()},
       "mss.Stop{Value:0, Color:" + red + "}"},
      {"stop saturates",
       {Fn("stop"), N(1e300), C("red"), End()},
       "mss.Stop{Value:9223372036854775807, Color:" + red + "}"},
      {"stop of minus infinity",
       {Fn("stop"), N(-1), N(0), Op(codeDivide), C("red"), End()},
       "mss.Stop{Value:-9223372036854775808, Color:" + red + "}"},
      {"stop refuses a percentage",
       {Fn("stop"), P(50), C("red"), End()},
       "error: stop takes int as first argument only, got {% 50}"},
      {"stop second argument",
       {Fn("stop"), N(1), K("x"), End()},
       "error: stop takes color as second argument only, got {# x}"},
      {"stop arity", {Fn("stop"), N(1), End()}, "error: stop takes exactly two arguments, got 1"},
      {"two stops",
       {Fn("stop"), N(1), C("red"), End(), Fn("stop"), N(2), C("red"), End()},
       "[]mss.Value{mss.Stop{Value:1, Color:" + red + "}, mss.Stop{Value:2, Color:" + red + "}}"},

      {"echo pushes its arguments", {Fn("__echo__"), N(1), N(2), End()}, "[]mss.Value{1, 2}"},
      {"echo keeps argument kinds",
       {Fn("__echo__"), P(50), End(), N(1), Op(codeAdd)},
       "error: unsupported operation {+ <nil>} for {% 50} and {n 1}"},
      {"values after a call",
       {Fn("__echo__"), N(1), End(), N(2), N(3), Op(codeAdd)},
       "[]mss.Value{1, 5}"},
      {"unknown function", {Fn("foo"), N(1), End()}, "error: unknown function foo"},
      {"names are exact", {Fn("RGB"), N(1), N(2), N(3), End()}, "error: unknown function RGB"},
      {"arguments fail before the name is looked at",
       {Fn("foo"), K("a"), S("b"), Op(codeAdd), End()},
       "error: unsupported operation {+ <nil>} for {# a} and {\" b}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.codes), c.want) << c.name;
  }
}

// A code list can be run once. A second evaluate() on the same expression would find no codes and
// end in "expression gives no value", so a caller that needs the result again has to keep the
// returned Value.
TEST(StackMachine, ConsumesTheCodeList) {
  expression e;
  e.codes = {N(1), N(2), Op(codeAdd)};
  // The result itself is covered by the tables. This only makes sure the run succeeded, so that
  // the empty list below is the effect of a complete evaluation.
  ASSERT_TRUE(evaluate(e).ok());
  EXPECT_TRUE(e.codes.empty());
}

// A Value doesn't remember each kind the parser knows: numbers come back as codeNum and texts as
// codeString, with nothing to mark a percentage, a keyword or a url. That is why passing a value
// through a variable changes how operators and functions treat it. A Field object gives
// codeUnknown, unlike the plain text that Fld() stores.
TEST(ValueType, ByKind) {
  struct Case {
    Value v;
    codeType want;
  };
  const Case cases[] = {
      {Value(1.0), codeNum},          {Value("x"), codeString},
      {Value(ValueList{}), codeList}, {Value(*color::Parse("red")), codeColor},
      {Value(true), codeBool},        {Value(), codeKeyword},
      {Value(Stop{1, {}}), codeStop}, {Value(Field{"[a]"}), codeUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(valueType(c.v), c.want) << c.v.GoString();
}

// Lists the functions that take a colour and an amount. rgb, rgba, stop, __echo__ and -qb-set-hue
// also work in the machine but are not in this table, so a new entry here has to be added to the
// list, and a function handled elsewhere must not be.
TEST(ColorFuncs, Names) {
  std::vector<std::string> names;
  for (const auto& [name, f] : colorFuncs()) names.push_back(name);
  // Sorting makes the comparison independent of the order in which colorFuncs() is iterated.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"darken", "desaturate", "fadein", "fadeout", "lighten",
                                             "saturate", "spin"}));
}

// ---------------------------------------------------------------------------
// The evaluator on trees built by hand, independent of the parser.

std::shared_ptr<expression> expr(std::vector<code> codes, int line, int col, int index) {
  // Builds an unevaluated expression as the parser would leave it in a variable or property. It is
  // shared because Value holds expressions through a shared pointer.
  auto e = std::make_shared<expression>();
  e->codes = std::move(codes);
  // This is where the value starts, not the name in front of it. Line and column return in the
  // text of errors raised while the expression is evaluated.
  e->pos.line = line;
  e->pos.column = col;
  e->pos.index = index;
  return e;
}

// Position of the property name, kept apart from the position of its expression. Warnings about a
// property point here, whereas evaluation errors point at the expression, so the tests give the
// two different columns.
position declPos(int line, int col, int index) {
  position p;
  p.line = line;
  p.column = col;
  p.index = index;
  return p;
}

// Reads a property written without a prefix, hence the empty second part of the key. A block
// without properties and a name that isn't there both give "absent", so a lost property shows up
// as a readable mismatch instead of a null dereference.
std::string valueOf(const block& b, const std::string& name) {
  const attr* a = b.properties ? b.properties->find(key{name, ""}) : nullptr;
  return a ? a->value.GoString() : "absent";
}

TEST(Evaluator, VariableOrderDoesNotMatter) {
  // Runs once for each order. With a declared first, b finds a ready value; with b first, a has to
  // be evaluated in the middle of b. Both ways give 2 * 3 = 6.
  for (bool aFirst : {true, false}) {
    Decoder d;
    // The index follows the order of the set() calls, 0 for the earlier and 1 for the later, so
    // the stored order and the positions tell the same story, as they would after parsing.
    auto a = [&] { d.vars().set("a", Value(expr({N(2)}, 1, 5, aFirst ? 0 : 1))); };
    auto b = [&] {
      d.vars().set("b", Value(expr({Var("a"), N(3), Op(codeMultiply)}, 2, 5, aFirst ? 1 : 0)));
    };
    if (aFirst) {
      a();
      b();
    } else {
      b();
      a();
    }
    // The hand-built tests share this sequence: open a block, give it a selector, set properties
    // while it is open, close it. Here the closed block is then reachable as root().blocks[0].
    d.MSS().pushBlock();
    d.MSS().pushSelector();
    d.MSS().setProperty("line-width", Value(expr({Var("b")}, 3, 18, 2)), declPos(3, 6, 3));
    d.MSS().popBlock();
    // Evaluate() returns an optional error, so nullopt means success. The assertion has to come
    // before the reads below, because after a failure the property may still hold its expression.
    ASSERT_EQ(d.Evaluate(), std::nullopt) << aFirst;
    EXPECT_EQ(valueOf(*d.MSS().root().blocks[0], "line-width"), "6") << aFirst;
    // Variables are memoised as values.
    EXPECT_EQ(d.vars().getKey(key{"a", ""}).GoString(), "2");
    EXPECT_EQ(d.vars().getKey(key{"b", ""}).GoString(), "6");
  }
}

TEST(Evaluator, DeclarationsRunInDeclarationOrder) {
  // Both declarations fail; the one declared first is reported even when it
  // was stored second.
  Decoder d;
  d.MSS().pushBlock();
  d.MSS().pushSelector();
  d.MSS().setProperty("line-width", Value(expr({Var("late")}, 9, 15, 8)), declPos(9, 3, 9));
  d.MSS().setProperty("line-color", Value(expr({Var("early")}, 2, 15, 4)), declPos(2, 3, 5));
  d.MSS().popBlock();
  auto err = d.Evaluate();
  ASSERT_TRUE(err.has_value());
  // The line and column are those of the expression, 2 and 15, not of the property name at 2 and
  // 3. The question mark stands where a file name would be, as these positions were given none.
  EXPECT_EQ(err->text(), "missing var early in expression in ? line: 2 col: 15");
  // Nothing after the failure was evaluated.
  EXPECT_NE(d.MSS().root().blocks[0]->properties->find(key{"line-width", ""})->value.expr(),
            nullptr);
}

TEST(Evaluator, WarningsInDeclarationOrder) {
  Decoder d;
  d.MSS().pushBlock();
  d.MSS().pushSelector();
  d.MSS().setProperty("polygon-clip", Value(expr({B(true)}, 4, 17, 6)), declPos(4, 3, 7));
  d.MSS().setProperty("line-width", Value(expr({C("red")}, 3, 15, 2)), declPos(3, 3, 3));
  d.MSS().popBlock();
  ASSERT_EQ(d.Evaluate(), std::nullopt);
  // The count is asserted first because the two lines below index into the list.
  ASSERT_EQ(d.warnings().size(), 2u);
  EXPECT_EQ(d.warnings()[0].String(), "invalid property line-width #ff0000 in ? line: 3 col: 3");
  EXPECT_EQ(d.warnings()[1].String(), "invalid property polygon-clip true in ? line: 4 col: 3");
}

TEST(Evaluator, StoresWithTheDeclarationPosition) {
  Decoder d;
  d.MSS().pushBlock();
  d.MSS().pushSelector();
  // The expression starts at column 15 with index 2 and the property name at column 3 with index
  // 3. The differing numbers show which position survives when the evaluated value is written
  // back.
  d.MSS().setProperty("line-width", Value(expr({N(1)}, 3, 15, 2)), declPos(3, 3, 3));
  d.MSS().popBlock();
  ASSERT_EQ(d.Evaluate(), std::nullopt);
  const attr* a = d.MSS().root().blocks[0]->properties->find(key{"line-width", ""});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->pos.line, 3);
  EXPECT_EQ(a->pos.column, 3);
  EXPECT_EQ(a->spec, (specificity{0, 0, 0, 3}));
}

TEST(Evaluator, VariableCycles) {
  struct Case {
    const char* name;
    // A vector of pairs keeps the order given here. A sorted or hashed map could start the
    // evaluation at another variable and change both the name and the line in the message.
    std::vector<std::pair<const char*, std::vector<code>>> vars;  // in declaration order
    std::string want;
  };
  const Case cases[] = {
      {"self",
       {{"a", {Var("a"), N(1), Op(codeAdd)}}},
       "var a refers to itself in expression in ? line: 1 col: 5"},
      {"pair",
       {{"a", {Var("b")}}, {"b", {Var("a")}}},
       "var a refers to itself in expression in ? line: 2 col: 5"},
      {"ring of three",
       {{"a", {Var("b")}}, {"b", {Var("c")}}, {"c", {N(1), Var("a"), Op(codeAdd)}}},
       "var a refers to itself in expression in ? line: 3 col: 5"},
      {"inside function arguments",
       {{"a", {Fn("darken"), Var("a"), N(10), End()}}},
       "var a refers to itself in expression in ? line: 1 col: 5"},
  };
  for (const auto& c : cases) {
    Decoder d;
    int i = 0;
    for (const auto& [name, codes] : c.vars) {
      d.vars().set(name, Value(expr(codes, i + 1, 5, i)));
      i++;
    }
    auto err = d.Evaluate();
    ASSERT_TRUE(err.has_value()) << c.name;
    EXPECT_EQ(err->kind(), base::ErrorKind::kParse) << c.name;
    EXPECT_EQ(err->text(), c.want) << c.name;
  }
}

TEST(Evaluator, CycleReachedFromADeclaration) {
  // The variables are fine until a declaration needs them: @a: @b; @b: @a;
  // is only found when the variables are evaluated, before any block.
  Decoder d;
  d.vars().set("a", Value(expr({Var("b")}, 1, 5, 0)));
  d.vars().set("b", Value(expr({Var("a")}, 2, 5, 1)));
  d.MSS().pushBlock();
  d.MSS().pushSelector();
  d.MSS().setProperty("line-width", Value(expr({Var("a")}, 3, 15, 2)), declPos(3, 3, 3));
  d.MSS().popBlock();
  auto err = d.Evaluate();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), "var a refers to itself in expression in ? line: 2 col: 5");
}

TEST(Evaluator, MapBlockAndNesting) {
  // Warnings come from the Map block first, then the rule blocks depth
  // first; blocks nested in the Map block are never evaluated.
  Decoder d;
  MSS& m = d.MSS();
  // The Map block stays open while a rule block is opened inside it, so two popBlock() calls are
  // needed: the first closes the nested block, the second the Map block.
  m.pushMapBlock();
  m.setProperty("srs", Value(expr({S("+init=epsg:3857")}, 1, 12, 0)), declPos(1, 7, 1));
  m.pushBlock();
  m.pushSelector();
  // The variable doesn't exist on purpose. Were this block evaluated, the run would fail with a
  // missing var error, so the success asserted below already shows that it was passed over.
  m.setProperty("line-width", Value(expr({Var("missing")}, 1, 40, 2)), declPos(1, 30, 3));
  m.popBlock();
  m.popBlock();
  m.pushBlock();
  m.pushSelector();
  m.setProperty("outer-a", Value(expr({N(1)}, 5, 1, 10)), declPos(5, 1, 11));
  m.pushBlock();
  m.pushSelector();
  m.setProperty("inner", Value(expr({N(2)}, 6, 1, 12)), declPos(6, 1, 13));
  m.popBlock();
  m.popBlock();
  m.pushBlock();
  m.pushSelector();
  // The last block gets smaller indexes than the two before it, 4 and 5 against 10 to 13, and
  // still its warning comes last. Between blocks the order of the walk counts, not the index.
  m.setProperty("second", Value(expr({N(3)}, 7, 1, 4)), declPos(7, 1, 5));
  m.popBlock();
  ASSERT_EQ(d.Evaluate(), std::nullopt);
  // Only the bare messages are collected, as this test is about their order; positions in warnings
  // are checked elsewhere.
  std::vector<std::string> got;
  for (const auto& w : d.warnings()) got.push_back(w.msg);
  EXPECT_EQ(got, (std::vector<std::string>{"invalid property srs +init=epsg:3857",
                                           "invalid property outer-a 1", "invalid property inner 2",
                                           "invalid property second 3"}));
  // srs was reported as invalid and is nevertheless stored with its evaluated text.
  EXPECT_EQ(m.Map().getKey(key{"srs", ""}).GoString(), "\"+init=epsg:3857\"");
  // base() leads to the Map block, whose first nested block still has its expression untouched.
  EXPECT_NE(m.base().blocks[0]->properties->find(key{"line-width", ""})->value.expr(), nullptr);
}

// With no variables, Map block or rule blocks there is nothing to do, and that counts as success,
// not as an error.
TEST(Evaluator, EmptyDecoder) {
  Decoder d;
  EXPECT_EQ(d.Evaluate(), std::nullopt);
  EXPECT_TRUE(d.warnings().empty());
}

// ---------------------------------------------------------------------------
// Style-sheet snippets through the parser.

struct Outcome {
  std::string value;  // %#v of the declaration, when evaluation succeeded
  // Set when parsing or evaluation failed; value then stays empty.
  base::Status error;
  std::vector<std::string> warnings;
};

// Parses the sheets into one decoder, evaluates, and reads the property of
// the first rule block.
Outcome evalSheets(const std::vector<std::string>& sheets, const std::string& prop) {
  Outcome o;
  Decoder d;
  // All sheets are parsed before the single Evaluate(), because a variable may be used in one
  // sheet and defined in a later one.
  for (const auto& s : sheets) {
    if (auto err = d.ParseString(s)) {
      // The prefix keeps a syntax error from being mistaken for an expected evaluation error with
      // similar wording.
      o.error = base::Error("parse failed: " + err->text());
      return o;
    }
  }
  o.error = d.Evaluate();
  // Warnings are copied before the error is looked at, so an outcome with an error also carries
  // those collected up to that point.
  for (const auto& w : d.warnings()) o.warnings.push_back(w.String());
  if (o.error) return o;
  const auto& blocks = d.MSS().root().blocks;
  o.value = blocks.empty() ? "no block" : valueOf(*blocks[0], prop);
  return o;
}

// Puts the snippet on a single line: "@w: 2;", "line-width" and "-@w" become "@w: 2;#x {
// line-width: -@w; }". The declarations in vars need their own closing semicolons.
Outcome evalDecl(const std::string& vars, const std::string& prop, const std::string& value) {
  return evalSheets({vars + "#x { " + prop + ": " + value + "; }"}, prop);
}

// vars holds variable declarations or is empty, and value is the source text to the right of the
// colon.
struct SnippetCase {
  const char* vars;
  const char* prop;
  const char* value;
  std::string want;  // %#v of the value, or "error: " and the bare message
};

// For errors of kind kParse err() gives the message without file, line and column, so the table
// doesn't change with the length of a snippet. Other errors, such as a failed parse wrapped by
// evalSheets(), are shown with their full text.
std::string describe(const Outcome& o) {
  if (o.error) {
    return "error: " +
           (o.error->kind() == base::ErrorKind::kParse ? o.error->err() : o.error->text());
  }
  return o.value;
}

// Many rows compare a value written in place with the same value taken from a variable. rgb(50%,
// 0, 0) gives 0.5, but with @p: 50% the plain number 50 arrives and gives 50/255 = 0.196. Likewise
// [name] + 'x' + 'y' could go on growing in place, whereas @c + 'y' fails because the variable
// hands back a finished list. Variables that no property uses are evaluated too, so @a: @nope
// fails even with line-width: 1.
TEST(Snippets, Values) {
  const std::string red = kRed;
  const SnippetCase cases[] = {
      {"", "line-width", "2 + 3 * 4", "14"},
      {"", "line-width", "(2 + 3) * 4", "20"},
      {"", "line-width", "10 - 5", "5"},
      {"", "line-width", "1 / 0", "+Inf"},
      {"", "line-width", "-(1 / 0)", "-Inf"},
      {"", "line-width", "0 / 0", "NaN"},
      {"", "line-opacity", "50%", "50"},
      {"@a: 2; @b: @a * 3;", "line-width", "@b", "6"},
      {"@b: @a * 3; @a: 2;", "line-width", "@b", "6"},
      {"@w: 2;", "line-width", "-@w", "-2"},
      {"", "line-color", "lighten(#000, 50)", "color.RGBA{R:0.5, G:0.5, B:0.5, A:1}"},
      {"", "line-color", "lighten(#000, 50%)", "color.RGBA{R:0.5, G:0.5, B:0.5, A:1}"},
      {"@base: #fff;", "line-color", "darken(@base, 100%)", "color.RGBA{R:0, G:0, B:0, A:1}"},
      {"", "line-color", "spin(red, 30)", "color.RGBA{R:1, G:0.5, B:0, A:1}"},
      // A variable makes a percentage a plain number.
      {"@p: 50%;", "line-color", "rgb(@p, 0, 0)",
       "color.RGBA{R:0.19607843137254902, G:0, B:0, A:1}"},
      {"", "line-color", "rgb(50%, 0, 0)", "color.RGBA{R:0.5, G:0, B:0, A:1}"},
      {"", "line-color", "rgb(255, 0, 0)", red},
      {"", "line-color", "rgb(300, -5, 50%)", "color.RGBA{R:1, G:0, B:0.5, A:1}"},
      {"", "line-color", "rgba(255, 0, 0, 0.5)", "color.RGBA{R:1, G:0, B:0, A:0.5}"},
      {"", "line-color", "rgba(255, 0, 0, 128)", "color.RGBA{R:1, G:0, B:0, A:0.5019607843137255}"},
      {"", "line-color", "rgba(255, 0, 0, 50%)", "color.RGBA{R:1, G:0, B:0, A:0.5}"},
      {"", "line-color", "rgba(255, 0, 0, -(-(50%)))", "color.RGBA{R:1, G:0, B:0, A:0.5}"},
      {"", "line-color", "rgb(0 / 0, 0, 0)", "color.RGBA{R:NaN, G:0, B:0, A:1}"},
      {"", "line-color", "#f00 * 0.5", "color.RGBA{R:0.5, G:0, B:0, A:1}"},
      {"", "raster-colorizer-stops", "stop(10.9, red)", "mss.Stop{Value:10, Color:" + red + "}"},
      {"", "raster-colorizer-stops", "stop(-1.5, red)", "mss.Stop{Value:-1, Color:" + red + "}"},
      {"", "raster-colorizer-stops", "stop(1 / 0, red)",
       "mss.Stop{Value:9223372036854775807, Color:" + red + "}"},
      {"", "raster-colorizer-stops", "stop(0, red) stop(10, blue)",
       "[]mss.Value{mss.Stop{Value:0, Color:" + red +
           "}, mss.Stop{Value:10, Color:color.RGBA{R:0, G:0, B:1, A:1}}}"},
      {"", "text-name", "[name]", "\"[name]\""},
      {"", "text-name", "[name] + ' ' + [ref]", "[]mss.Value{\"[name]\", \" \", \"[ref]\"}"},
      {"", "text-name", "[name] + ' ' + [ref] + '!'",
       "[]mss.Value{\"[name]\", \" \", \"[ref]\", \"!\"}"},
      {"", "text-name", "'a' + 'b'", "\"ab\""},
      // A variable makes a keyword a quoted text.
      {"@k: foo;", "text-name", "@k + 'b'", "\"foob\""},
      {"@u: url(a.png);", "text-name", "@u + '#x'", "\"a.png#x\""},
      {"@f: [name];", "text-name", "@f + 'b'", "\"[name]b\""},
      {"@c: [name] + 'x';", "text-name", "@c", "[]mss.Value{\"[name]\", \"x\"}"},
      {"", "marker-file", "url(icon.svg)", "\"icon.svg\""},
      {"", "text-face-name", "'DejaVu Sans', 'Noto Sans'",
       "[]mss.Value{\"DejaVu Sans\", \"Noto Sans\"}"},
      {"", "line-dasharray", "5, 2", "[]mss.Value{5, 2}"},
      {"@d: 5, 2;", "line-dasharray", "@d", "[]mss.Value{5, 2}"},
      {"", "line-cap", "a, b", "[]mss.Value{\"a\", \"b\"}"},
      {"", "line-width", "__echo__(1, 2)", "[]mss.Value{1, 2}"},
      {"", "line-join", "null", "<nil>"},
      // Booleans, null and stops through a variable give the value written
      // in place of the variable.
      {"@shield-clip: false;", "shield-clip", "@shield-clip", "false"},
      {"@t: true;", "shield-clip", "@t", "true"},
      {"@n: null;", "text-name", "@n", "<nil>"},
      {"@s: stop(5, red);", "raster-colorizer-stops", "@s", "mss.Stop{Value:5, Color:" + red + "}"},
      {"@s: stop(5, red);", "raster-colorizer-stops", "@s, @s",
       "[]mss.Value{mss.Stop{Value:5, Color:" + red + "}, mss.Stop{Value:5, Color:" + red + "}}"},
      {"@b: true;", "text-name", "@b, 'x'", "[]mss.Value{true, \"x\"}"},
      {"@v: 1;", "line-width", "@v", "1"},
      {"@v: 1; @v: 2;", "line-width", "@v", "2"},
      {"@a: 3; @b: @a; @c: @b + @a;", "line-width", "@c", "6"},
      // a is evaluated through b, then read back by c: a second run of its
      // used-up code would have no value.
      {"@b: @a; @c: @a * 2; @a: 1 + 1;", "line-width", "@c", "4"},

      {"", "text-name", "foo + 'b'",
       "error: expression error: unsupported operation {+ <nil>} for {# foo} and {\" b}"},
      {"", "line-color", "0.5 * #f00",
       "error: expression error: unsupported operation {* <nil>} for {n 0.5} and {c #ff0000}"},
      {"", "line-color", "#f00 / 2",
       "error: expression error: unsupported operation {/ <nil>} for {c #ff0000} and {n 2}"},
      {"", "line-width", "50% + 1",
       "error: expression error: unsupported operation {+ <nil>} for {% 50} and {n 1}"},
      {"@c: [name] + 'x';", "text-name", "@c + 'y'",
       "error: expression error: unsupported operation {+ <nil>} for {L [[name] x]} and {\" y}"},
      {"@n: null;", "text-name", "@n + 'x'",
       "error: expression error: unsupported operation {+ <nil>} for {# <nil>} and {\" x}"},
      {"", "line-color", "rgb(1, 2)",
       "error: expression error: rgb takes exactly three arguments, got 2"},
      {"", "line-color", "rgba(1, 2, 3, 'x')",
       "error: expression error: rgb/rgba takes float or percent arguments only, got {\" x}"},
      {"", "raster-colorizer-stops", "stop(50%, red)",
       "error: expression error: stop takes int as first argument only, got {% 50}"},
      {"", "line-color", "darken(red)",
       "error: expression error: function darken takes exactly two arguments, got 1"},
      {"", "line-color", "darken(1, 10)",
       "error: expression error: function darken requires color as first argument, got {n 1}"},
      {"", "line-color", "darken(red, red)",
       "error: expression error: function darken requires number/percent as second argument, got "
       "{c #ff0000}"},
      {"", "line-color", "-qb-set-hue(red, 1)",
       "error: expression error: function -qb-set-hue requires color as second argument, got {n "
       "1}"},
      {"", "line-color", "mix(red, blue)", "error: expression error: unknown function mix"},
      {"", "line-width", "-foo", "error: expression error: unsupported negation of {# foo}"},
      {"", "line-width", "@nope", "error: missing var nope in expression"},
      {"@a: @nope;", "line-width", "1", "error: missing var nope in expression"},
      {"@a: @b; @b: @a;", "line-width", "1", "error: var a refers to itself in expression"},
      {"@a: @a;", "line-width", "@a", "error: var a refers to itself in expression"},
  };
  for (const auto& c : cases) {
    // The rows have no names, so the trace prints the snippet itself next to a failure.
    SCOPED_TRACE(std::string(c.vars) + " " + c.prop + ": " + c.value);
    EXPECT_EQ(describe(evalDecl(c.vars, c.prop, c.value)), c.want);
  }
}

TEST(Snippets, LongVariableChain) {
  // Declared last-first, so the first variable evaluated needs all others.
  const int n = 3000;
  std::string sheet;
  // Counts down, so the sheet starts with @v3000: @v2999 + 1 and ends its steps with @v1: @v0 + 1.
  // With @v0 as 0, each step adds one and @v3000 comes out as 3000.
  for (int i = n; i > 0; i--) {
    sheet += "@v" + std::to_string(i) + ": @v" + std::to_string(i - 1) + " + 1;\n";
  }
  sheet += "@v0: 0;\n";
  Outcome o = evalSheets({sheet + "#x { line-width: @v" + std::to_string(n) + "; }"}, "line-width");
  // The streamed text is evaluated only if the assertion fails, which is exactly when error holds
  // something to dereference.
  ASSERT_FALSE(o.error) << o.error->text();
  EXPECT_EQ(o.value, std::to_string(n));
}

// A chain of variables each naming the next, declared head first, so that
// evaluating the first follows the whole chain: far longer than a
// recursive resolution would survive. Its end decides the outcome.
TEST(Evaluator, LongVariableChains) {
  // The links are v0 to v99999, each naming its successor, and v100000 is the end, which makes
  // 100001 variables.
  constexpr int kLength = 100000;
  struct Case {
    const char* end;   // the last variable's value
    std::string want;  // the error, or empty for the value 1 everywhere
  };
  const std::string last = std::to_string(kLength + 1);
  const Case cases[] = {
      {"1", ""},
      {"@v0", "var v0 refers to itself in expression in ? line: " + last + " col: 11"},
      {"@nowhere", "missing var nowhere in expression in ? line: " + last + " col: 11"},
  };
  for (const Case& c : cases) {
    std::string text;
    for (int i = 0; i < kLength; ++i) {
      text += "@v" + std::to_string(i) + ": @v" + std::to_string(i + 1) + ";\n";
    }
    // The chain's end is added after the loop, and the rule comes last so that it doesn't shift
    // the line numbers in the expected errors.
    text += "@v" + std::to_string(kLength) + ": " + c.end + ";\n#a { line-width: @v0; }\n";
    Decoder d;
    ASSERT_EQ(d.ParseString(text), std::nullopt);
    auto err = d.Evaluate();
    if (!c.want.empty()) {
      ASSERT_TRUE(err.has_value()) << c.end;
      EXPECT_EQ(err->text(), c.want);
      // The failing ends stop here, since the checks below need a run in which each variable got
      // its value.
      continue;
    }
    ASSERT_EQ(err, std::nullopt) << err->text();
    EXPECT_EQ(d.vars().size(), static_cast<size_t>(kLength + 1));
    // Uses ASSERT_EQ so that a broken chain stops at the first wrong variable instead of printing
    // up to 100001 failures.
    for (const auto& [k, a] : d.vars().entries()) ASSERT_EQ(a.value.GoString(), "1") << k.name;
    const attr* w = d.MSS().root().blocks[0]->properties->find(key{"line-width", ""});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->value.GoString(), "1");
  }
}

// A variable declared again keeps its first place and takes the last value.
TEST(Evaluator, RedeclaredVariableKeepsItsPlace) {
  Decoder d;
  // b is written between the two declarations of a, yet it sees the later one: 5 * 2 = 10, where
  // the first value would have given 2.
  ASSERT_EQ(d.ParseString("@a: 1; @b: @a * 2; @a: 5;\n#x { line-width: @b; }"), std::nullopt);
  ASSERT_EQ(d.Evaluate(), std::nullopt);
  ASSERT_EQ(d.vars().size(), 2u);
  // a is still in front of b although its last declaration stands behind it, and the size of 2
  // shows that no second entry was made.
  EXPECT_EQ(d.vars().entries()[0].first.name, "a");
  EXPECT_EQ(d.vars().getKey(key{"a", ""}).GoString(), "5");
  EXPECT_EQ(d.vars().getKey(key{"b", ""}).GoString(), "10");
}

// Columns count from 1 and point to the start of the whole expression, not to the part that
// failed. In "  line-width: @nope" the name and colon fill columns 3 to 13, the space is 14 and
// the value starts at 15. In the last case the second sheet opens with a line break, which puts @b
// on its third line.
TEST(Snippets, ErrorPositions) {
  struct Case {
    std::vector<std::string> sheets;
    std::string want;
  };
  const Case cases[] = {
      {{"#x {\n  line-width: @nope;\n}"}, "missing var nope in expression in ? line: 2 col: 15"},
      {{"#x {\n  text-name: foo + 'b';\n}"},
       "expression error: unsupported operation {+ <nil>} for {# foo} and {\" b} in ? line: 2 "
       "col: 14"},
      // A failure inside a variable carries the variable's position.
      {{"@a: 1;\n@b: 'x' - 1;\n#x { line-width: @b; }"},
       "expression error: unsupported operation {- <nil>} for {\" x} and {n 1} in ? line: 2 col: "
       "5"},
      {{"#x { line-width: @a; }", "\n@a: @b;\n@b: @a;"},
       "var a refers to itself in expression in ? line: 3 col: 5"},
  };
  for (const auto& c : cases) {
    // The property name has no influence here, because evalSheets() returns before reading it when
    // there is an error.
    Outcome o = evalSheets(c.sheets, "line-width");
    ASSERT_TRUE(o.error.has_value()) << c.want;
    EXPECT_EQ(o.error->kind(), base::ErrorKind::kParse);
    EXPECT_EQ(o.error->text(), c.want);
  }
}

TEST(Snippets, VariablesAreGlobalToTheBuild) {
  // Used before its definition, in an earlier sheet; the last definition
  // parsed wins, whatever sheet it is in.
  Outcome o = evalSheets({"@w: 1;\n#x { line-width: @w; }", "@w: 2;", "@w: 3;"}, "line-width");
  ASSERT_FALSE(o.error) << o.error->text();
  EXPECT_EQ(o.value, "3");
  o = evalSheets({"#x { line-width: @w * 2; }", "@w: 4;"}, "line-width");
  ASSERT_FALSE(o.error) << o.error->text();
  EXPECT_EQ(o.value, "8");
}

// A warning points at the property name. For a/line-dasharray that is column 5, behind the two
// spaces and the "a/", and the message leaves the prefix out. In the nested case ".y {" starts at
// column 21, so line-colour is at 26. The first row expects no warning although its variables hold
// a colour and a text: only properties are checked.
TEST(Snippets, Warnings) {
  struct Case {
    const char* sheet;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"@v: red; @w: 'x';\n#x { line-width: 1; line-color: red; }", {}},
      {"#x {\n  polygon-clip: false;\n}",
       {"invalid property polygon-clip false in ? line: 2 col: 3"}},
      {"#x {\n  line-width: red;\n  line-cap: Round;\n}",
       {"invalid property line-width #ff0000 in ? line: 2 col: 3",
        "invalid property line-cap Round in ? line: 3 col: 3"}},
      {"Map {\n  srs: '+proj=merc';\n  background-color: #fff;\n}",
       {"invalid property srs +proj=merc in ? line: 2 col: 3"}},
      {"#x {\n  a/line-dasharray: 5;\n}",
       {"invalid property line-dasharray 5 in ? line: 2 col: 5"}},
      {"#x {\n  text-name: [name] + 'x';\n}",
       {"invalid property text-name [[name] x] in ? line: 2 col: 3"}},
      {"#x { line-width: 1; .y { line-colour: red; } }\n#z { text-size: 'big'; }",
       {"invalid property line-colour #ff0000 in ? line: 1 col: 26",
        "invalid property text-size big in ? line: 2 col: 6"}},
  };
  for (const auto& c : cases) {
    // Only the warnings matter here; the property is passed because evalSheets() asks for one, and
    // a sheet without it just gives "absent".
    Outcome o = evalSheets({c.sheet}, "line-width");
    ASSERT_FALSE(o.error) << c.sheet << ": " << o.error->text();
    EXPECT_EQ(o.warnings, c.want) << c.sheet;
  }
}

TEST(Snippets, InvalidDeclarationsKeepTheirValue) {
  Decoder d;
  ASSERT_EQ(d.ParseString("Map { srs: 'x'; }\n#x { polygon-clip: false; line-width: red; }"),
            std::nullopt);
  ASSERT_EQ(d.Evaluate(), std::nullopt);
  EXPECT_EQ(d.MSS().Map().getKey(key{"srs", ""}).GoString(), "\"x\"");
  const block& b = *d.MSS().root().blocks[0];
  // Warnings only report. The unsuitable values stay in place in evaluated form, false as a
  // boolean and red as a colour, for later readers of the block.
  EXPECT_EQ(valueOf(b, "polygon-clip"), "false");
  EXPECT_EQ(valueOf(b, "line-width"), kRed);
}

TEST(Snippets, FirstFailureStopsEvaluation) {
  Decoder d;
  // line-color would fail as well, since a number and a text don't add. The missing variable comes
  // first in the sheet, so its message is the one returned.
  ASSERT_EQ(d.ParseString("#x { line-width: @nope; line-color: 1 + 'a'; }\n#y { line-width: 2; }"),
            std::nullopt);
  auto err = d.Evaluate();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->err(), "missing var nope in expression");
  const block& x = *d.MSS().root().blocks[0];
  const block& y = *d.MSS().root().blocks[1];
  // The rest of the failing block and the next block both still hold expressions. After an error a
  // Decoder is thus a mix of evaluated and unevaluated values and can't be read as a result.
  EXPECT_NE(x.properties->find(key{"line-color", ""})->value.expr(), nullptr);
  EXPECT_NE(y.properties->find(key{"line-width", ""})->value.expr(), nullptr);
}

// Visits the places where an expression could be left behind: a variable nobody uses, a property
// with a prefix, and a block nested in a rule.
TEST(Snippets, NothingIsLeftUnevaluated) {
  Decoder d;
  ASSERT_EQ(d.ParseString("@a: 1; @unused: 2 + 2;\nMap { background-color: #fff; }\n"
                          "#x { line-width: @a; a/line-width: 2; ::b { line-color: red; } }"),
            std::nullopt);
  ASSERT_EQ(d.Evaluate(), std::nullopt);
  for (const auto& [k, a] : d.vars().entries()) {
    EXPECT_EQ(a.value.expr(), nullptr) << k.name;
  }
  EXPECT_EQ(d.vars().getKey(key{"unused", ""}).GoString(), "4");
  const block& x = *d.MSS().root().blocks[0];
  for (const auto& [k, a] : x.properties->entries()) EXPECT_EQ(a.value.expr(), nullptr) << k.name;
  // The ::b part was parsed into a block nested in #x, so the loop over the properties of x alone
  // would miss it.
  for (const auto& [k, a] : x.blocks[0]->properties->entries()) {
    EXPECT_EQ(a.value.expr(), nullptr) << k.name;
  }
  // The prefix is part of the key. a/line-width therefore has an entry of its own with 2 and
  // doesn't overwrite the plain line-width, which takes 1 from @a.
  EXPECT_EQ(x.properties->getKey(key{"line-width", "a"}).GoString(), "2");
}

// ---------------------------------------------------------------------------
// Real-world projects: all style sheets of a project in one decoder.

// Projects whose style sheets use what the language does not offer; the
// evaluation must fail with exactly this message. Every other project must
// evaluate.
struct KnownFailure {
  // Name of the project's directory directly under the corpus, compared exactly.
  const char* project;
  // The bare message without its position, as err() returns it; the fields below state the
  // position.
  const char* message;
  // Only the last part of the path is compared, so the entry holds no matter where the corpus
  // lies.
  const char* file;  // where the failing expression stands
  int line;
  int column;
};
// An entry demands the failure, it doesn't merely allow it: once such a project evaluates, the
// test fails until its entry is taken out.
const KnownFailure kKnownFailures[] = {
    // text-fill: mix(...): no function of that name.
    {"osm-carto-v2.45.1", "expression error: unknown function mix", "amenity-points.mss", 2136, 18},
    // line-color: @motorway * 0.5 + rgb(127,127,127): colours do not add.
    {"tilemill-open-streets-dc",
     "expression error: unsupported operation {+ <nil>} for {c #7a3222} and {c #7f7f7f}",
     "highway.mss", 180, 29},
};

TEST(Corpus, EveryProjectEvaluates) {
  namespace fs = std::filesystem;
  // QUORBEL_CORPUS is a macro that the build has to define as a path. If the directory isn't
  // there, the test is skipped, not failed.
  const fs::path corpus = QUORBEL_CORPUS;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus of real-world projects at " << corpus;
  std::vector<fs::path> projects;
  for (const auto& e : fs::directory_iterator(corpus)) {
    if (e.is_directory()) projects.push_back(e.path());
  }
  // The iteration order of a directory is unspecified; sorting gives the same sequence of output
  // on each machine.
  std::sort(projects.begin(), projects.end());
  ASSERT_FALSE(projects.empty());
  int evaluated = 0;
  for (const auto& project : projects) {
    const std::string name = project.filename().string();
    std::vector<fs::path> sheets;
    for (const auto& e : fs::recursive_directory_iterator(project)) {
      if (e.is_regular_file() && e.path().extension() == ".mss") sheets.push_back(e.path());
    }
    // This order affects results, not just output. The last definition of a variable wins across
    // sheets, so another parse order could give other values, or a failure at another place.
    std::sort(sheets.begin(), sheets.end());
    // Directories without style sheets are left out and don't count as evaluated.
    if (sheets.empty()) continue;
    Decoder d;
    base::Status parseErr;
    for (const auto& s : sheets) {
      // Assigns and tests in one step, so the first parse error ends the loop and is still in
      // parseErr afterwards.
      if ((parseErr = d.ParseFile(s.string()))) break;
    }
    if (parseErr) {
      // Syntax the parser refuses is its own business; nothing to evaluate.
      std::cout << name << ": not parsed: " << parseErr->text() << "\n";
      continue;
    }
    const base::Status err = d.Evaluate();
    // Stays null for a project that is expected to evaluate, which selects the check below.
    const KnownFailure* known = nullptr;
    for (const auto& k : kKnownFailures) {
      if (name == k.project) known = &k;
    }
    if (known == nullptr) {
      EXPECT_FALSE(err.has_value()) << name << ": " << err->text();
    } else {
      const std::string want = known->message;
      // This has to be an ASSERT, as the lines below dereference err. If it fails, it leaves the
      // whole test, so the projects that sort after this one are not checked.
      ASSERT_TRUE(err.has_value()) << name << " evaluates now; expected: " << want;
      EXPECT_EQ(err->kind(), base::ErrorKind::kParse) << name;
      EXPECT_EQ(err->err(), want) << name;
      EXPECT_EQ(fs::path(err->filename()).filename(), known->file) << name;
      EXPECT_EQ(err->line(), known->line) << name;
      EXPECT_EQ(err->column(), known->column) << name;
    }
    // Also reached after an unexpected error, which the check above has already recorded. Such a
    // project is printed and skipped, so that the loop below doesn't add a failure for each
    // variable left unevaluated.
    if (err) {
      std::cout << name << ": " << err->text() << "\n";
      continue;
    }
    // Counts only projects that were parsed and evaluated without an error.
    evaluated++;
    for (const auto& [k, a] : d.vars().entries()) {
      EXPECT_EQ(a.value.expr(), nullptr) << name << ": variable " << k.name;
    }
    std::cout << name << ": " << sheets.size() << " style sheets, " << d.vars().size()
              << " variables, " << d.warnings().size() << " warnings\n";
  }
  // Without this the test would pass even if no project got through the parser, because those are
  // skipped without a failure.
  EXPECT_GT(evaluated, 0);
}

}  // namespace
}  // namespace quorbel::mss
