// STYLE blocks for markers: an image, or the built-in arrow or ellipse.
#include "builder/mapserver/markers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "builder/mapserver/format.h"
#include "builder/mapserver/map.h"

namespace quorbel::builder::mapserver {
namespace {

const mss::Properties kEmpty;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of a number -?\d*\.?\d+ that is directly followed by ")"
// starting at text[i], or 0 when there is none.
size_t numberBeforeParen(std::string_view text, size_t i) {
  size_t j = i;
  if (j < text.size() && text[j] == '-') ++j;
  size_t intStart = j;
  while (j < text.size() && isDigit(text[j])) ++j;
  size_t intDigits = j - intStart;
  if (j < text.size() && text[j] == '.') {
    size_t fracStart = ++j;
    while (j < text.size() && isDigit(text[j])) ++j;
    if (j == fracStart) return 0;  // a number may not end with its point
  } else if (intDigits == 0) {
    return 0;
  }
  if (j >= text.size() || text[j] != ')') return 0;
  return j - i;
}

// A marker colour at the marker's opacity: the opacity scales the colour's
// own alpha.
std::optional<std::string> markerColor(const std::optional<color::RGBA>& c,
                                       std::optional<double> opacity) {
  if (!c || !opacity) return fmtColor(c);
  color::RGBA faded = *c;
  faded.A = std::clamp(c->A * *opacity, 0.0, 1.0);
  return fmtColor(faded);
}

}  // namespace

transformation parseTransform(std::string_view text) {
  transformation t;
  size_t i = 0;
  while (i < text.size()) {
    bool rotate = text.compare(i, 7, "rotate(") == 0;
    bool scale = !rotate && text.compare(i, 6, "scale(") == 0;
    if (rotate || scale) {
      size_t start = i + (rotate ? 7 : 6);
      if (size_t n = numberBeforeParen(text, start)) {
        std::string number(text.substr(start, n));
        double v = std::strtod(number.c_str(), nullptr);
        (rotate ? t.rotate : t.scale) = v;
        i = start + n + 1;
        continue;
      }
    }
    ++i;
  }
  return t;
}

bool Map::addMarkerSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps& steps) const {
  const mss::Properties& p = rule.Properties ? *rule.Properties : kEmpty;
  if (auto file = keyword(p, "marker-file", steps)) {
    auto symbol = steps.image(*file);
    // An empty file name names no image: no marker at all.
    if (!symbol) return false;
    Block style{"STYLE", {}};
    style.Add("SYMBOL", *symbol);
    style.AddNonNil("Size", fmtPositive(p.GetFloat("marker-width")));
    style.AddNonNil("Opacity", fmtOpacity(p.GetFloat("marker-opacity")));
    cls.Add("", style);
    return true;
  }
  auto type = p.GetString("marker-type");
  if (!type) return false;
  Block style{"STYLE", {}};
  double size;
  if (*type == "arrow") {
    style.Add("SYMBOL", steps.builtin("arrow"));
    size = 12;
  } else if (*type == "ellipse") {
    style.Add("SYMBOL", steps.builtin("ellipse"));
    size = 10;
  } else {
    steps.log("marker-type " + *type + " not supported");
    return false;
  }
  auto opacity = p.GetFloat("marker-opacity");
  style.AddNonNil("Color", markerColor(p.GetColor("marker-fill"), opacity));
  style.AddNonNil("OutlineColor", markerColor(p.GetColor("marker-line-color"), opacity));
  style.AddNonNil("Width", fmtNonNegative(p.GetFloat("marker-line-width")));
  if (auto transform = p.GetString("marker-transform")) {
    transformation t = parseTransform(*transform);
    if (t.rotate != 0) style.AddNonNil("Angle", fmtFloat(t.rotate));
    // An infinite scale would make MapServer refuse the mapfile.
    if (t.scale != 0 && std::isfinite(t.scale)) size *= t.scale;
  }
  style.AddNonNil("Size", fmtPositive(size));
  auto spacing = p.GetFloat("marker-spacing");
  style.AddIn(kLineBit, "Gap", fmtFloat(spacing ? -1 * *spacing : -100));
  cls.Add("", style);
  return true;
}

}  // namespace quorbel::builder::mapserver
