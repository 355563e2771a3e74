/*
 * Turns style-sheet text into blocks, selectors, filters and properties on the decoder's tree, and
 * into entries of its variables. Parsing runs on one token of lookahead: a function reads with
 * next() and hands back what it does not want with backup(), which holds a single token. Operands
 * and operators are appended to expr_ in postfix order, and expressionList() wraps the finished
 * expression in lastValue_, which the caller has to move out before the next list is parsed.
 * Errors unwind as exceptions up to ParseString, which turns them into a status.
 */
#include "mss/parser.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "base/text.h"
#include "color/color.h"
#include "mss/decoder.h"
#include "mss/expression.h"
#include "mss/scanner.h"
#include "mss/tree.h"

namespace quorbel::mss {

namespace {

// Nested rule blocks, parentheses and function calls beyond this depth are
// refused: the parser, the tree's destructor, the evaluator and the cascade
// all recurse once per level, and real style sheets nest a handful.
constexpr int kMaxDepth = 200;

bool isQuote(char c) { return c == '"' || c == '\''; }

// Inside a block these four tokens are what tells a nested rule from a property.
bool isSelectorStart(tokenType t) {
  return t == tokHASH || t == tokATTACHMENT || t == tokCLASS || t == tokLBRACKET;
}

// A 64-bit float from a NUMBER text; a value beyond the float range gives
// an infinity and false. Underflow is no failure.
bool parseFloat(std::string_view text, double& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // from_chars leaves out untouched when the value is out of range and reports overflow and
  // underflow alike, so those texts go on to strtod, which separates them: 1e999 becomes infinity
  // and fails, 1e-999 becomes zero and passes.
  if (ec == std::errc() && ptr == end) return true;
  // strtod needs a terminating null, which a view into the sheet does not have.
  const std::string copy(text);
  out = std::strtod(copy.c_str(), nullptr);
  return !std::isinf(out);
}

// Gives, for instance, strconv.ParseInt: parsing "1.5": invalid syntax, with the quoting left to
// base::Quote.
std::string rangeFailure(std::string_view fn, std::string_view text, std::string_view why) {
  std::string s = "strconv.";
  s += fn;
  s += ": parsing ";
  s += base::Quote(text);
  s += ": ";
  s += why;
  return s;
}

// A base-10 64-bit integer with an optional sign, digits only.
bool parseInt(std::string_view text, int64_t& out, std::string& failure) {
  std::string_view digits = text;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    failure = rangeFailure("ParseInt", text, "invalid syntax");
    return false;
  }
  uint64_t v = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      failure = rangeFailure("ParseInt", text, "invalid syntax");
      return false;
    }
    const unsigned d = static_cast<unsigned>(c - '0');
    // Tests whether v * 10 + d would pass UINT64_MAX without computing it. With v =
    // 1844674407370955161, d = 5 still fits exactly and d = 6 does not. The loop goes on after an
    // overflow so that a later non-digit is still reported as invalid syntax rather than as out of
    // range.
    if (v > (UINT64_MAX - d) / 10) {
      overflow = true;
    } else {
      v = v * 10 + d;
    }
  }
  // The negative side reaches one further: 9223372036854775808 is accepted only with a minus sign.
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (overflow || v > limit) {
    failure = rangeFailure("ParseInt", text, "value out of range");
    return false;
  }
  // Negating in unsigned arithmetic keeps the lowest value defined: for v = 2^63, 0 - v is 2^63
  // again, which converts to INT64_MIN, while negating a signed value would overflow.
  out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

}  // namespace

// The path returned is a view into uri and lives no longer than that text. An empty path is a
// result, distinct from nullopt, which means that no url(...) was found.
std::optional<std::string_view> urlPath(std::string_view uri) {
  // url("a(1).png"): the quotes that enclose the path decide, not the first
  // ")" after a quote.
  if (uri.size() >= 7 && uri.starts_with("url(") && uri.back() == ')' && isQuote(uri[4]) &&
      uri[uri.size() - 2] == uri[4]) {
    // Five characters go in front and two behind: the 15 characters of url("a(1).png") leave the 8
    // of a(1).png. The minimum of 7 above is url("") with its empty path.
    return uri.substr(5, uri.size() - 7);
  }
  // url\(['"]?(.*?)['"]?\) searched anywhere, "." stopping at a line end.
  auto from = [&](size_t g) -> std::optional<std::string_view> {
    // The path ends before the first ")" or before a quote directly followed by ")", whichever
    // comes first; the quote need not match the opening one.
    for (size_t k = g; k < uri.size(); ++k) {
      if (uri[k] == ')' || (isQuote(uri[k]) && k + 1 < uri.size() && uri[k + 1] == ')')) {
        return uri.substr(g, k - g);
      }
      if (uri[k] == '\n') return std::nullopt;
    }
    return std::nullopt;
  };
  // A "url(" whose path does not close before the line end is passed over and the search resumes
  // one character later.
  for (size_t i = uri.find("url("); i != std::string_view::npos; i = uri.find("url(", i + 1)) {
    const size_t j = i + 4;
    if (j < uri.size() && isQuote(uri[j])) {
      // Starting behind the opening quote keeps that quote out of the path.
      if (auto p = from(j + 1)) return p;
    }
    if (auto p = from(j)) return p;
  }
  return std::nullopt;
}

// The recursive-descent parser of one style-sheet text into the decoder's
// tree. Every failure leaves by exception: a base::Error for syntax errors,
// ZoomLevelError from the tree.
class parser {
 public:
  // All positions of one text share a single file name string; an unnamed text has a null pointer
  // instead of an empty string.
  parser(Decoder& d, std::string_view text)
      : d_(d),
        tree_(*d.mss_),
        scanner_(text),
        filename_(d.filename_.empty() ? nullptr : std::make_shared<const std::string>(d.filename_)),
        expr_(std::make_shared<mss::expression>()) {}

  void parse() {
    for (token t = next(); t.t != tokEOF; t = next()) topLevel(t);
  }

 private:
  // Since this never returns, callers may go on as if their check had passed, as comp() does when
  // it dereferences op.
  [[noreturn]] void error(const token& at, std::string message) {
    throw base::Error::Parse(d_.filename_, at.line, at.column, std::move(message));
  }

  // The result depends on when it is called, because it takes the decoder's counters as they
  // stand. They live in the decoder, so numbering continues from one text to the next. If a
  // property statement starts at index 7, its value gets 7, the property itself 8, and the next
  // statement starts at 9.
  position pos(int line, int column) const {
    return position{line, column, filename_, d_.filesParsed_, d_.propertyIndex_};
  }

  // White space and comments are dropped here and scanner errors thrown, so no other function has
  // to handle those tokens. last_ is set on both paths, as backup() hands back whatever was read
  // last.
  token next() {
    if (hasNext_) {
      hasNext_ = false;
      last_ = next_;
      return last_;
    }
    for (;;) {
      const token t = scanner_.Next();
      if (t.t == tokS || t.t == tokCOMMENT) continue;
      if (t.t == tokError) error(t, std::string(t.value));
      last_ = t;
      return t;
    }
  }

  // A second call without a next() in between would lose a token, so it is reported as an error
  // instead of overwriting the slot.
  void backup() {
    if (hasNext_) {
      error(next_,
            "internal parser bug: double backup (" + next_.String() + ", " + last_.String() + ")");
    }
    next_ = last_;
    hasNext_ = true;
  }

  token expect(tokenType kind) {
    const token t = next();
    if (t.t != kind) {
      error(t, "expected " + std::string(String(kind)) + " found " + t.String());
    }
    return t;
  }

  // The last property before "}" may omit its semicolon. The brace is only looked at and stays for
  // block() to consume.
  void expectEndOfStatement() {
    const token t = next();
    backup();
    if (t.t != tokRBRACE) expect(tokSEMICOLON);
  }

  // Rules, parentheses and calls share one counter: a parenthesis in a property two rules deep is
  // at level 3. Level 200 is accepted and 201 refused. An exception skips leave(), which does not
  // matter because the parser is discarded with it.
  void enter(const token& at) {
    if (++depth_ > kMaxDepth) error(at, "nesting too deep, got " + at.String());
  }
  void leave() { --depth_; }

  void topLevel(const token& t) {
    switch (t.t) {
      case tokIDENT:
        if (t.value != "Map") {
          error(t, "only 'Map' identifier expected at top level, got " + t.String());
        }
        // The Map block is not counted by enter(), so rules inside it start at depth 1 like those
        // at top level.
        tree_.pushMapBlock();
        expect(tokLBRACE);
        block();
        tree_.popBlock();
        return;
      case tokATKEYWORD: {
        expect(tokCOLON);
        expressionList();
        // Required even at the end of the text, unlike after the last property of a block. The
        // variable is set only once the semicolon has been seen.
        expect(tokSEMICOLON);
        d_.vars_.set(std::string(t.value.substr(1)), std::move(lastValue_));
        return;
      }
      default:
        if (isSelectorStart(t.t)) {
          rule(t);
          return;
        }
        error(t, "unexpected token at top level, got " + t.String());
    }
  }

  // The block is pushed before the selectors are read, so that they are added to the new block and
  // not to the enclosing one.
  void rule(const token& t) {
    enter(t);
    tree_.pushBlock();
    selectors(t);
    expect(tokLBRACE);
    block();
    tree_.popBlock();
    leave();
  }

  void selectors(token t) {
    for (;;) {
      selector(t);
      t = next();
      if (t.t != tokCOMMA) {
        backup();
        return;
      }
      t = next();
      // A comma directly before the brace is allowed: "#a, #b, {" gives two selectors.
      if (t.t == tokLBRACE) {
        backup();
        return;
      }
      if (!isSelectorStart(t.t)) {
        error(t, "expected layer, attachment, class or filter, got " + t.String());
      }
    }
  }

  // Parts written one after another narrow the same selector, and only a comma starts a new one.
  // As next() drops white space, "#a .b" reads the same as "#a.b". The caller has checked that the
  // first token starts a selector, so none is left empty.
  void selector(token t) {
    tree_.pushSelector();
    for (;; t = next()) {
      switch (t.t) {
        case tokHASH:
          tree_.addLayer(std::string(t.value.substr(1)));
          break;
        case tokATTACHMENT:
          tree_.addAttachment(std::string(t.value.substr(2)));
          break;
        case tokCLASS:
          tree_.addClass(std::string(t.value.substr(1)));
          break;
        case tokLBRACKET:
          filters();
          break;
        default:
          backup();
          return;
      }
    }
  }

  // The first "[" has already been read, by selector(); each filter() call then consumes
  // everything through its "]".
  void filters() {
    filter();
    for (token t = next();; t = next()) {
      if (t.t != tokLBRACKET) {
        backup();
        return;
      }
      filter();
    }
  }

  void filter() {
    token t = next();
    // Only the bare word is the zoom level; a quoted "zoom" goes on below as an ordinary field
    // name.
    if (t.t == tokIDENT && t.value == "zoom") {
      const CompOp op = comp();
      t = next();
      if (t.t != tokNUMBER) error(t, "zoom requires num, got " + t.String());
      int64_t level = 0;
      std::string failure;
      // Zoom levels are whole numbers: 1.5 is refused as invalid syntax, while other filters
      // compare with floats.
      if (!parseInt(t.value, level, failure)) {
        error(t, "invalid zoom level " + t.String() + ": " + failure);
      }
      tree_.addZoom(op, level);
      expect(tokRBRACKET);
      return;
    }
    std::string field;
    if (t.t == tokIDENT) {
      field = t.value;
    } else if (t.t == tokSTRING) {
      field = t.value.substr(1, t.value.size() - 2);
      // Neither renderer can name such a field: "]" ends an attribute
      // reference in both.
      if (field.find(']') != std::string::npos) {
        error(t, "field name holds ']' in filter, got " + t.String());
      }
    } else {
      error(t, "expected zoom or field name in filter, got '" + std::string(t.value) + "'");
    }
    const CompOp op = comp();
    t = next();
    Value v;
    switch (t.t) {
      case tokIDENT:
        // null leaves v default-constructed, the same value that value() stores for the word in an
        // expression.
        if (t.value != "null") {
          error(t, "unexpected value in filter '" + std::string(t.value) + "'");
        }
        break;
      case tokSTRING:
        v = std::string(t.value.substr(1, t.value.size() - 2));
        break;
      case tokNUMBER: {
        double f = 0;
        parseFloat(t.value, f);  // out of range: the infinity stands
        v = f;
        break;
      }
      default:
        error(t, "unexpected value in filter '" + std::string(t.value) + "'");
    }
    expect(tokRBRACKET);
    tree_.addFilter(std::move(field), op, std::move(v));
  }

  CompOp comp() {
    const token t = next();
    if (t.t != tokCOMP) error(t, "expected comparsion, got '" + std::string(t.value) + "'");
    auto op = parseCompOp(t.value);
    if (!op) {
      error(t, "invalid comparsion operator '" + std::string(t.value) + "': " + op.error().text());
    }
    return *op;
  }

  // Entered after "{" and returns once the matching "}" is consumed. The end of the text is an
  // unexpected token here, so an unclosed block is an error.
  void block() {
    for (;;) {
      token t = next();
      if (t.t == tokIDENT || t.t == tokINSTANCE) {
        if (t.t == tokINSTANCE) {
          // The instance has to reach the tree before the setProperty call it applies to. The
          // token's last character, the separator, is cut off.
          tree_.setInstance(std::string(t.value.substr(0, t.value.size() - 1)));
          t = next();
          if (t.t != tokIDENT) error(t, "expected IDENT found " + t.String());
        }
        expect(tokCOLON);
        expressionList();
        // t is still the property's name, so the position points there and not at the value, whose
        // own position is kept in the expression.
        tree_.setProperty(std::string(t.value), std::move(lastValue_), pos(t.line, t.column));
        ++d_.propertyIndex_;
        expectEndOfStatement();
      } else if (isSelectorStart(t.t)) {
        rule(t);
      } else if (t.t == tokRBRACE) {
        return;
      } else {
        error(t, "unexpected token " + t.String());
      }
    }
  }

  // Items separated by commas are appended to the same expression with nothing between them: "1,
  // 2" leaves two values in a row. The first token is read and put back only to learn where the
  // list begins.
  void expressionList() {
    const token first = next();
    backup();
    for (;;) {
      expression();
      const token t = next();
      if (t.t == tokCOMMA) continue;
      if (t.t == tokFUNCTION && !expr_->codes.empty() && expr_->codes.back().T == codeFunctionEnd) {
        // f(1) g(2): calls written one after another form one list.
        backup();
        continue;
      }
      backup();
      break;
    }
    expr_->pos = pos(first.line, first.column);
    ++d_.propertyIndex_;
    lastValue_ = Value(std::move(expr_));
    // The move above leaves expr_ null, and the next addValue or addOperator needs an object to
    // append to.
    expr_ = std::make_shared<mss::expression>();
  }

  void expression() { exprPart(); }

  // Emitting each operator right after its right operand makes chains group from the left: 1 - 2 -
  // 3 becomes 1, 2, subtract, 3, subtract.
  void exprPart() {
    mulExpr();
    for (;;) {
      const token t = next();
      if (t.t == tokPLUS) {
        mulExpr();
        expr_->addOperator(codeAdd);
      } else if (t.t == tokMINUS) {
        mulExpr();
        expr_->addOperator(codeSubtract);
      } else {
        backup();
        return;
      }
    }
  }

  // Being called for each operand of a sum makes products bind tighter: 1 + 2 * 3 becomes 1, 2, 3,
  // multiply, add.
  void mulExpr() {
    negOrValue();
    for (;;) {
      const token t = next();
      if (t.t == tokMULTIPLY) {
        negOrValue();
        expr_->addOperator(codeMultiply);
      } else if (t.t == tokDIVIDE) {
        negOrValue();
        expr_->addOperator(codeDivide);
      } else {
        backup();
        return;
      }
    }
  }

  // The minus covers one value, not the product after it: - @a * 3 becomes @a, negate, 3,
  // multiply. A second minus directly behind the first is refused by value().
  void negOrValue() {
    const token t = next();
    if (t.t == tokMINUS) {
      value(next());
      expr_->addOperator(codeNegation);
      return;
    }
    value(t);
  }

  // In an expression an overflowing number is an error, whereas a filter accepts the infinity. A
  // percentage keeps its written number, 50 for 50%, and only the code type tells it apart.
  void number(const token& t, std::string_view text, codeType type) {
    double f = 0;
    if (!parseFloat(text, f)) {
      error(t, "invalid float " + base::FormatNumber(f) + ": " +
                   rangeFailure("ParseFloat", text, "value out of range"));
    }
    expr_->addValue(f, type);
  }

  void value(const token& t) {
    switch (t.t) {
      case tokIDENT: {
        if (t.value == "null") {
          expr_->addValue(Value(), codeKeyword);
        } else if (t.value == "true" || t.value == "false") {
          // The order matters: null, true and false are matched before colour names, and a word
          // that is none of these is kept as a keyword rather than refused.
          expr_->addValue(t.value == "true", codeBool);
        } else if (auto c = color::Parse(t.value)) {
          expr_->addValue(*c, codeColor);
        } else {
          expr_->addValue(std::string(t.value), codeKeyword);
        }
        return;
      }
      case tokATKEYWORD:
        expr_->addValue(std::string(t.value.substr(1)), codeVar);
        return;
      case tokSTRING:
        expr_->addValue(std::string(t.value.substr(1, t.value.size() - 2)), codeString);
        return;
      case tokHASH: {
        auto c = color::Parse(t.value);
        if (!c) error(t, c.error().text() + ", got " + t.String());
        expr_->addValue(*c, codeColor);
        return;
      }
      case tokLBRACKET: {
        const token name = next();
        if (name.t != tokIDENT)
          error(name, "expected identifier in field name, got " + name.String());
        // Stored with its brackets, unlike the field of a filter, which is passed to the tree
        // bare.
        expr_->addValue("[" + std::string(name.value) + "]", codeField);
        expect(tokRBRACKET);
        return;
      }
      case tokLPAREN:
        enter(t);
        // Parentheses add no code of their own, since the postfix order already holds the
        // grouping: (1 + 2) * 3 becomes 1, 2, add, 3, multiply.
        exprPart();
        expect(tokRPAREN);
        leave();
        return;
      case tokNUMBER:
        number(t, t.value, codeNum);
        return;
      case tokPERCENTAGE:
        number(t, t.value.substr(0, t.value.size() - 1), codePercent);
        return;
      case tokURI: {
        const auto path = urlPath(t.value);
        if (!path) break;
        expr_->addValue(std::string(*path), codeURL);
        return;
      }
      case tokFUNCTION:
        enter(t);
        // The name goes in ahead of the arguments and functionParams() closes them with
        // codeFunctionEnd: f(1, 2) becomes f, 1, 2, end.
        expr_->addValue(std::string(t.value.substr(0, t.value.size() - 1)), codeFunction);
        functionParams();
        leave();
        return;
      default:
        break;
    }
    error(t, "unexpected value " + t.String());
  }

  // At least one argument is needed: in f() the ")" reaches value() and is refused there.
  void functionParams() {
    for (;;) {
      exprPart();
      const token t = next();
      if (t.t == tokRPAREN) {
        expr_->addOperator(codeFunctionEnd);
        return;
      }
      if (t.t != tokCOMMA) error(t, "expected end of function or comma, got " + t.String());
    }
  }

  Decoder& d_;
  mss::MSS& tree_;
  scanner scanner_;
  std::shared_ptr<const std::string> filename_;
  // Holds a token handed back by backup(), meaningful only while hasNext_ is true.
  token next_;
  bool hasNext_ = false;
  token last_;
  std::shared_ptr<mss::expression> expr_;
  Value lastValue_;
  int depth_ = 0;
};

// An empty result means success. The file counter rises even for a text that fails, and what the
// text had added to the tree and the variables before its error is not undone here. Only a
// base::Error is passed on whole, with its position; other exceptions are reduced to their
// message.
base::Status Decoder::ParseString(std::string_view text) {
  ++filesParsed_;
  try {
    parser p(*this, text);
    p.parse();
  } catch (const base::Error& e) {
    return e;
  } catch (const ZoomLevelError& e) {
    return base::Error(e.message);
  } catch (const std::exception& e) {
    return base::Error(e.what());
  } catch (...) {
    return base::Error("unexpected error: unknown failure");
  }
  return std::nullopt;
}

}  // namespace quorbel::mss
