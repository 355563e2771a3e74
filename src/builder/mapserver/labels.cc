// LABEL blocks for text and shield symbolizers.
#include "builder/mapserver/labels.h"

#include <charconv>
#include <cmath>

#include "base/text.h"
#include "builder/mapserver/format.h"
#include "builder/mapserver/map.h"

namespace quorbel::builder::mapserver {
namespace {

// Stands for the properties of a rule that has none, so that the symbolizers can read every
// property without a null check.
const mss::Properties kEmpty;

const mss::Properties& props(const mss::Rule& rule) {
  return rule.Properties ? *rule.Properties : kEmpty;
}

// A number rounded to a whole number as printf's "%.0f" writes it: exact
// halves go to the even neighbour and negative zero keeps its sign.
std::string wholeNumber(double v) {
  // The largest double has 309 digits before the point, so 400 characters hold any finite value
  // with its sign.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
  return std::string(buf, r.ptr);
}

std::optional<std::string> boolText(std::optional<bool> b) {
  if (!b) return std::nullopt;
  return *b ? "true" : "false";
}

}  // namespace

// Splits the offset in two: the direction goes into the two letters of Position, vertical first,
// and the size into OFFSET without a sign. With text-dx -3 and text-dy 5, dy becomes -5, and the
// result is "OFFSET 3 5" with Position "ll".
void addOffsetPosition(Block& label, const mss::Properties& p) {
  double dx = p.GetFloat("text-dx").value_or(0);
  double dy = -1 * p.GetFloat("text-dy").value_or(0);
  char vertical = 'c';
  if (dy < 0) {
    vertical = 'l';
    dy = -dy;
  } else if (dy > 0) {
    vertical = 'u';
  }
  char horizontal = 'c';
  if (dx < 0) {
    horizontal = 'l';
    dx = -dx;
  } else if (dx > 0) {
    horizontal = 'r';
  }
  // MapServer refuses an infinite or NaN offset.
  if ((dx != 0 || dy != 0) && std::isfinite(dx) && std::isfinite(dy)) {
    label.Add("OFFSET", wholeNumber(dx) + " " + wholeNumber(dy));
  }
  // Position is written in every case, "cc" when there is no offset.
  label.Add("Position", std::string{vertical, horizontal});
}

// A text already in single quotes keeps them: they are taken off, the inside is escaped, and they
// are put back. The minimum length of 3 demands at least one character between them, so '' is
// taken as plain text and goes into double quotes.
std::string wrapText(const std::string& s) {
  if (s.size() >= 3 && s.front() == '\'' && s.back() == '\'') {
    return quoteString(std::string_view(s).substr(1, s.size() - 2), '\'');
  }
  return quoteString(s, '"');
}

bool Map::addTextSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps& steps) const {
  const mss::Properties& p = props(rule);
  auto size = p.GetFloat("text-size");
  // Without text-size there is no label, and cls is left untouched.
  if (!size) return false;
  Block label{"LABEL", {}};
  label.AddNonNil("Size", fmtPositive(*size * kSizeFactor - 0.5));
  label.AddNonNil("Color", fmtColor(p.GetColor("text-fill")));
  label.AddNonNil("Text", fmtField(p.GetFieldList("text-name")));
  label.AddNonNil("Force", boolText(p.GetBool("text-allow-overlap")));
  // The meaning is turned round: avoiding edges means that partial labels are not allowed. Without
  // the property no item is written.
  if (auto avoid = p.GetBool("text-avoid-edges")) label.Add("Partials", *avoid ? "false" : "true");
  auto spacing = fmtPositive(p.GetFloat("text-spacing"));
  label.AddNonNil("MinDistance", spacing);
  label.AddNonNil("RepeatDistance", spacing);
  auto haloFill = fmtColor(p.GetColor("text-halo-fill"));
  label.AddNonNil("OutlineColor", haloFill);
  // The outline width is written only along with an outline colour.
  if (haloFill) {
    if (auto radius = p.GetFloat("text-halo-radius")) {
      label.AddNonNil("OutlineWidth", fmtPositive(*radius * kHaloFactor));
    }
  }
  addOffsetPosition(label, p);
  if (auto fonts = steps.fonts(p, "text-face-name")) label.Add("Font", *fonts);
  label.Add("Type", "truetype");
  label.AddIn(kLineBit, "Angle", "FOLLOW");
  // A wrap width of 0 wraps nothing; MapServer refuses MAXLENGTH 0.
  if (auto maxLength = fmtPositive(p.GetFloat("text-wrap-width").value_or(0) / *size)) {
    label.Add("MaxLength", *maxLength);
    if (auto wrap = p.GetString("text-wrap-character")) label.Add("Wrap", wrapText(*wrap));
    label.Add("Align", "CENTER");
  }
  cls.Add("", label);
  return true;
}

bool Map::addShieldSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps& steps) const {
  const mss::Properties& p = props(rule);
  auto file = keyword(p, "shield-file", steps);
  if (!file) return false;
  // An empty file name names no image, and a shield without its image is
  // not a shield.
  auto symbol = steps.image(*file);
  // Both early returns come before anything is added to cls, so a refused shield leaves no
  // half-written label.
  if (!symbol) return false;
  Block label{"LABEL", {}};
  // The text items hang on shield-size; without it the label holds just the image.
  if (auto size = p.GetFloat("shield-size")) {
    label.AddNonNil("Size", fmtPositive(*size * kSizeFactor - 0.5));
    label.AddNonNil("Color", fmtColor(p.GetColor("shield-fill")));
    label.AddNonNil("Text", fmtField(p.GetFieldList("shield-name")));
    label.AddNonNil("Force", boolText(p.GetBool("shield-allow-overlap")));
    label.AddNonNil("MinDistance", fmtPositive(p.GetFloat("shield-min-distance")));
    label.AddNonNil("RepeatDistance", fmtPositive(p.GetFloat("shield-spacing")));
    // Zero and negative paddings are written too, unlike the distances above, which must be
    // positive.
    label.AddNonNil("Buffer", fmtFloat(p.GetFloat("shield-min-padding")));
    auto haloFill = fmtColor(p.GetColor("shield-halo-fill"));
    label.AddNonNil("OutlineColor", haloFill);
    if (haloFill) label.AddNonNil("OutlineWidth", fmtPositive(p.GetFloat("shield-halo-radius")));
    if (auto fonts = steps.fonts(p, "shield-face-name")) label.Add("Font", *fonts);
    label.Add("Type", "truetype");
  }
  // The image is a STYLE inside the LABEL, so it belongs to the same label as the text.
  Block style{"STYLE", {}};
  style.Add("SYMBOL", *symbol);
  label.Add("", style);
  cls.Add("", label);
  return true;
}

}  // namespace quorbel::builder::mapserver
