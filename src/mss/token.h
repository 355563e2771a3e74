// Tokens of the style-sheet language, as the scanner hands them to the parser.
#pragma once

#include <string>
#include <string_view>

namespace quorbel::mss {

// The kinds of token; String gives the names the parser's messages show.
// INCLUDES to SUBSTRINGMATCH are named but never made.
enum tokenType : int {
  tokError = 0,  // a lexical error; the value is the message
  tokEOF,
  tokIDENT,
  tokATKEYWORD,
  tokSTRING,
  tokHASH,
  tokATTACHMENT,
  tokCLASS,
  tokINSTANCE,
  tokLBRACE,
  tokRBRACE,
  tokLBRACKET,
  tokRBRACKET,
  tokLPAREN,
  tokRPAREN,
  tokCOLON,
  tokSEMICOLON,
  tokCOMMA,
  tokPLUS,
  tokMINUS,
  tokMULTIPLY,
  tokDIVIDE,
  tokCOMP,
  tokNUMBER,
  tokPERCENTAGE,
  tokDIMENSION,
  tokURI,
  tokUNICODE_RANGE,
  tokS,
  tokCOMMENT,
  tokFUNCTION,
  tokINCLUDES,
  tokDASHMATCH,
  tokPREFIXMATCH,
  tokSUFFIXMATCH,
  tokSUBSTRINGMATCH,
  tokCHAR,
  tokBOM,
};
inline constexpr int kTokenTypes = tokBOM + 1;

// "error", "EOF", "IDENT", ..., "UNICODE-RANGE", ..., "BOM"; "" outside the table.
std::string_view String(tokenType t);

// One token. The value is the raw text as written, marks included ("@a",
// "#fff", "'x'", "f("), or the message of an error token; it points into
// the scanned text, so a token lives no longer than its scanner.
struct token {
  tokenType t = tokError;
  std::string_view value;
  int line = 0;
  int column = 0;

  // "%s (line: %d, column: %d): %q" of name, line, column and value; a
  // value over 10 bytes shows as its first 10 characters quoted, then "...".
  std::string String() const;
};

}  // namespace quorbel::mss
