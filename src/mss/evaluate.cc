#include "mss/evaluate.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>

#include "base/num.h"
#include "color/functions.h"
#include "mss/property_table.h"

namespace quorbel::mss {

namespace {

// A failure of the stack machine; evaluate() turns it into an error value.
struct machineError {
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw machineError{std::move(message)}; }

std::string countText(size_t n) { return std::to_string(n); }

const double* numberOf(const code& c, codeType t) { return c.T == t ? c.value.number() : nullptr; }

const std::string* textOf(const code& c, codeType t) { return c.T == t ? c.value.text() : nullptr; }

const color::RGBA* colorOf(const code& c) { return c.T == codeColor ? c.value.color() : nullptr; }

// Numbers and percentages alike: the colour functions take both the same way.
const double* amountOf(const code& c) {
  if (const double* n = numberOf(c, codeNum)) return n;
  return numberOf(c, codePercent);
}

code concatenation(ValueList elements) { return {codeFieldExpr, Value(std::move(elements))}; }

// The result of a binary operator, or nullopt for a pair of kinds it does
// not take.
std::optional<code> binary(codeType op, const code& l, const code& r) {
  const double* ln = numberOf(l, codeNum);
  const double* rn = numberOf(r, codeNum);
  if (ln && rn) {
    // IEEE arithmetic throughout: 1/0 is +Inf and 0/0 NaN, never a failure.
    switch (op) {
      case codeAdd:
        return code{codeNum, Value(*ln + *rn)};
      case codeSubtract:
        return code{codeNum, Value(*ln - *rn)};
      case codeMultiply:
        return code{codeNum, Value(*ln * *rn)};
      case codeDivide:
        return code{codeNum, Value(*ln / *rn)};
      default:
        return std::nullopt;
    }
  }
  if (op == codeMultiply) {
    if (const color::RGBA* c = colorOf(l); c && rn) {
      return code{codeColor, Value(color::Multiply(*c, *rn))};
    }
    return std::nullopt;
  }
  if (op != codeAdd) return std::nullopt;

  const std::string* ls = textOf(l, codeString);
  const std::string* lf = textOf(l, codeField);
  const std::string* rs = textOf(r, codeString);
  const std::string* rf = textOf(r, codeField);
  if (ls && rs) return code{codeString, Value(*ls + *rs)};
  if (ls && rf) return concatenation({Value(*ls), Value(Field{*rf})});
  if (lf && rs) return concatenation({Value(Field{*lf}), Value(*rs)});
  if (lf && rf) return concatenation({Value(Field{*lf}), Value(Field{*rf})});
  if (l.T == codeFieldExpr && (rs || rf)) {
    const ValueList* elements = l.value.list();
    if (elements == nullptr) return std::nullopt;
    // A new list: the left one may be held elsewhere and lists never change.
    ValueList joined = *elements;
    joined.push_back(rs ? Value(*rs) : Value(Field{*rf}));
    return concatenation(std::move(joined));
  }
  return std::nullopt;
}

double rgbChannel(const code& c, bool alpha) {
  if (const double* n = numberOf(c, codeNum)) {
    if (alpha && *n <= 1) return *n;
    return *n / 255;
  }
  if (const double* p = numberOf(c, codePercent)) return *p / 100;
  fail("rgb/rgba takes float or percent arguments only, got " + codeText(c));
}

// The style-sheet functions. args points at the argument codes; the results
// are appended to out.
void callFunction(const std::string& name, code* args, size_t n, std::vector<code>& out) {
  const auto& funcs = colorFuncs();
  if (auto it = funcs.find(name); it != funcs.end()) {
    if (n != 2) fail("function " + name + " takes exactly two arguments, got " + countText(n));
    const color::RGBA* c = colorOf(args[0]);
    if (!c)
      fail("function " + name + " requires color as first argument, got " + codeText(args[0]));
    const double* amount = amountOf(args[1]);
    if (!amount) {
      fail("function " + name + " requires number/percent as second argument, got " +
           codeText(args[1]));
    }
    out.push_back({codeColor, Value(it->second(*c, *amount / 100))});
    return;
  }
  if (name == "-qb-set-hue") {
    if (n != 2) fail("function " + name + " takes exactly two arguments, got " + countText(n));
    const color::RGBA* c = colorOf(args[0]);
    if (!c)
      fail("function " + name + " requires color as first argument, got " + codeText(args[0]));
    const color::RGBA* hue = colorOf(args[1]);
    if (!hue) {
      fail("function " + name + " requires color as second argument, got " + codeText(args[1]));
    }
    out.push_back({codeColor, Value(color::SetHue(*c, *hue))});
    return;
  }
  if (name == "rgb" || name == "rgba") {
    if (name == "rgb" && n != 3) fail("rgb takes exactly three arguments, got " + countText(n));
    if (name == "rgba" && n != 4) fail("rgba takes exactly four arguments, got " + countText(n));
    double ch[4] = {1, 1, 1, 1};
    // Limited to 0..1; a NaN channel stays NaN, which the colour's text forms
    // print as 0.
    for (size_t i = 0; i < n; i++) ch[i] = color::clamp(rgbChannel(args[i], i == 3));
    out.push_back({codeColor, Value(color::RGBA{ch[0], ch[1], ch[2], ch[3]})});
    return;
  }
  if (name == "stop") {
    if (n != 2) fail("stop takes exactly two arguments, got " + countText(n));
    const double* v = numberOf(args[0], codeNum);
    if (!v) fail("stop takes int as first argument only, got " + codeText(args[0]));
    const color::RGBA* c = colorOf(args[1]);
    if (!c) fail("stop takes color as second argument only, got " + codeText(args[1]));
    out.push_back({codeStop, Value(Stop{base::TruncToInt64(*v), *c})});
    return;
  }
  if (name == "__echo__") {
    for (size_t i = 0; i < n; i++) out.push_back(std::move(args[i]));
    return;
  }
  fail("unknown function " + name);
}

// One run of the machine from codes[start] to the end of the list or to the
// function end that closes this run, whose place goes to *end. The stack
// lives in the code list itself, growing from codes[start]: every code
// pushes at most one entry and a function never gives more results than it
// had argument codes, so the stack never overtakes the reading place. The
// answer is the stack's top (one past its last entry).
size_t run(std::vector<code>& codes, size_t start, size_t* end) {
  const size_t n = codes.size();
  size_t sp = start;
  auto push = [&](code c) { codes[sp++] = std::move(c); };
  size_t i = start;
  while (i < n) {
    code& c = codes[i];
    switch (c.T) {
      case codeNum:
      case codePercent:
      case codeColor:
      case codeBool:
      case codeURL:
      case codeKeyword:
      case codeField:
      case codeString:
      case codeList:
      // Only a variable holding a stop puts one in the input; it stands for
      // the stop as if the function call were written there.
      case codeStop:
        if (sp != i) codes[sp] = std::move(c);
        sp++;
        i++;
        break;
      case codeNegation: {
        if (sp == start) fail("missing operand for " + codeText(c));
        code& top = codes[sp - 1];
        const double* v = (top.T == codeNum || top.T == codePercent) ? top.value.number() : nullptr;
        if (!v) fail("unsupported negation of " + codeText(top));
        top.value = Value(*v * -1);
        i++;
        break;
      }
      case codeAdd:
      case codeSubtract:
      case codeMultiply:
      case codeDivide: {
        if (sp - start < 2) fail("missing operand for " + codeText(c));
        code& l = codes[sp - 2];
        code& r = codes[sp - 1];
        std::optional<code> result = binary(c.T, l, r);
        if (!result) {
          fail("unsupported operation " + codeText(c) + " for " + codeText(l) + " and " +
               codeText(r));
        }
        sp--;
        codes[sp - 1] = std::move(*result);
        i++;
        break;
      }
      case codeFunction: {
        const std::string name = c.value.text() ? *c.value.text() : c.value.String();
        size_t closing = n;
        // Arguments first, so a failure inside them wins over an unknown name.
        const size_t argTop = run(codes, i + 1, &closing);
        std::vector<code> results;
        callFunction(name, codes.data() + i + 1, argTop - (i + 1), results);
        for (code& r : results) push(std::move(r));
        i = closing < n ? closing + 1 : n;
        break;
      }
      case codeFunctionEnd:
        *end = i;
        return sp;
      default:
        // codeUnknown, codeVar (substituted before the run) and the kinds
        // that only results carry.
        i++;
        break;
    }
  }
  *end = n;
  return sp;
}

[[noreturn]] void raise(const position& p, std::string message) {
  throw base::Error::Parse(p.file(), p.line, p.column, std::move(message));
}

std::string typeName(const std::type_info& t) {
  int status = 0;
  char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && d ? d : t.name();
  std::free(d);
  return name;
}

}  // namespace

const std::unordered_map<std::string, colorFunc>& colorFuncs() {
  static const std::unordered_map<std::string, colorFunc> funcs = {
      {"lighten", color::Lighten},   {"darken", color::Darken},
      {"saturate", color::Saturate}, {"desaturate", color::Desaturate},
      {"fadein", color::FadeIn},     {"fadeout", color::FadeOut},
      {"spin", color::Spin},
  };
  return funcs;
}

codeType valueType(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNumber:
      return codeNum;
    case Value::Kind::kText:
      return codeString;
    case Value::Kind::kList:
      return codeList;
    case Value::Kind::kColor:
      return codeColor;
    case Value::Kind::kBool:
      return codeBool;
    case Value::Kind::kNull:
      return codeKeyword;
    case Value::Kind::kStop:
      return codeStop;
    default:
      return codeUnknown;
  }
}

std::string codeText(const code& c) {
  std::string out = "{";
  out += String(c.T);
  out += ' ';
  c.value.AppendString(out);
  out += '}';
  return out;
}

base::Result<Value> evaluate(expression& e) {
  try {
    size_t end = 0;
    const size_t top = run(e.codes, 0, &end);
    Value result;
    if (top == 0) {
      e.codes.clear();
      return base::Error("expression gives no value");
    }
    if (top == 1) {
      result = std::move(e.codes[0].value);
    } else {
      ValueList values;
      values.reserve(top);
      for (size_t i = 0; i < top; i++) values.push_back(std::move(e.codes[i].value));
      result = Value(std::move(values));
    }
    e.codes.clear();
    return result;
  } catch (machineError& err) {
    e.codes.clear();
    return base::Error(std::move(err.message));
  }
}

namespace {

// One expression whose variables are being substituted: the expression of
// a variable being evaluated (var its place), or the one asked for (var
// absent).
struct substitution {
  Value holder;  // keeps a variable's expression alive while its entry is replaced
  expression* e;
  size_t next;  // the first code not yet looked at
  size_t var;
};

}  // namespace

void evaluator::substituteVariables(expression& e) {
  std::vector<substitution> stack;
  stack.push_back({Value(), &e, 0, variables::kAbsent});
  variables& vars = d_.vars_;
  while (true) {
    substitution& s = stack.back();
    bool deeper = false;
    for (; s.next < s.e->codes.size(); ++s.next) {
      code& c = s.e->codes[s.next];
      if (c.T != codeVar) continue;
      const std::string name = c.value.text() ? *c.value.text() : c.value.String();
      const size_t i = vars.indexOf(name);
      if (i == variables::kAbsent) raise(s.e->pos, "missing var " + name + " in expression");
      const Value& v = vars.entries()[i].second.value;
      if (v.expr() == nullptr) {
        c = code{valueType(v), v};
        continue;
      }
      if (active_[i]) raise(s.e->pos, "var " + name + " refers to itself in expression");
      // The variable first; this code is looked at again once it has a value.
      active_[i] = 1;
      Value holder = v;
      expression* inner = holder.expr();
      stack.push_back({std::move(holder), inner, 0, i});
      deeper = true;
      break;
    }
    if (deeper) continue;
    if (s.var == variables::kAbsent) return;
    Value result = valueOf(*s.e);
    active_[s.var] = 0;
    vars.setAt(s.var, std::move(result));
    stack.pop_back();
    if (stack.empty()) return;
  }
}

void evaluator::resolveVariable(size_t i) {
  variables& vars = d_.vars_;
  const Value& v = vars.entries()[i].second.value;
  if (v.expr() == nullptr) return;
  // Its own expression is substituted as if it were used: a reference back
  // to it is a cycle.
  active_[i] = 1;
  Value holder = v;
  substituteVariables(*holder.expr());
  Value result = valueOf(*holder.expr());
  active_[i] = 0;
  vars.setAt(i, std::move(result));
}

void evaluator::evaluateVariables() {
  // The parser stores variables without a position, so the order of their
  // expressions' declaration numbers is the declaration order.
  std::vector<std::pair<int, size_t>> pending;
  const auto& entries = d_.vars_.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (const expression* e = entries[i].second.value.expr()) pending.emplace_back(e->pos.index, i);
  }
  std::stable_sort(pending.begin(), pending.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [index, i] : pending) resolveVariable(i);
}

void evaluator::evaluateProperties(Properties* set, bool check) {
  if (set == nullptr) return;
  std::vector<std::pair<int, key>> pending;
  for (const auto& [k, a] : set->entries()) {
    if (a.value.expr()) pending.emplace_back(a.pos.index, k);
  }
  // Declaration order, so the first failure and the warnings are the same
  // on every run.
  std::stable_sort(pending.begin(), pending.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [index, k] : pending) {
    const attr* a = set->find(k);
    if (a == nullptr || a->value.expr() == nullptr) continue;
    Value holder = a->value;
    const position p = a->pos;
    Value v = evaluateExpression(*holder.expr());
    if (check && !validProperty(k.name, v)) {
      d_.warnings_.push_back(
          {p.line, p.column, p.file(), "invalid property " + k.name + " " + v.String()});
    }
    set->setPos(k, std::move(v), p);
  }
}

void evaluator::evaluateBlock(block& b) {
  evaluateProperties(b.properties.get(), true);
  for (auto& child : b.blocks) evaluateBlock(*child);
}

Value evaluator::evaluateExpression(expression& e) {
  substituteVariables(e);
  return valueOf(e);
}

Value evaluator::valueOf(expression& e) {
  base::Result<Value> r = evaluate(e);
  if (!r.ok()) raise(e.pos, "expression error: " + r.error().text());
  return std::move(r).value();
}

base::Status Decoder::Evaluate() {
  try {
    evaluator ev(*this);
    ev.evaluateVariables();
    ev.evaluateProperties(mss_->mapProperties(), true);
    for (auto& b : mss_->root().blocks) ev.evaluateBlock(*b);
  } catch (const base::Error& e) {
    return e;
  } catch (const std::exception& e) {
    return base::Error(std::string("unexpected error: ") + e.what() + ", " + typeName(typeid(e)));
  } catch (...) {
    return base::Error("unexpected error: unknown failure, unknown type");
  }
  return std::nullopt;
}

}  // namespace quorbel::mss
