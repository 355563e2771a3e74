#include "color/color.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/num.h"

namespace quorbel::color {

namespace {

// The named colours of CSS Color Level 4 with their standard values, without
// "cyan" and "magenta" (their twins "aqua" and "fuchsia" are here); 146
// names. "transparent" is handled before the table.
const std::unordered_map<std::string_view, std::string_view>& CssColors() {
  static const auto* table = new std::unordered_map<std::string_view, std::string_view>{
      {"aliceblue", "#f0f8ff"},
      {"antiquewhite", "#faebd7"},
      {"aqua", "#00ffff"},
      {"aquamarine", "#7fffd4"},
      {"azure", "#f0ffff"},
      {"beige", "#f5f5dc"},
      {"bisque", "#ffe4c4"},
      {"black", "#000000"},
      {"blanchedalmond", "#ffebcd"},
      {"blue", "#0000ff"},
      {"blueviolet", "#8a2be2"},
      {"brown", "#a52a2a"},
      {"burlywood", "#deb887"},
      {"cadetblue", "#5f9ea0"},
      {"chartreuse", "#7fff00"},
      {"chocolate", "#d2691e"},
      {"coral", "#ff7f50"},
      {"cornflowerblue", "#6495ed"},
      {"cornsilk", "#fff8dc"},
      {"crimson", "#dc143c"},
      {"darkblue", "#00008b"},
      {"darkcyan", "#008b8b"},
      {"darkgoldenrod", "#b8860b"},
      {"darkgray", "#a9a9a9"},
      {"darkgreen", "#006400"},
      {"darkgrey", "#a9a9a9"},
      {"darkkhaki", "#bdb76b"},
      {"darkmagenta", "#8b008b"},
      {"darkolivegreen", "#556b2f"},
      {"darkorange", "#ff8c00"},
      {"darkorchid", "#9932cc"},
      {"darkred", "#8b0000"},
      {"darksalmon", "#e9967a"},
      {"darkseagreen", "#8fbc8f"},
      {"darkslateblue", "#483d8b"},
      {"darkslategray", "#2f4f4f"},
      {"darkslategrey", "#2f4f4f"},
      {"darkturquoise", "#00ced1"},
      {"darkviolet", "#9400d3"},
      {"deeppink", "#ff1493"},
      {"deepskyblue", "#00bfff"},
      {"dimgray", "#696969"},
      {"dimgrey", "#696969"},
      {"dodgerblue", "#1e90ff"},
      {"firebrick", "#b22222"},
      {"floralwhite", "#fffaf0"},
      {"forestgreen", "#228b22"},
      {"fuchsia", "#ff00ff"},
      {"gainsboro", "#dcdcdc"},
      {"ghostwhite", "#f8f8ff"},
      {"gold", "#ffd700"},
      {"goldenrod", "#daa520"},
      {"gray", "#808080"},
      {"green", "#008000"},
      {"greenyellow", "#adff2f"},
      {"grey", "#808080"},
      {"honeydew", "#f0fff0"},
      {"hotpink", "#ff69b4"},
      {"indianred", "#cd5c5c"},
      {"indigo", "#4b0082"},
      {"ivory", "#fffff0"},
      {"khaki", "#f0e68c"},
      {"lavender", "#e6e6fa"},
      {"lavenderblush", "#fff0f5"},
      {"lawngreen", "#7cfc00"},
      {"lemonchiffon", "#fffacd"},
      {"lightblue", "#add8e6"},
      {"lightcoral", "#f08080"},
      {"lightcyan", "#e0ffff"},
      {"lightgoldenrodyellow", "#fafad2"},
      {"lightgray", "#d3d3d3"},
      {"lightgreen", "#90ee90"},
      {"lightgrey", "#d3d3d3"},
      {"lightpink", "#ffb6c1"},
      {"lightsalmon", "#ffa07a"},
      {"lightseagreen", "#20b2aa"},
      {"lightskyblue", "#87cefa"},
      {"lightslategray", "#778899"},
      {"lightslategrey", "#778899"},
      {"lightsteelblue", "#b0c4de"},
      {"lightyellow", "#ffffe0"},
      {"lime", "#00ff00"},
      {"limegreen", "#32cd32"},
      {"linen", "#faf0e6"},
      {"maroon", "#800000"},
      {"mediumaquamarine", "#66cdaa"},
      {"mediumblue", "#0000cd"},
      {"mediumorchid", "#ba55d3"},
      {"mediumpurple", "#9370db"},
      {"mediumseagreen", "#3cb371"},
      {"mediumslateblue", "#7b68ee"},
      {"mediumspringgreen", "#00fa9a"},
      {"mediumturquoise", "#48d1cc"},
      {"mediumvioletred", "#c71585"},
      {"midnightblue", "#191970"},
      {"mintcream", "#f5fffa"},
      {"mistyrose", "#ffe4e1"},
      {"moccasin", "#ffe4b5"},
      {"navajowhite", "#ffdead"},
      {"navy", "#000080"},
      {"oldlace", "#fdf5e6"},
      {"olive", "#808000"},
      {"olivedrab", "#6b8e23"},
      {"orange", "#ffa500"},
      {"orangered", "#ff4500"},
      {"orchid", "#da70d6"},
      {"palegoldenrod", "#eee8aa"},
      {"palegreen", "#98fb98"},
      {"paleturquoise", "#afeeee"},
      {"palevioletred", "#db7093"},
      {"papayawhip", "#ffefd5"},
      {"peachpuff", "#ffdab9"},
      {"peru", "#cd853f"},
      {"pink", "#ffc0cb"},
      {"plum", "#dda0dd"},
      {"powderblue", "#b0e0e6"},
      {"purple", "#800080"},
      {"rebeccapurple", "#663399"},
      {"red", "#ff0000"},
      {"rosybrown", "#bc8f8f"},
      {"royalblue", "#4169e1"},
      {"saddlebrown", "#8b4513"},
      {"salmon", "#fa8072"},
      {"sandybrown", "#f4a460"},
      {"seagreen", "#2e8b57"},
      {"seashell", "#fff5ee"},
      {"sienna", "#a0522d"},
      {"silver", "#c0c0c0"},
      {"skyblue", "#87ceeb"},
      {"slateblue", "#6a5acd"},
      {"slategray", "#708090"},
      {"slategrey", "#708090"},
      {"snow", "#fffafa"},
      {"springgreen", "#00ff7f"},
      {"steelblue", "#4682b4"},
      {"tan", "#d2b48c"},
      {"teal", "#008080"},
      {"thistle", "#d8bfd8"},
      {"tomato", "#ff6347"},
      {"turquoise", "#40e0d0"},
      {"violet", "#ee82ee"},
      {"wheat", "#f5deb3"},
      {"white", "#ffffff"},
      {"whitesmoke", "#f5f5f5"},
      {"yellow", "#ffff00"},
      {"yellowgreen", "#9acd32"},
  };
  return *table;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Six hexadecimal digits in a row anywhere in s.
bool HasSixHexDigits(std::string_view s) {
  int run = 0;
  for (char c : s) {
    run = HexDigit(c) >= 0 ? run + 1 : 0;
    if (run == 6) return true;
  }
  return false;
}

// A channel as the integer the text forms print. A NaN channel prints 0 and
// an infinite one saturates (TruncToInt64), so no input is undefined.
int64_t Channel(double c) { return base::TruncToInt64(c * 255); }

// "%02x" of a signed integer: a minus sign counts toward the width, so -1
// gives "-1" and 256 gives "100". Only colours pushed out of 0..1 by hand
// reach the unusual cases.
void AppendHex2(std::string& out, int64_t v) {
  constexpr char kHex[] = "0123456789abcdef";
  uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  char digits[16];
  int n = 0;
  do {
    digits[n++] = kHex[mag & 0xF];
    mag >>= 4;
  } while (mag != 0);
  if (v < 0) {
    out.push_back('-');
  } else if (n < 2) {
    out.push_back('0');
  }
  while (n > 0) out.push_back(digits[--n]);
}

// "%.5f": rounded correctly from the exact binary value.
void AppendFixed5(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
  out.append(buf, static_cast<size_t>(res.ptr - buf));
}

}  // namespace

base::Result<RGBA> Parse(std::string_view text) {
  if (text.empty()) return base::Error("empty color");
  if (text[0] == '#') return parseHex(text);
  if (text == "transparent") return RGBA{0, 0, 0, 0};
  const auto& table = CssColors();
  auto it = table.find(text);
  if (it != table.end()) return parseHex(it->second);
  return base::Error("unknown color");
}

base::Result<RGBA> parseHex(std::string_view text) {
  RGBA c;
  c.A = 1;
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  std::string digits(text);
  if (digits.size() == 3) digits = {text[0], text[0], text[1], text[1], text[2], text[2]};
  // The search comes before the length test, so #abcd and #12345 report
  // the digits, and only longer texts report the length.
  if (!HasSixHexDigits(digits)) return base::Error("invalid hex color");
  if (digits.size() != 6) return base::Error("hex color not 3 or 6 chars long");
  auto pair = [&](size_t i) { return HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1]); };
  c.R = pair(0) / 255.0;
  c.G = pair(2) / 255.0;
  c.B = pair(4) / 255.0;
  return c;
}

std::string RGBA::Hex() const {
  std::string out = "#";
  AppendHex2(out, Channel(R));
  AppendHex2(out, Channel(G));
  AppendHex2(out, Channel(B));
  return out;
}

std::string RGBA::String() const {
  if (A == 1) return Hex();
  std::string out = "rgba(";
  out += std::to_string(Channel(R));
  out += ", ";
  out += std::to_string(Channel(G));
  out += ", ";
  out += std::to_string(Channel(B));
  out += ", ";
  AppendFixed5(out, A);
  out += ")";
  return out;
}

HSLA RGBA::HSL() const {
  const double max = base::Max(base::Max(R, G), B);
  const double min = base::Min(base::Min(R, G), B);
  HSLA out;
  out.A = A;
  out.L = (max + min) / 2;
  if (max == min) return out;
  const double d = max - min;
  out.S = out.L > 0.5 ? d / (2 - max - min) : d / (max + min);
  double h;
  if (R == max) {
    h = (G - B) / d;
    if (G < B) h += 6;
  } else if (G == max) {
    h = (B - R) / d + 2;
  } else {
    h = (R - G) / d + 4;
  }
  out.H = h / 6 * 360;
  return out;
}

namespace {

double HueToChannel(double p, double q, double t) {
  if (t < 0) {
    t += 1;
  } else if (t > 1) {
    t -= 1;
  }
  // The turn keeps the sign of the hue, so for hues between -360 and -240
  // the blue shift lies below -1 and one correction leaves it negative,
  // which would give a channel far outside 0..1. A second step brings it
  // into the turn; every other hue never gets here.
  if (t < 0) t += 1;
  if (6 * t < 1) return p + (q - p) * t * 6;
  if (2 * t < 1) return q;
  if (3 * t < 2) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

}  // namespace

RGBA HSLA::RGB() const {
  const double q = L <= 0.5 ? L * (1 + S) : L + S - L * S;
  const double p = 2 * L - q;
  // Whole degrees only: the fraction is dropped before the turn is taken.
  // A NaN hue counts as 0 and an infinite one saturates (TruncToInt64).
  const double h = static_cast<double>(base::TruncToInt64(H) % 360) / 360;
  RGBA out;
  out.R = HueToChannel(p, q, h + 1.0 / 3);
  out.G = HueToChannel(p, q, h);
  out.B = HueToChannel(p, q, h - 1.0 / 3);
  out.A = A;
  return out;
}

}  // namespace quorbel::color
