/*
 * Feeds short style sheets to Decoder and compares what comes back, either the stored tree or the
 * exact error text, with literals written here. Two parameterised tables cover compiled
 * expressions and failures, and the remaining tests cover selectors, variables, Map blocks,
 * positions and sheets read from disk. A decoder gathers blocks, variables, file numbers and
 * declaration numbers over successive parse calls, so a test that asserts a number depends on the
 * order of the calls before it. The text helpers flatten codes, blocks or a whole decoder into
 * strings, so one comparison covers the structure and a mismatch prints both sides. Tests that
 * name files run inside a scratch directory that becomes the current directory while they run.
 */
#include "mss/parser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "color/color.h"
#include "mss/decoder.h"
#include "mss/expression.h"
#include "mss/tree.h"

namespace quorbel::mss {
namespace {

// "" for success, so a failing parse shows its message.
std::string errorText(const base::Status& s) { return s ? s->text() : ""; }

// Writes each code as its type's symbol, a colon and its value, with blanks between codes.
// Comparing strings instead of vectors makes a failed check show both programs in full.
std::string codesText(const std::vector<code>& codes) {
  std::string s;
  for (const code& c : codes) {
    if (!s.empty()) s += ' ';
    s += String(c.T) + ":" + c.value.GoString();
  }
  return s;
}

// The declared value of a property of the first top-level block.
const expression* declared(Decoder& d, const std::string& name, const std::string& instance = "") {
  // Only block 0 is looked at, so the rule under test has to come first in the input. The
  // properties pointer can be null, which is why it is tested before the lookup. For a/line-width
  // the instance is "a" and the name "line-width"; a property without a prefix has the instance
  // "".
  const auto& blocks = d.MSS().root().blocks;
  if (blocks.empty() || !blocks[0]->properties) return nullptr;
  const attr* a = blocks[0]->properties->find(key{name, instance});
  return a ? a->value.expr() : nullptr;
}

// Channels run from 0 to 1 with alpha last, so an opaque colour ends in 1 and the keyword
// transparent is all zeros.
const color::RGBA kWhite{1, 1, 1, 1};
const color::RGBA kRed{1, 0, 0, 1};

// One declaration value and the codes it must compile to, operands before their operator.
struct codeCase {
  const char* value;  // the text after "p: "
  std::vector<code> want;
};

class ExpressionCode : public testing::TestWithParam<codeCase> {};

// The value is wrapped in a complete rule, so it passes through the whole parser and not just the
// expression part. Both assertions guard what follows: a failed parse or a missing property would
// leave no expression to read codes from.
TEST_P(ExpressionCode, Compiles) {
  const codeCase& c = GetParam();
  Decoder d;
  const std::string text = std::string("#a { p: ") + c.value + "; }";
  ASSERT_EQ(errorText(d.ParseString(text)), "") << text;
  const expression* e = declared(d, "p");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(codesText(e->codes), codesText(c.want)) << c.value;
}

// Codes are in postfix order. "1 + 2 * 3" gives 1 2 3 * +, so 2 * 3 makes 6 and then 1 + 6 makes
// 7, while the parentheses in "(1 + 2) * 3" move the add forward and give 9. A function is
// enclosed by a start and an end code, and commas leave no code. "-5" is a single number, but "-
// 5" is 5 followed by a negation. Colour names are case-sensitive, so "Red" stays a keyword, null
// is a keyword without a value, and a backslash escape in a string is kept as written.
const codeCase kCodeCases[] = {
    {"darken(@base, 10%), #fff",
     {{codeFunction, "darken"},
      {codeVar, "base"},
      {codePercent, 10.0},
      {codeFunctionEnd, {}},
      {codeColor, kWhite}}},
    {"1 + 2 * 3",
     {{codeNum, 1.0}, {codeNum, 2.0}, {codeNum, 3.0}, {codeMultiply, {}}, {codeAdd, {}}}},
    {"(1 + 2) * 3",
     {{codeNum, 1.0}, {codeNum, 2.0}, {codeAdd, {}}, {codeNum, 3.0}, {codeMultiply, {}}}},
    {"8 / 2 - 3",
     {{codeNum, 8.0}, {codeNum, 2.0}, {codeDivide, {}}, {codeNum, 3.0}, {codeSubtract, {}}}},
    {"[name] + ' ' + [ref]",
     {{codeField, "[name]"},
      {codeString, " "},
      {codeAdd, {}},
      {codeField, "[ref]"},
      {codeAdd, {}}}},
    {"10 - 5", {{codeNum, 10.0}, {codeNum, 5.0}, {codeSubtract, {}}}},
    {"-5", {{codeNum, -5.0}}},
    {"- 5", {{codeNum, 5.0}, {codeNegation, {}}}},
    {"-@w * 2", {{codeVar, "w"}, {codeNegation, {}}, {codeNum, 2.0}, {codeMultiply, {}}}},
    {"-(1)", {{codeNum, 1.0}, {codeNegation, {}}}},
    {"1.5, .5, 50%", {{codeNum, 1.5}, {codeNum, 0.5}, {codePercent, 50.0}}},
    {"url('a.png')", {{codeURL, "a.png"}}},
    {"url( 'a.png' )", {{codeURL, " 'a.png' "}}},
    {"url(\"a(1).png\")", {{codeURL, "a(1).png"}}},
    {"url(symbols/a.svg)", {{codeURL, "symbols/a.svg"}}},
    {"f(1) g(2)",
     {{codeFunction, "f"},
      {codeNum, 1.0},
      {codeFunctionEnd, {}},
      {codeFunction, "g"},
      {codeNum, 2.0},
      {codeFunctionEnd, {}}}},
    {"1, f(2) g(3)",
     {{codeNum, 1.0},
      {codeFunction, "f"},
      {codeNum, 2.0},
      {codeFunctionEnd, {}},
      {codeFunction, "g"},
      {codeNum, 3.0},
      {codeFunctionEnd, {}}}},
    {"f(1, g(2))",
     {{codeFunction, "f"},
      {codeNum, 1.0},
      {codeFunction, "g"},
      {codeNum, 2.0},
      {codeFunctionEnd, {}},
      {codeFunctionEnd, {}}}},
    {"true, false, null, round",
     {{codeBool, true}, {codeBool, false}, {codeKeyword, {}}, {codeKeyword, "round"}}},
    {"red, Red, transparent",
     {{codeColor, kRed}, {codeKeyword, "Red"}, {codeColor, color::RGBA{0, 0, 0, 0}}}},
    {"\"a\\nb\", 'it\"s'", {{codeString, "a\\nb"}, {codeString, "it\"s"}}},
    {"@a", {{codeVar, "a"}}},
};

INSTANTIATE_TEST_SUITE_P(Parser, ExpressionCode, testing::ValuesIn(kCodeCases));

struct errorCase {
  const char* input;
  const char* want;  // the whole error text
};

class ParseErrors : public testing::TestWithParam<errorCase> {};

// The whole text is compared, so token name, quoted token and position are all fixed by the table.
// "in ?" stands where a file name would be, since the input comes from a string.
TEST_P(ParseErrors, Text) {
  const errorCase& c = GetParam();
  Decoder d;
  const base::Status err = d.ParseString(c.input);
  ASSERT_NE(err, std::nullopt) << c.input;
  EXPECT_EQ(err->text(), c.want) << c.input;
  EXPECT_EQ(err->kind(), base::ErrorKind::kParse);
}

// The position is that of the token that could not be used, not of the place where something is
// missing. Quoted tokens are cut after ten characters, so the long zoom level shows as
// "9999999999"... while the number error after it repeats all the digits. "10-5" fails because
// "-5" is read as a signed number right after 10, at column 20; the subtraction needs blanks, as
// in "10 - 5". Unclosed quotes and comments are reported where they open, at columns 17 and 8.
const errorCase kErrorCases[] = {
    {"#x { @a: 1; }",
     R"(unexpected token ATKEYWORD (line: 1, column: 6): "@a" in ? line: 1 col: 6)"},
    {"map { }",
     R"(only 'Map' identifier expected at top level, got IDENT (line: 1, column: 1): "map" in ? line: 1 col: 1)"},
    {"1",
     R"(unexpected token at top level, got NUMBER (line: 1, column: 1): "1" in ? line: 1 col: 1)"},
    {"#a, ; { }",
     R"(expected layer, attachment, class or filter, got SEMICOLON (line: 1, column: 5): ";" in ? line: 1 col: 5)"},
    {"#a { line-width: 1 line-color: red; }",
     R"(expected SEMICOLON found IDENT (line: 1, column: 20): "line-color" in ? line: 1 col: 20)"},
    {"#a @b { }",
     R"(expected LBRACE found ATKEYWORD (line: 1, column: 4): "@b" in ? line: 1 col: 4)"},
    {"[zoom>=1.5] { }",
     R"(invalid zoom level NUMBER (line: 1, column: 8): "1.5": strconv.ParseInt: parsing "1.5": invalid syntax in ? line: 1 col: 8)"},
    {"[zoom>=99999999999999999999] { }",
     R"(invalid zoom level NUMBER (line: 1, column: 8): "9999999999"...: strconv.ParseInt: parsing "99999999999999999999": value out of range in ? line: 1 col: 8)"},
    {"[zoom>=x] { }",
     R"(zoom requires num, got IDENT (line: 1, column: 8): "x" in ? line: 1 col: 8)"},
    {"[zoom x] { }", R"(expected comparsion, got 'x' in ? line: 1 col: 7)"},
    {"[name=foo] { }", R"(unexpected value in filter 'foo' in ? line: 1 col: 7)"},
    {"[name=#fff] { }", R"(unexpected value in filter '#fff' in ? line: 1 col: 7)"},
    {"[1=2] { }", R"(expected zoom or field name in filter, got '1' in ? line: 1 col: 2)"},
    {"#a { [\"na]me\" = 'x'] { line-width: 1; } }",
     R"(field name holds ']' in filter, got STRING (line: 1, column: 7): "\"na]me\"" in ? line: 1 col: 7)"},
    {"[name='x' { }",
     R"(expected RBRACKET found LBRACE (line: 1, column: 11): "{" in ? line: 1 col: 11)"},
    {"#a { line-width: 10px; }",
     R"(unexpected value DIMENSION (line: 1, column: 18): "10px" in ? line: 1 col: 18)"},
    {"#a { line-width: 10-5; }",
     R"(expected SEMICOLON found NUMBER (line: 1, column: 20): "-5" in ? line: 1 col: 20)"},
    {"#a { a/ : 2; }",
     R"(expected IDENT found COLON (line: 1, column: 9): ":" in ? line: 1 col: 9)"},
    {"#a { line-width: 1;",
     R"(unexpected token EOF (line: 1, column: 20): "" in ? line: 1 col: 20)"},
    {"#a { line-width: 1",
     R"(expected SEMICOLON found EOF (line: 1, column: 19): "" in ? line: 1 col: 19)"},
    {"#a { image: url(\n'a.png'); }",
     R"(unexpected value URI (line: 1, column: 13): "url(\n'a.pn"... in ? line: 1 col: 13)"},
    {"#a { text-name: 'x; }", "unclosed quotation mark in ? line: 1 col: 17"},
    {"#a { } /* x", "unclosed comment in ? line: 1 col: 8"},
    {"#a { f: g(); }",
     R"x(unexpected value RPAREN (line: 1, column: 11): ")" in ? line: 1 col: 11)x"},
    {"#a { f: g(1 2); }",
     R"(expected end of function or comma, got NUMBER (line: 1, column: 13): "2" in ? line: 1 col: 13)"},
    {"#a { f: #ggg; }",
     R"(invalid hex color, got HASH (line: 1, column: 9): "#ggg" in ? line: 1 col: 9)"},
    {"#a { f: #aabbccdd; }",
     R"(hex color not 3 or 6 chars long, got HASH (line: 1, column: 9): "#aabbccdd" in ? line: 1 col: 9)"},
    {"#a { f: [1]; }",
     R"(expected identifier in field name, got NUMBER (line: 1, column: 10): "1" in ? line: 1 col: 10)"},
    {"#a { f: (1, 2); }",
     R"(expected RPAREN found COMMA (line: 1, column: 11): "," in ? line: 1 col: 11)"},
    {"#a { f: - ; }",
     R"(unexpected value SEMICOLON (line: 1, column: 11): ";" in ? line: 1 col: 11)"},
    {"#a { f: 1 2; }",
     R"(expected SEMICOLON found NUMBER (line: 1, column: 11): "2" in ? line: 1 col: 11)"},
    {"#a { f: U+00FF; }",
     R"(unexpected value UNICODE-RANGE (line: 1, column: 9): "U+00FF" in ? line: 1 col: 9)"},
    {"#a { f: $; }", R"(unexpected value CHAR (line: 1, column: 9): "$" in ? line: 1 col: 9)"},
    {"@a: 1", R"(expected SEMICOLON found EOF (line: 1, column: 6): "" in ? line: 1 col: 6)"},
    {"@a: 1 }", R"(expected SEMICOLON found RBRACE (line: 1, column: 7): "}" in ? line: 1 col: 7)"},
    {"Map { } Map", R"(expected LBRACE found EOF (line: 1, column: 12): "" in ? line: 1 col: 12)"},
    // Positions count lines across comments and blanks.
    {"/* a\nb */\n#a {\n  p: 1\n  q: 2; }",
     R"(expected SEMICOLON found IDENT (line: 5, column: 3): "q" in ? line: 5 col: 3)"},
};

INSTANTIATE_TEST_SUITE_P(Parser, ParseErrors, testing::ValuesIn(kErrorCases));

// A 1 with 400 zeros is beyond the largest double, about 1.8e308. The message repeats all 401
// digits, uncut, and err() leaves out the file and position that text() adds.
TEST(ParseErrors, HugeNumberIsAnInvalidFloat) {
  Decoder d;
  const std::string digits = "1" + std::string(400, '0');
  const auto err = d.ParseString("#a { p: " + digits + "; }");
  ASSERT_NE(err, std::nullopt);
  EXPECT_EQ(err->err(), "invalid float +Inf: strconv.ParseFloat: parsing \"" + digits +
                            "\": value out of range");
  // "#a { p: " is eight characters long, so the number starts at column 9.
  EXPECT_EQ(err->column(), 9);
}

// The same number that fails as a property value is accepted in a filter, where it is stored as
// infinity.
TEST(ParseErrors, HugeNumberInFilterIsInfinite) {
  Decoder d;
  const std::string digits = "1" + std::string(400, '0');
  ASSERT_EQ(errorText(d.ParseString("[pop>" + digits + "] { }")), "");
  const Selector& s = *d.MSS().root().blocks[0]->selectors[0];
  ASSERT_EQ(s.Filters.size(), 1u);
  // number() gives a pointer that is null for a value of another type, so it is checked before it
  // is dereferenced.
  ASSERT_NE(s.Filters[0].Value.number(), nullptr);
  EXPECT_TRUE(std::isinf(*s.Filters[0].Value.number()));
}

// These levels read as integers and are refused for their range, which gives a kText error without
// line or column. A level that does not read as an integer, such as 1.5, is a kParse error with a
// position instead.
TEST(ParseErrors, ZoomLevelOutOfRangeIsAPlainError) {
  for (const char* text : {"[zoom>=200] { }", "[zoom>=-1] { }", "[zoom=128] { }"}) {
    Decoder d;
    const auto err = d.ParseString(text);
    ASSERT_NE(err, std::nullopt) << text;
    EXPECT_EQ(err->kind(), base::ErrorKind::kText) << text;
    EXPECT_EQ(err->text(), "zoom not between 0 and 30") << text;
  }
  Decoder d;
  EXPECT_EQ(errorText(d.ParseString("[zoom<=127] { }")), "");
}

TEST(ParseErrors, DeepNestingIsRefused) {
  std::string blocks;
  // Each opening is three characters long. The error at column 601 therefore points at the 201st
  // one, after 200 * 3 = 600 characters, so 200 nested blocks are still accepted.
  for (int i = 0; i < 300; ++i) blocks += "#a{";
  Decoder d;
  auto err = d.ParseString(blocks);
  ASSERT_NE(err, std::nullopt);
  EXPECT_EQ(err->text(),
            R"(nesting too deep, got HASH (line: 1, column: 601): "#a" in ? line: 1 col: 601)");

  std::string parens = "#a { p: ";
  // Parentheses nest inside one expression and must hit a limit too, as recursion this deep could
  // otherwise exhaust the stack.
  for (int i = 0; i < 100000; ++i) parens += "(";
  Decoder d2;
  err = d2.ParseString(parens);
  ASSERT_NE(err, std::nullopt);
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the depth
  // at which parentheses are refused open.
  EXPECT_EQ(err->err().rfind("nesting too deep, got LPAREN", 0), 0u) << err->text();

  // A depth real style sheets use is fine.
  std::string ok = "#a { p: ";
  // Fifty nested calls around a single number; the closing "; }" is added in the parse call below.
  for (int i = 0; i < 50; ++i) ok += "f(";
  ok += "1";
  for (int i = 0; i < 50; ++i) ok += ")";
  Decoder d3;
  EXPECT_EQ(errorText(d3.ParseString(ok + "; }")), "");
}

// Inputs that once broke the parser or stress its limits: each must give a
// tree or an error, and an error of the parser carries a position.
TEST(ParseErrors, HostileInputs) {
  // QUORBEL_TESTDATA is a path that the build has to define as a macro. A missing directory fails
  // the test instead of skipping it.
  const std::filesystem::path dir = std::filesystem::path(QUORBEL_TESTDATA) / "fuzz";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    // Binary mode hands the parser the exact bytes, without any line-end translation.
    std::ifstream in(e.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Decoder d;
    const auto err = d.ParseString(text);
    // Success and errors of other kinds pass as they are. Only kParse errors are held to a
    // position, since a zoom level out of range, for one, is a kText error without it.
    if (err && err->kind() == base::ErrorKind::kParse) {
      EXPECT_GE(err->line(), 1) << e.path();
      EXPECT_GE(err->column(), 1) << e.path();
    }
    ++n;
  }
  // With an empty directory the loop would check nothing and the test would still pass.
  EXPECT_GT(n, 0);
}

// Runs in a fresh directory so the error texts show the bare file name.
class InDirectory : public testing::Test {
 protected:
  // The process id and test name keep tests that run at the same time in separate processes out of
  // each other's directory. The old directory has to be read before the change, because the
  // current directory belongs to the whole process and TearDown must put it back.
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("quorbel-parser-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  // Leaves the directory before deleting it, so that the process never stays in a directory that
  // is gone and later tests start where this one did.
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  // The name is relative, so the file lands in the scratch directory only once SetUp has run. The
  // stream is a temporary that closes at the end of the statement, so the content is on disk
  // before a parse opens the file. An existing file of that name is replaced.
  void write(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
  }
  std::filesystem::path old_, dir_;
};

TEST_F(InDirectory, MissingSemicolonExample) {
  write("style.mss", "#a {\n  line-width: 1\n    line-color: red;\n}\n");
  Decoder d;
  const auto err = d.ParseFile("style.mss");
  ASSERT_NE(err, std::nullopt);
  EXPECT_EQ(
      err->text(),
      R"(expected SEMICOLON found IDENT (line: 3, column: 5): "line-color" in style.mss line: 3 col: 5)");
  EXPECT_EQ(err->filename(), "style.mss");
  EXPECT_EQ(err->line(), 3);
  EXPECT_EQ(err->column(), 5);
  EXPECT_EQ(err->err(), R"(expected SEMICOLON found IDENT (line: 3, column: 5): "line-color")");
}

TEST_F(InDirectory, ByteOrderMarkExample) {
  write("style.mss", "\xEF\xBB\xBF#a { }\n");
  Decoder d;
  const auto err = d.ParseFile("style.mss");
  ASSERT_NE(err, std::nullopt);
  EXPECT_EQ(
      err->text(),
      R"(unexpected token at top level, got BOM (line: 1, column: 1): "\ufeff" in style.mss line: 1 col: 1)");
}

// A file that cannot be opened gives an error of the system kind, whose text has no line or
// column.
TEST_F(InDirectory, MissingFileIsAnOSError) {
  Decoder d;
  const auto err = d.ParseFile("nosuch.mss");
  ASSERT_NE(err, std::nullopt);
  EXPECT_EQ(err->kind(), base::ErrorKind::kOS);
  EXPECT_EQ(err->text(), "open nosuch.mss: no such file or directory");
}

// Checks that file numbers and declaration numbers run on from one sheet to the next within a
// decoder, and that a value and its declaration each keep a position of their own.
TEST_F(InDirectory, TwoStyleSheetsInOneDecoder) {
  write("a.mss", "#a {\n  line-width: 1;\n  line-color: red;\n}\n");
  write("b.mss", "@w: 2;\n#b { line-width: @w; }\n");
  Decoder d;
  ASSERT_EQ(errorText(d.ParseFile("a.mss")), "");
  ASSERT_EQ(errorText(d.ParseFile("b.mss")), "");
  const auto& blocks = d.MSS().root().blocks;
  ASSERT_EQ(blocks.size(), 2u);

  const attr* width = blocks[0]->properties->find(key{"line-width", ""});
  const attr* color = blocks[0]->properties->find(key{"line-color", ""});
  const attr* width2 = blocks[1]->properties->find(key{"line-width", ""});
  ASSERT_TRUE(width && color && width2);
  // Each declaration takes its value's number and then its own.
  EXPECT_EQ(width->value.expr()->pos.index, 0);
  EXPECT_EQ(width->pos.index, 1);
  EXPECT_EQ(width->spec.index, 1);
  EXPECT_EQ(color->value.expr()->pos.index, 2);
  EXPECT_EQ(color->pos.index, 3);
  // The variable's value takes one number, the declaration two.
  const attr* w = d.vars().find(key{"w", ""});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->value.expr()->pos.index, 4);
  EXPECT_EQ(w->pos.index, 0);  // variables are stored without a position
  EXPECT_EQ(width2->value.expr()->pos.index, 5);
  EXPECT_EQ(width2->pos.index, 6);

  EXPECT_EQ(width->pos.filenum, 1);
  EXPECT_EQ(width->pos.file(), "a.mss");
  EXPECT_EQ(width->pos.line, 2);
  EXPECT_EQ(width->pos.column, 3);
  // The value's position is where the value starts: two blanks, ten characters of name, a colon
  // and a blank come before column 15.
  EXPECT_EQ(width->value.expr()->pos.column, 15);
  EXPECT_EQ(width2->pos.filenum, 2);
  EXPECT_EQ(width2->pos.file(), "b.mss");
  EXPECT_EQ(w->value.expr()->pos.filenum, 2);
  EXPECT_EQ(w->value.expr()->pos.line, 1);
  EXPECT_EQ(w->value.expr()->pos.column, 5);
  EXPECT_TRUE(color->pos.before(width2->pos));

  // Text parsed from a string afterwards carries no file name but counts.
  ASSERT_EQ(errorText(d.ParseString("#c { p: 1; }")), "");
  const attr* p = d.MSS().root().blocks[2]->properties->find(key{"p", ""});
  EXPECT_EQ(p->pos.file(), "");
  // A string takes a file number like a file does, here the third.
  EXPECT_EQ(p->pos.filenum, 3);
  // The last number used was 6, so the value takes 7 and the declaration 8.
  EXPECT_EQ(p->pos.index, 8);
}

// Everything parsing stores, with every position: blocks (selectors and
// declarations, nested), the Map block and the variables.
std::string positionText(const position& p) {
  // Gives file:filenum:line:column#index, so line-width in the test above would read
  // a.mss:1:2:3#1.
  return p.file() + ":" + std::to_string(p.filenum) + ":" + std::to_string(p.line) + ":" +
         std::to_string(p.column) + "#" + std::to_string(p.index);
}

// Keeps the order of the entries, so two lists with the same keys in a different order give
// different texts.
std::string entriesText(const std::vector<std::pair<key, attr>>& entries) {
  std::string out;
  for (const auto& [k, a] : entries) {
    out +=
        k.instance + "/" + k.name + "@" + positionText(a.pos) + "~" + std::to_string(a.spec.index);
    // expr() is null for a value that is not an expression; then only the key and the positions
    // are written.
    if (const expression* e = a.value.expr()) {
      out += "=" + codesText(e->codes) + "@" + positionText(e->pos);
    }
    out += "; ";
  }
  return out;
}

// Writes selectors, then the block's own declarations, then its child blocks one level deeper, two
// blanks to a level. Selectors, declarations and children appear in stored order, so a swap shows
// up as a difference.
std::string blockText(const block& b, int depth = 0) {
  std::string out(static_cast<size_t>(depth) * 2, ' ');
  for (const auto& sel : b.selectors) {
    out += "#" + sel->Layer + "." + sel->Class + "::" + sel->Attachment;
    for (const Filter& f : sel->Filters) out += "[" + f.String() + "]";
    out += " ";
  }
  // A block can have no property list at all, which reads the same here as an empty one.
  out += "{ " + (b.properties ? entriesText(b.properties->entries()) : "") + "\n";
  for (const auto& child : b.blocks) out += blockText(*child, depth + 1);
  return out;
}

// Joins the top-level tree, the Map block and the variables into one string, so a single
// comparison covers all three stores.
std::string decoderText(Decoder& d) {
  return blockText(d.MSS().root()) + "Map " + blockText(d.MSS().base()) + "vars " +
         entriesText(d.vars().entries());
}

// The sheets are read side by side, and the tree is the one parsing them in
// turn makes: blocks in order, declaration numbers and file numbers running
// on across the sheets, later variables and Map declarations replacing
// earlier ones key by key.
TEST_F(InDirectory, ParseFilesStoresWhatParseFileInTurnDoes) {
  const std::vector<std::string> files = {"a.mss", "b.mss", "c.mss", "d.mss", "e.mss"};
  write("a.mss",
        "@w: 1;\nMap { background-color: red; font-directory: url('f'); }\n"
        "#a[x = 1] { line-width: @w; ::casing { line-width: 2; } }\n");
  write("b.mss", "@c: blue;\n#b, #c.k { a/line-color: @c; [zoom > 3] { line-width: 1 + 2; } }\n");
  write("c.mss", "@w: 3;\nMap { background-color: #fff; buffer-size: 4; }\n");
  // An empty sheet in the middle: e.mss keeps its file number in every position, so both ways of
  // parsing must agree on how the empty one is counted.
  write("d.mss", "");
  // 300 rules with two declarations each. The row number appears in both the filter and the value,
  // so a lost or swapped rule changes the text.
  std::string big;
  for (int i = 0; i < 300; ++i) {
    big += "#l[n = " + std::to_string(i) + "] { line-width: " + std::to_string(i) +
           "; text-name: [name]; }\n";
  }
  write("e.mss", big);
  Decoder one;
  for (const std::string& f : files) ASSERT_EQ(errorText(one.ParseFile(f)), "") << f;
  Decoder all;
  ASSERT_EQ(errorText(all.ParseFiles(files)), "");
  EXPECT_EQ(decoderText(all), decoderText(one));
  // What is parsed afterwards is numbered on from them.
  ASSERT_EQ(errorText(one.ParseString("#z { p: 1; }")), "");
  ASSERT_EQ(errorText(all.ParseString("#z { p: 1; }")), "");
  EXPECT_EQ(decoderText(all), decoderText(one));
  // Evaluation starts from equal trees and must leave them equal.
  ASSERT_EQ(errorText(one.Evaluate()), "");
  ASSERT_EQ(errorText(all.Evaluate()), "");
  EXPECT_EQ(decoderText(all), decoderText(one));
  // The Map's own text is compared as well, because entriesText writes a value only while it is an
  // expression.
  EXPECT_EQ(all.MSS().Map().String(), one.MSS().Map().String());
}

// The first failure in the sheets' order comes back, whatever fails later
// or first; the sheets before it are parsed in.
TEST_F(InDirectory, ParseFilesAnswersTheFirstFailureInOrder) {
  write("ok.mss", "#a { line-width: 1; }\n");
  write("bad.mss", "#b { line-width: ; }\n");
  // bad.mss and nosuch.mss both fail in each case and only their order differs, so the expected
  // error must follow the list and not the kind of failure.
  const struct {
    std::vector<std::string> files;
    std::string error;
  } cases[] = {
      {{"ok.mss", "bad.mss", "nosuch.mss"},
       "unexpected value SEMICOLON (line: 1, column: 18): \";\" in bad.mss line: 1 col: 18"},
      {{"ok.mss", "nosuch.mss", "bad.mss"}, "open nosuch.mss: no such file or directory"},
  };
  for (const auto& c : cases) {
    Decoder d;
    EXPECT_EQ(errorText(d.ParseFiles(c.files)), c.error);
    // One block means that the failing sheet leaves nothing behind, unlike a failing ParseString,
    // which keeps the block it was in.
    EXPECT_EQ(d.MSS().root().blocks.size(), 1u);
    Decoder alone;
    ASSERT_EQ(errorText(alone.ParseFile("ok.mss")), "");
    // The positions are part of the text, so the sheet before the failure must also be numbered as
    // if it had been parsed alone.
    EXPECT_EQ(decoderText(d), decoderText(alone));
  }
}

// The same decoder parses a string after a file has failed. If the name were reset only on
// success, the second error would blame bad.mss.
TEST_F(InDirectory, FileNameIsClearedAfterAFailure) {
  write("bad.mss", "#a { p: ; }");
  Decoder d;
  ASSERT_NE(d.ParseFile("bad.mss"), std::nullopt);
  const auto err = d.ParseString("#a {");
  ASSERT_NE(err, std::nullopt);
  EXPECT_EQ(err->filename(), "");
}

// The second @a replaces the first instead of adding an entry, and its comma list becomes two
// codes in one expression. Variables make no block in the tree.
TEST(Parser, Variables) {
  Decoder d;
  ASSERT_EQ(d.ParseString("@a: 1; @a: 2, 3;"), std::nullopt);
  const attr* a = d.vars().find(key{"a", ""});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(codesText(a->value.expr()->codes), codesText({{codeNum, 2.0}, {codeNum, 3.0}}));
  EXPECT_EQ(d.vars().size(), 1u);
  EXPECT_TRUE(d.MSS().root().blocks.empty());
}

// Two Map blocks merge key by key: the later background-color wins and buffer-size is added.
TEST(Parser, MapBlock) {
  Decoder d;
  ASSERT_EQ(d.ParseString("Map { background-color: red; }\n#a { }\n"
                          "Map { background-color: #fff; buffer-size: 1; #b { p: 1; } }"),
            std::nullopt);
  const Properties& m = d.MSS().Map();
  const attr* bg = m.find(key{"background-color", ""});
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(codesText(bg->value.expr()->codes), codesText({{codeColor, kWhite}}));
  EXPECT_EQ(bg->pos.line, 3);
  // The first value and declaration take 0 and 1, the empty rule takes none, and the second
  // background-color takes 2 for its value and 3 for itself.
  EXPECT_EQ(bg->pos.index, 3);
  EXPECT_NE(m.find(key{"buffer-size", ""}), nullptr);
  // The rule inside Map stays there and never reaches the top level.
  EXPECT_EQ(d.MSS().root().blocks.size(), 1u);
  ASSERT_EQ(d.MSS().base().blocks.size(), 1u);
  EXPECT_EQ(d.MSS().base().blocks[0]->selectors[0]->Layer, "b");
}

// A background-color inside a layer rule does not count as a Map property, and a lookup in the
// empty set answers null.
TEST(Parser, WithoutMapBlockMapIsEmpty) {
  Decoder d;
  ASSERT_EQ(d.ParseString("#a { background-color: red; }"), std::nullopt);
  EXPECT_TRUE(d.MSS().Map().isEmpty());
  EXPECT_EQ(d.MSS().Map().find(key{"background-color", ""}), nullptr);
}

// The comma before the first brace adds no third selector. Field names may be quoted or bare and
// give the same filter.
TEST(Parser, Selectors) {
  Decoder d;
  ASSERT_EQ(
      errorText(d.ParseString("#a[zoom>=10]['name'='x'], #b::glow .minor[pop < -5][v != null],"
                              " { }\n#a#b.x.y { }\n[zoom>=5][zoom<=10] { }\n")),
      "");
  const auto& blocks = d.MSS().root().blocks;
  ASSERT_EQ(blocks.size(), 3u);
  ASSERT_EQ(blocks[0]->selectors.size(), 2u);
  const Selector& a = *blocks[0]->selectors[0];
  EXPECT_EQ(a.Layer, "a");
  // Zoom conditions go into Zoom and are not listed among Filters, which is why only the name
  // filter is counted below.
  EXPECT_EQ(a.Zoom, AllZoom.add(GTE, 10));
  ASSERT_EQ(a.Filters.size(), 1u);
  EXPECT_EQ(a.Filters[0], (Filter{"name", EQ, Value("x")}));
  const Selector& b = *blocks[0]->selectors[1];
  EXPECT_EQ(b.Layer, "b");
  // The blank in "#b::glow .minor" does not start a new selector; all three parts end up in one.
  EXPECT_EQ(b.Attachment, "glow");
  EXPECT_EQ(b.Class, "minor");
  EXPECT_EQ(b.Zoom, AllZoom);
  EXPECT_FALSE(b.excludesAllZooms());
  ASSERT_EQ(b.Filters.size(), 2u);
  EXPECT_EQ(b.Filters[0], (Filter{"pop", LT, Value(-5.0)}));
  // null is the value built without arguments.
  EXPECT_EQ(b.Filters[1], (Filter{"v", NEQ, Value()}));
  const Selector& c = *blocks[1]->selectors[0];
  // When a layer or class is given twice in one selector, the last one stays: "#a#b.x.y" is layer
  // b with class y.
  EXPECT_EQ(c.Layer, "b");
  EXPECT_EQ(c.Class, "y");
  // Conditions on zoom narrow each other: from 5 up and up to 10 leaves the six levels 5 to 10.
  EXPECT_EQ(blocks[2]->selectors[0]->Zoom.String(), "Zoom{5 6 7 8 9 10}");
}

// The instance is part of the key, so a/line-width and line-width are two entries and neither
// replaces the other. The last declaration before a closing brace needs no semicolon, as "b/p: 3
// }" shows, while a variable at top level does need one.
TEST(Parser, NestedRulesAndInstances) {
  Decoder d;
  ASSERT_EQ(d.ParseString("#a {\n  a/line-width: 2;\n  line-width: 1;\n  [zoom=7] { b/p: 3 }\n}\n"),
            std::nullopt);
  const block& top = *d.MSS().root().blocks[0];
  EXPECT_NE(top.properties->find(key{"line-width", "a"}), nullptr);
  EXPECT_NE(top.properties->find(key{"line-width", ""}), nullptr);
  EXPECT_EQ(top.properties->size(), 2u);
  EXPECT_EQ(top.instance, "");
  ASSERT_EQ(top.blocks.size(), 1u);
  const block& inner = *top.blocks[0];
  EXPECT_EQ(inner.selectors[0]->Zoom.String(), "Zoom{=7}");
  const attr* p = inner.properties->find(key{"p", "b"});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pos.line, 4);
  // The position is that of the property name and not of the instance: "b" is at column 14, the
  // slash at 15 and "p" at 16.
  EXPECT_EQ(p->pos.column, 16);
}

// The block of #b is already in the tree when its declaration fails, so the count is 2 and a
// caller that goes on after an error sees a partly filled tree.
TEST(Parser, TreeKeepsWhatWasStoredBeforeAFailure) {
  Decoder d;
  ASSERT_NE(d.ParseString("#a { p: 1; }\n#b { q: ; }"), std::nullopt);
  ASSERT_EQ(d.MSS().root().blocks.size(), 2u);
  EXPECT_NE(d.MSS().root().blocks[0]->properties->find(key{"p", ""}), nullptr);
}

// Quotes are dropped only where they touch the parentheses. In "url('a.png' )" the blank after the
// closing quote keeps that quote in the path, and in "url( 'a.png' )" both stay. Without a
// matching pair the text ends at the first closing parenthesis, so "url(a)b)" gives "a", and a
// line end before it gives nullopt, but between directly placed quotes a line end is kept.
TEST(UrlPath, Forms) {
  const struct {
    const char* uri;
    std::optional<std::string_view> want;
  } cases[] = {
      {"url(a.png)", "a.png"},
      {"url('a.png')", "a.png"},
      {"url(\"a.png\")", "a.png"},
      {"url(\"a(1).png\")", "a(1).png"},
      {"url('a(1).png')", "a(1).png"},
      {"url( 'a.png' )", " 'a.png' "},
      {"url('a.png' )", "a.png' "},
      {"url(a)b)", "a"},
      {"url(a')", "a"},
      {"url(')", ""},
      {"url('')", ""},
      {"url(\n'a.png')", std::nullopt},
      {"url( a\n)", std::nullopt},
      {"url('a\\\nb')", "a\\\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(urlPath(c.uri), c.want) << c.uri;
}

// The index in the list is the numeric value of the type, so reordering the enumeration breaks
// this test. A value without a symbol prints as hexadecimal, as 11 does with "0xb", and so do the
// values 20 and 255 beyond the list.
TEST(CodeType, Symbols) {
  const std::string want[] = {"?", "v",   "n",  "%", "c", "b", "{", "}", "@", "#",
                              "[", "0xb", "\"", "L", "S", "!", "+", "-", "*", "/"};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(String(static_cast<codeType>(i)), want[i]) << i;
  EXPECT_EQ(String(static_cast<codeType>(20)), "0x14");
  EXPECT_EQ(String(static_cast<codeType>(255)), "0xff");
}

// The fields are line, column, file and message in that order. An empty file name prints as "?",
// the same form that parse errors use.
TEST(Warning, Text) {
  EXPECT_EQ((warning{3, 7, "a.mss", "invalid property x 1"}.String()),
            "invalid property x 1 in a.mss line: 3 col: 7");
  EXPECT_EQ((warning{1, 2, "", "m"}.String()), "m in ? line: 1 col: 2");
}

}  // namespace
}  // namespace quorbel::mss
