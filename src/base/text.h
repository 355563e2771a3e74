// The fixed text forms every module prints values with.
//
// Numbers and quoted texts appear byte for byte in the rules dump, error
// messages and output styles, so they are made here and nowhere else; never
// format numbers with iostreams or printf's %g.
#pragma once

#include <string>
#include <string_view>

namespace quorbel::base {

// The default number form (%v): the shortest decimal that reads back to the
// same double; exponent form ("1e+06", "1e-05", "2.003750834e+07": mantissa,
// "e", sign, at least two digits) when the decimal exponent is below -4 or
// at least 6; "NaN", "+Inf", "-Inf"; negative zero prints "-0".
std::string FormatNumber(double v);
void AppendNumber(std::string& out, double v);

// The positional form of output styles: shortest round-trip digits, never an
// exponent (1e21 gives "1" and 21 zeros, 1e-7 gives "0.0000001"); negative
// zero gives "-0"; NaN and infinities as in FormatNumber.
std::string FormatPositional(double v);
void AppendPositional(std::string& out, double v);

// The double-quoted form (%q and %#v of a text): backslash before '"' and
// '\\'; \a \b \f \n \r \t \v; other control characters and bytes of invalid
// UTF-8 sequences as \xHH; non-printable code points as \uHHHH or
// \UHHHHHHHH; printable non-ASCII characters unchanged.
std::string Quote(std::string_view s);
void AppendQuoted(std::string& out, std::string_view s);

// The escape of one ASCII control character (\a \b \f \n \r \t \v, else
// \xHH), as the quoted form writes it.
void AppendControlEscape(std::string& out, unsigned char c);
// s with its ASCII control characters (below 0x20, and 0x7f) escaped so, and
// everything else as it is.
void AppendControlsEscaped(std::string& out, std::string_view s);

// %.Nq: the text cut to its first n characters (code points, an invalid
// byte counting as one), then quoted.
std::string QuotePrefix(std::string_view s, size_t n);

}  // namespace quorbel::base
