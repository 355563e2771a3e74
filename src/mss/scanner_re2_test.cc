// The scanner's hand-written matchers against a regular-expression engine
// running the token language's productions as written, on generated text.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mss/scanner.h"

namespace quorbel::mss {
namespace {

// Pieces the generated texts are made of: the characters every production
// treats specially, escapes, line ends and non-ASCII characters (valid
// UTF-8 only, as the engine does not read invalid bytes as U+FFFD).
const std::vector<std::string> kPieces = {
    "a",
    "Z",
    "_",
    "-",
    "0",
    "9",
    "f",
    "F",
    "e",
    "x",
    ".",
    "%",
    "/",
    "(",
    ")",
    "\\",
    "\"",
    "'",
    " ",
    "\t",
    "\n",
    "\r",
    "\f",
    "*",
    "#",
    "@",
    ":",
    "!",
    "=",
    "<",
    ">",
    "+",
    "?",
    "U",
    "u",
    ";",
    "{",
    "}",
    "[",
    "]",
    ",",
    "\x7f",
    "\x01",
    "url(",
    "U+",
    "\\4",
    "\\41 ",
    "\\\n",
    "\\\r\n",
    "*/",
    "/*",
    "\xC2\x80",          // U+0080
    "\xC3\xA9",          // é
    "\xED\x9F\xBF",      // U+D7FF
    "\xEE\x80\x80",      // U+E000
    "\xEF\xBF\xBD",      // U+FFFD
    "\xEF\xBF\xBE",      // U+FFFE, outside the non-ASCII ranges
    "\xF0\x9F\x98\x80",  // U+1F600
};

struct prod {
  tokenType kind;
  std::vector<std::string> starts;  // prefixes that make a match likely
};

const std::vector<prod> kProds = {
    {tokIDENT, {"", "-", "a", "\\"}},
    {tokATKEYWORD, {"@", "@-"}},
    {tokSTRING, {"\"", "'"}},
    {tokHASH, {"#"}},
    {tokATTACHMENT, {"::", ":"}},
    {tokCLASS, {"."}},
    {tokINSTANCE, {"a", "-a", ""}},
    {tokNUMBER, {"", "-", "1", ".", "-."}},
    {tokPERCENTAGE, {"1", "-1", "."}},
    {tokDIMENSION, {"1", "-1", ".5", "1.5"}},
    {tokURI, {"url(", "url( ", "url(\"", "url('", "url(\t", "url(\n"}},
    {tokUNICODE_RANGE, {"U+", "U+0", "U+A-"}},
    {tokS, {"", " ", "\n"}},
    {tokCOMMENT, {"/*", "/**", "/*/"}},
    {tokFUNCTION, {"a", "-a", "url", ""}},
    {tokCOMP, {"", "<", ">", "!"}},
};

TEST(ScannerAgainstRegexp, GeneratedTexts) {
  std::mt19937 rng(20150901);
  RE2::Options opts;
  opts.set_max_mem(64 << 20);
  opts.set_log_errors(false);
  for (const prod& p : kProds) {
    const std::string pattern = "^(?:" + expandMacros(production(p.kind)) + ")";
    RE2 re(pattern, opts);
    ASSERT_TRUE(re.ok()) << String(p.kind) << ": " << re.error();
    int matched = 0;
    for (int i = 0; i < 30000; ++i) {
      std::string text = p.starts[rng() % p.starts.size()];
      const int n = static_cast<int>(rng() % 14);
      for (int k = 0; k < n; ++k) text += kPieces[rng() % kPieces.size()];
      re2::StringPiece m;
      const bool ok = re.Match(text, 0, text.size(), RE2::ANCHOR_START, &m, 1);
      const size_t want = ok ? m.size() : std::string_view::npos;
      const size_t got = matchProduction(p.kind, text);
      ASSERT_EQ(got, want) << String(p.kind) << " on " << testing::PrintToString(text);
      matched += ok;
    }
    // The generator must exercise both outcomes of every production.
    EXPECT_GT(matched, 300) << String(p.kind);
    EXPECT_LT(matched, 29700) << String(p.kind);
  }
}

}  // namespace
}  // namespace quorbel::mss
