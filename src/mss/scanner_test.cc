/*
 * Pins what the scanner makes of small inputs at the edges of its rules: kind, text, line and
 * column of the tokens. The table cases go through scanAll, which pulls tokens with Next until EOF
 * or an error, and the resulting list is compared whole with the expected one. Separate tests
 * cover a scanner that has already finished, the cost of many unclosed "url(" starts, the names of
 * the token kinds, the printed form of a token, and the macro expansion behind the token patterns.
 */
#include "mss/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorbel::mss {
namespace {

// A token that owns its text. The value of a real token is only a view tied to its scanner, so
// neither the expected lists nor the results of scanAll could hold tokens directly.
struct tok {
  tokenType t;
  std::string value;
  int line;
  int column;
  // Position counts as much as kind and text: a token with the right value one column off is a
  // failure.
  bool operator==(const tok&) const = default;
};

// Lets gtest print a tok in a failure message. The temporary token only views t.value and is gone
// at the end of the statement. Its String cuts values over 10 bytes, so two long values that
// differ late can print alike and still compare unequal.
std::ostream& operator<<(std::ostream& os, const tok& t) {
  return os << token{t.t, t.value, t.line, t.column}.String();
}

// Every token up to and including the final one (EOF or error).
std::vector<tok> scanAll(std::string_view text) {
  // The scanner lives only inside this function, which is why the values are copied into strings
  // before it returns.
  scanner s(text);
  std::vector<tok> out;
  for (;;) {
    const token t = s.Next();
    out.push_back({t.t, std::string(t.value), t.line, t.column});
    // The final token is kept in the list before leaving, so callers see how the scan ended.
    // Stopping here is required, since a finished scanner hands out the same token again on
    // further calls.
    if (t.t == tokEOF || t.t == tokError) break;
    // A scanner that consumes at least one byte per token gives at most one token per byte plus
    // the final one. For "abc" that is 4 tokens, while this limit trips at the sixth, so it turns
    // an endless loop into a failure and never touches a correct scan.
    if (out.size() > text.size() + 2) {
      ADD_FAILURE() << "scanner does not advance";
      break;
    }
  }
  return out;
}

struct scanCase {
  const char* name;
  // Built from a literal, so it ends at the first NUL. Where a hex escape is followed by a letter
  // such as a or b, the literal is split in two, because the escape would otherwise swallow that
  // letter as another hex digit.
  std::string input;
  // Ends with tokEOF or tokError, since scanAll stops there. For tokError the value is the
  // message, and the position is that of the opening mark: an unclosed quote after "x " is
  // reported at column 3, not where the line ends.
  std::vector<tok> want;
};

// Holds no state of its own; the parameter is all a case needs.
class ScanTest : public testing::TestWithParam<scanCase> {};

// Many cases fix where a longer form gives way to a shorter one. "10px" is one DIMENSION but
// "-5px" splits into "-5" and "px"; "10-5" gives the numbers "10" and "-5", while "10 - 5" has a
// MINUS; "-foo(" is one FUNCTION but a bare "-foo" is MINUS and IDENT. Likewise "url(a.png)" is a
// URI, while the blank in "url(x y)" leaves only the FUNCTION "url(".
TEST_P(ScanTest, Tokens) {
  const scanCase& c = GetParam();
  // Comparing whole lists also catches missing and extra tokens. The full input is added because
  // the printed tokens may be shortened.
  EXPECT_EQ(scanAll(c.input), c.want) << "input: " << c.input;
}

const scanCase kScanCases[] = {
    {"empty", "", {{tokEOF, "", 1, 1}}},
    {"crlf_folds_to_lf",
     "a\r\nb",
     {{tokIDENT, "a", 1, 1}, {tokS, "\n", 1, 2}, {tokIDENT, "b", 2, 1}, {tokEOF, "", 2, 2}}},
    {"lone_cr_is_a_blank_of_one_column",
     "a\rb",
     {{tokIDENT, "a", 1, 1}, {tokS, "\r", 1, 2}, {tokIDENT, "b", 1, 3}, {tokEOF, "", 1, 4}}},
    {"cr_cr_lf_leaves_one_cr",
     "a\r\r\nb",
     {{tokIDENT, "a", 1, 1}, {tokS, "\r\n", 1, 2}, {tokIDENT, "b", 2, 1}, {tokEOF, "", 2, 2}}},
    {"bom_at_start",
     "\xEF\xBB\xBF#a",
     {{tokBOM, "\xEF\xBB\xBF", 1, 1}, {tokHASH, "#a", 1, 4}, {tokEOF, "", 1, 6}}},
    {"bom_later_is_an_identifier_character",
     " \xEF\xBB\xBF",
     {{tokS, " ", 1, 1}, {tokIDENT, "\xEF\xBB\xBF", 1, 2}, {tokEOF, "", 1, 3}}},
    {"lone_marks_are_chars",
     "# @ .",
     {{tokCHAR, "#", 1, 1},
      {tokS, " ", 1, 2},
      {tokCHAR, "@", 1, 3},
      {tokS, " ", 1, 4},
      {tokCHAR, ".", 1, 5},
      {tokEOF, "", 1, 6}}},
    {"colons_before_blank_are_no_attachment",
     ":: a",
     {{tokCOLON, ":", 1, 1},
      {tokCOLON, ":", 1, 2},
      {tokS, " ", 1, 3},
      {tokIDENT, "a", 1, 4},
      {tokEOF, "", 1, 5}}},
    {"selector_parts",
     "#roads::glow.minor[zoom>=10]",
     {{tokHASH, "#roads", 1, 1},
      {tokATTACHMENT, "::glow", 1, 7},
      {tokCLASS, ".minor", 1, 13},
      {tokLBRACKET, "[", 1, 19},
      {tokIDENT, "zoom", 1, 20},
      {tokCOMP, ">=", 1, 24},
      {tokNUMBER, "10", 1, 26},
      {tokRBRACKET, "]", 1, 28},
      {tokEOF, "", 1, 29}}},
    {"punctuation",
     "{}();,+*/%&",
     {{tokLBRACE, "{", 1, 1},
      {tokRBRACE, "}", 1, 2},
      {tokLPAREN, "(", 1, 3},
      {tokRPAREN, ")", 1, 4},
      {tokSEMICOLON, ";", 1, 5},
      {tokCOMMA, ",", 1, 6},
      {tokPLUS, "+", 1, 7},
      {tokMULTIPLY, "*", 1, 8},
      {tokDIVIDE, "/", 1, 9},
      {tokCHAR, "%", 1, 10},
      {tokCHAR, "&", 1, 11},
      {tokEOF, "", 1, 12}}},
    {"line_comment_to_end_of_input",
     "// note",
     {{tokCOMMENT, "// note", 1, 1}, {tokEOF, "", 1, 8}}},
    {"line_comment_stops_before_lf",
     "// a\nb",
     {{tokCOMMENT, "// a", 1, 1}, {tokS, "\n", 1, 5}, {tokIDENT, "b", 2, 1}, {tokEOF, "", 2, 2}}},
    {"block_comment_counts_lines",
     "/* a\n * b **/x",
     {{tokCOMMENT, "/* a\n * b **/", 1, 1}, {tokIDENT, "x", 2, 9}, {tokEOF, "", 2, 10}}},
    {"block_comment_does_not_reuse_its_opening_star",
     "/*/ x",
     {{tokError, "unclosed comment", 1, 1}}},
    {"unclosed_comment_at_its_slash",
     "a /* note",
     {{tokIDENT, "a", 1, 1}, {tokS, " ", 1, 2}, {tokError, "unclosed comment", 1, 3}}},
    {"uri_keeps_blanks_and_quotes",
     "url( 'x.png' )",
     {{tokURI, "url( 'x.png' )", 1, 1}, {tokEOF, "", 1, 15}}},
    {"uri_with_parenthesis_inside_quotes",
     "url(\"a(1).png\")",
     {{tokURI, "url(\"a(1).png\")", 1, 1}, {tokEOF, "", 1, 16}}},
    {"unquoted_uri_gives_back_to_the_last_parenthesis",
     "url(a.png) b",
     {{tokURI, "url(a.png)", 1, 1},
      {tokS, " ", 1, 11},
      {tokIDENT, "b", 1, 12},
      {tokEOF, "", 1, 13}}},
    {"uri_with_blank_inside_is_a_function",
     "url(x y)",
     {{tokFUNCTION, "url(", 1, 1},
      {tokIDENT, "x", 1, 5},
      {tokS, " ", 1, 6},
      {tokIDENT, "y", 1, 7},
      {tokRPAREN, ")", 1, 8},
      {tokEOF, "", 1, 9}}},
    {"uri_over_a_line_end",
     "url(\n'a.png') x",
     {{tokURI, "url(\n'a.png')", 1, 1},
      {tokS, " ", 2, 9},
      {tokIDENT, "x", 2, 10},
      {tokEOF, "", 2, 11}}},
    {"unicode_range",
     "U+00?? U+0-7F",
     {{tokUNICODE_RANGE, "U+00??", 1, 1},
      {tokS, " ", 1, 7},
      {tokUNICODE_RANGE, "U+0-7F", 1, 8},
      {tokEOF, "", 1, 14}}},
    {"lower_case_u_plus_is_no_range",
     "u+1",
     {{tokIDENT, "u", 1, 1}, {tokPLUS, "+", 1, 2}, {tokNUMBER, "1", 1, 3}, {tokEOF, "", 1, 4}}},
    {"identifier_advances_by_characters",
     "\xC3\xA9"
     "a b",
     {{tokIDENT,
       "\xC3\xA9"
       "a",
       1, 1},
      {tokS, " ", 1, 3},
      {tokIDENT, "b", 1, 4},
      {tokEOF, "", 1, 5}}},
    {"class_advances_by_bytes",
     ".\xC3\xA9 b",
     {{tokCLASS, ".\xC3\xA9", 1, 1}, {tokS, " ", 1, 4}, {tokIDENT, "b", 1, 5}, {tokEOF, "", 1, 6}}},
    {"hash_and_atkeyword_advance_by_bytes",
     "#\xC3\xA9 @\xC3\xA9",
     {{tokHASH, "#\xC3\xA9", 1, 1},
      {tokS, " ", 1, 4},
      {tokATKEYWORD, "@\xC3\xA9", 1, 5},
      {tokEOF, "", 1, 8}}},
    {"invalid_byte_is_an_identifier",
     " \xFF ",
     {{tokS, " ", 1, 1}, {tokIDENT, "\xFF", 1, 2}, {tokS, " ", 1, 3}, {tokEOF, "", 1, 4}}},
    {"noncharacter_is_a_char_of_its_bytes",
     "\xEF\xBF\xBE"
     "a",
     {{tokCHAR, "\xEF\xBF\xBE", 1, 1}, {tokIDENT, "a", 1, 4}, {tokEOF, "", 1, 5}}},
    {"minus_then_digits_is_a_number",
     "10-5",
     {{tokNUMBER, "10", 1, 1}, {tokNUMBER, "-5", 1, 3}, {tokEOF, "", 1, 5}}},
    {"spaced_minus_is_an_operator",
     "10 - 5",
     {{tokNUMBER, "10", 1, 1},
      {tokS, " ", 1, 3},
      {tokMINUS, "-", 1, 4},
      {tokS, " ", 1, 5},
      {tokNUMBER, "5", 1, 6},
      {tokEOF, "", 1, 7}}},
    {"negative_dimension_splits",
     "-5px",
     {{tokNUMBER, "-5", 1, 1}, {tokIDENT, "px", 1, 3}, {tokEOF, "", 1, 5}}},
    {"negative_percentage_splits",
     "-10%",
     {{tokNUMBER, "-10", 1, 1}, {tokCHAR, "%", 1, 4}, {tokEOF, "", 1, 5}}},
    {"minus_before_name",
     "-foo -foo(",
     {{tokMINUS, "-", 1, 1},
      {tokIDENT, "foo", 1, 2},
      {tokS, " ", 1, 5},
      {tokFUNCTION, "-foo(", 1, 6},
      {tokEOF, "", 1, 11}}},
    {"numbers_dimensions_percentages",
     "10px 50% .5 .5em",
     {{tokDIMENSION, "10px", 1, 1},
      {tokS, " ", 1, 5},
      {tokPERCENTAGE, "50%", 1, 6},
      {tokS, " ", 1, 9},
      {tokNUMBER, ".5", 1, 10},
      {tokS, " ", 1, 12},
      {tokDIMENSION, ".5em", 1, 13},
      {tokEOF, "", 1, 17}}},
    {"trailing_point_is_a_char",
     "5.",
     {{tokNUMBER, "5", 1, 1}, {tokCHAR, ".", 1, 2}, {tokEOF, "", 1, 3}}},
    {"two_points",
     "1.2.3",
     {{tokNUMBER, "1.2", 1, 1}, {tokNUMBER, ".3", 1, 4}, {tokEOF, "", 1, 6}}},
    {"instance_before_identifier",
     "a/line-width",
     {{tokINSTANCE, "a/", 1, 1}, {tokIDENT, "line-width", 1, 3}, {tokEOF, "", 1, 13}}},
    {"function", "rgba(", {{tokFUNCTION, "rgba(", 1, 1}, {tokEOF, "", 1, 6}}},
    {"backslash_does_not_escape_the_quote",
     "\"a\\\"b\"",
     {{tokSTRING, "\"a\\\"", 1, 1},
      {tokIDENT, "b", 1, 5},
      {tokError, "unclosed quotation mark", 1, 6}}},
    {"backslash_line_end_continues_a_string",
     "\"a\\\nb\" x",
     {{tokSTRING, "\"a\\\nb\"", 1, 1},
      {tokS, " ", 2, 3},
      {tokIDENT, "x", 2, 4},
      {tokEOF, "", 2, 5}}},
    {"escape_then_backslash_line_end",
     "'\\a\\\nb'",
     {{tokSTRING, "'\\a\\\nb'", 1, 1}, {tokEOF, "", 2, 3}}},
    {"backslash_crlf_continues_a_string",
     "'a\\\r\nb'",
     {{tokSTRING, "'a\\\nb'", 1, 1}, {tokEOF, "", 2, 3}}},
    {"line_end_in_string_is_unclosed",
     "x \"a\nb\"",
     {{tokIDENT, "x", 1, 1}, {tokS, " ", 1, 2}, {tokError, "unclosed quotation mark", 1, 3}}},
    {"other_quote_inside_string",
     "'it\"s' \"it's\"",
     {{tokSTRING, "'it\"s'", 1, 1},
      {tokS, " ", 1, 7},
      {tokSTRING, "\"it's\"", 1, 8},
      {tokEOF, "", 1, 14}}},
    {"string_counts_characters",
     "'\xC3\xA9' x",
     {{tokSTRING, "'\xC3\xA9'", 1, 1},
      {tokS, " ", 1, 4},
      {tokIDENT, "x", 1, 5},
      {tokEOF, "", 1, 6}}},
    {"comparisons",
     "<=>=<>=!=!",
     {{tokCOMP, "<=", 1, 1},
      {tokCOMP, ">=", 1, 3},
      {tokCOMP, "<", 1, 5},
      {tokCOMP, ">=", 1, 6},
      {tokCOMP, "!=", 1, 8},
      {tokCHAR, "!", 1, 10},
      {tokEOF, "", 1, 11}}},
    {"uncovered_characters",
     "$?~\v",
     {{tokCHAR, "$", 1, 1},
      {tokCHAR, "?", 1, 2},
      {tokCHAR, "~", 1, 3},
      {tokCHAR, "\v", 1, 4},
      {tokEOF, "", 1, 5}}},
    {"unicode_escape_takes_one_blank",
     "a\\41 b c",
     {{tokIDENT, "a\\41 b", 1, 1}, {tokS, " ", 1, 7}, {tokIDENT, "c", 1, 8}, {tokEOF, "", 1, 9}}},
    {"unicode_escape_can_take_a_line_end",
     "a\\41\nb c",
     {{tokIDENT, "a\\41\nb", 1, 1}, {tokS, " ", 2, 2}, {tokIDENT, "c", 2, 3}, {tokEOF, "", 2, 4}}},
    {"declaration",
     "\tline-width: 1.5;\n",
     {{tokS, "\t", 1, 1},
      {tokIDENT, "line-width", 1, 2},
      {tokCOLON, ":", 1, 12},
      {tokS, " ", 1, 13},
      {tokNUMBER, "1.5", 1, 14},
      {tokSEMICOLON, ";", 1, 17},
      {tokS, "\n", 1, 18},
      {tokEOF, "", 2, 1}}},
    {"variable_and_colour",
     "@c:#fff;",
     {{tokATKEYWORD, "@c", 1, 1},
      {tokCOLON, ":", 1, 3},
      {tokHASH, "#fff", 1, 4},
      {tokSEMICOLON, ";", 1, 8},
      {tokEOF, "", 1, 9}}},
};

// The case name becomes the end of the test name, as in Edge/ScanTest.Tokens/empty. gtest accepts
// only letters, digits and underscores there, and two cases may not share a name.
INSTANTIATE_TEST_SUITE_P(Edge, ScanTest, testing::ValuesIn(kScanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller may keep asking after the end: both EOF and an error must come back unchanged, position
// included.
TEST(Scanner, FinalTokenRepeats) {
  for (std::string_view text : {"", "a", "/* x", "'x"}) {
    scanner s(text);
    token last;
    // Five calls are more than any of these texts needs; the longest scan, "a", reaches its EOF on
    // the second.
    for (int i = 0; i < 5; ++i) last = s.Next();
    for (int i = 0; i < 3; ++i) {
      const token again = s.Next();
      EXPECT_EQ(again.t, last.t) << text;
      EXPECT_EQ(again.value, last.value) << text;
      EXPECT_EQ(again.line, last.line) << text;
      EXPECT_EQ(again.column, last.column) << text;
    }
    // Repetition alone would also be met by a scanner stuck on an ordinary token, so the kind is
    // checked as well.
    EXPECT_TRUE(last.t == tokEOF || last.t == tokError) << text;
  }
}

// With no closing parenthesis in the text, no url form can succeed and each start falls back to a
// FUNCTION token. Rescanning the rest for each of the 20000 starts in 80000 bytes would cost about
// 800 million byte steps. That would show as a very slow run, since only kinds and count are
// asserted.
TEST(Scanner, RepeatedUrlFormsStayLinear) {
  // Every "url(" tries a url form over the whole rest of the text; the
  // scanner must not rescan it for each of them.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "url(";
  scanner s(text);
  int functions = 0;
  for (token t = s.Next(); t.t != tokEOF; t = s.Next()) {
    // ASSERT leaves the test at the first other kind. An error token would otherwise repeat
    // without end, as the loop stops only at EOF.
    ASSERT_EQ(t.t, tokFUNCTION);
    ++functions;
  }
  EXPECT_EQ(functions, 20000);
}

TEST(TokenType, Names) {
  // Listed in enumerator order, because the index of a row is compared with the value of its kind
  // below.
  const std::vector<std::pair<tokenType, std::string_view>> names = {
      {tokError, "error"},
      {tokEOF, "EOF"},
      {tokIDENT, "IDENT"},
      {tokATKEYWORD, "ATKEYWORD"},
      {tokSTRING, "STRING"},
      {tokHASH, "HASH"},
      {tokATTACHMENT, "ATTACHMENT"},
      {tokCLASS, "CLASS"},
      {tokINSTANCE, "INSTANCE"},
      {tokLBRACE, "LBRACE"},
      {tokRBRACE, "RBRACE"},
      {tokLBRACKET, "LBRACKET"},
      {tokRBRACKET, "RBRACKET"},
      {tokLPAREN, "LPAREN"},
      {tokRPAREN, "RPAREN"},
      {tokCOLON, "COLON"},
      {tokSEMICOLON, "SEMICOLON"},
      {tokCOMMA, "COMMA"},
      {tokPLUS, "PLUS"},
      {tokMINUS, "MINUS"},
      {tokMULTIPLY, "MULTIPLY"},
      {tokDIVIDE, "DIVIDE"},
      {tokCOMP, "COMP"},
      {tokNUMBER, "NUMBER"},
      {tokPERCENTAGE, "PERCENTAGE"},
      {tokDIMENSION, "DIMENSION"},
      {tokURI, "URI"},
      {tokUNICODE_RANGE, "UNICODE-RANGE"},
      {tokS, "S"},
      {tokCOMMENT, "COMMENT"},
      {tokFUNCTION, "FUNCTION"},
      {tokINCLUDES, "INCLUDES"},
      {tokDASHMATCH, "DASHMATCH"},
      {tokPREFIXMATCH, "PREFIXMATCH"},
      {tokSUFFIXMATCH, "SUFFIXMATCH"},
      {tokSUBSTRINGMATCH, "SUBSTRINGMATCH"},
      {tokCHAR, "CHAR"},
      {tokBOM, "BOM"},
  };
  // Makes a new token kind fail here until it gets a row, and guards the loop against a table of
  // the wrong length.
  ASSERT_EQ(names.size(), size_t{kTokenTypes});
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(static_cast<int>(names[i].first), static_cast<int>(i));
    EXPECT_EQ(String(names[i].first), names[i].second);
  }
  // The first value past tokBOM, which is 37. It must reach the bounds check and give an empty
  // name; once a kind is added, 38 names a real token and this number has to move.
  EXPECT_EQ(String(static_cast<tokenType>(38)), "");
}

TEST(Token, TextForm) {
  const struct {
    // The value views a string literal, which outlives the test, so no owning copy is needed here.
    token t;
    std::string want;
  } cases[] = {
      {{tokIDENT, "line-color", 3, 5}, R"(IDENT (line: 3, column: 5): "line-color")"},
      {{tokEOF, "", 2, 1}, R"(EOF (line: 2, column: 1): "")"},
      {{tokSTRING, "'abcdefghijk'", 1, 1}, R"(STRING (line: 1, column: 1): "'abcdefghi"...)"},
      {{tokSTRING, "\"a\\b\"", 1, 2}, R"(STRING (line: 1, column: 2): "\"a\\b\"")"},
      // Ten characters of a longer value, not ten bytes.
      {{tokIDENT, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 1, 1},
       "IDENT (line: 1, column: 1): \"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\"..."},
      {{tokBOM, "\xEF\xBB\xBF", 1, 1}, R"(BOM (line: 1, column: 1): "\ufeff")"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.t.String(), c.want);
}

TEST(Macros, Expansion) {
  // Pins the number of macros, so that adding or dropping one has to be noted here.
  EXPECT_EQ(macros().size(), 14u);
  // The body is wrapped in a non-capturing group, so a quantifier written after a reference
  // applies to all of it.
  EXPECT_EQ(expandMacros("{w}"), "(?:(?:[\t\n\f\r ])*)");
  // An unknown name is no error; it becomes an empty group, which matches the empty text.
  EXPECT_EQ(expandMacros("a{nosuch}b"), "a(?:)b");
  // This is not taken for a reference and passes through unchanged.
  EXPECT_EQ(expandMacros("{A}"), "{A}");
  // Nested references are expanded on later passes; none is left.
  const std::string uri = expandMacros(production(tokURI));
  // The first brace left must belong to the repeat count {1,6}, which is regex syntax and has to
  // survive the expansion.
  EXPECT_EQ(uri.find('{'), uri.find("{1,6}"));
  // A kind without a pattern of its own gives an empty string.
  EXPECT_EQ(production(tokCHAR), "");
}

}  // namespace
}  // namespace quorbel::mss
