// STYLE blocks for lines, polygon outlines and fills, polygon patterns, point
// images and buildings.
#include "builder/mapserver/format.h"
#include "builder/mapserver/map.h"
#include "color/functions.h"

namespace quorbel::builder::mapserver {
namespace {

// Stands in for a rule without properties. It lives at namespace scope because props() returns a
// reference that must outlast the call.
const mss::Properties kEmpty;

const mss::Properties& props(const mss::Rule& rule) {
  return rule.Properties ? *rule.Properties : kEmpty;
}

}  // namespace

// Adds one STYLE and returns true, or adds nothing and returns false when there is no line-width.
// A width that cannot be written, such as infinity, still gives a STYLE, only without its Width.
bool Map::addLineSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps& steps) const {
  const mss::Properties& p = props(rule);
  auto width = p.GetFloat("line-width");
  if (!width) return false;
  Block style{"STYLE", {}};
  style.AddNonNil("Width", fmtNonNegative(width));
  style.AddNonNil("", fmtPattern(p.GetFloatList("line-dasharray")));
  style.AddDefault("Color", fmtColor(p.GetColor("line-color")), "0 0 0");
  style.AddNonNil("Opacity", fmtOpacity(p.GetFloat("line-opacity")));
  // keyword() is given the steps so that a refused value can be noted for logging at commit; the
  // fallback BUTT is then written.
  style.AddDefault("Linecap", fmtKeyword(keyword(p, "line-cap", steps)), "BUTT");
  style.AddDefault("Linejoin", fmtKeyword(keyword(p, "line-join", steps)), "MITER");
  cls.Add("", style);
  return true;
}

// Differs from the line version in writing OutlineColor, since Color would fill the polygon. The
// colour has no fallback here, and line-opacity is not read.
bool Map::addPolygonOutlineSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps& steps) const {
  const mss::Properties& p = props(rule);
  auto width = p.GetFloat("line-width");
  if (!width) return false;
  Block style{"STYLE", {}};
  style.AddNonNil("Width", fmtNonNegative(width));
  style.AddNonNil("OutlineColor", fmtColor(p.GetColor("line-color")));
  style.AddNonNil("", fmtPattern(p.GetFloatList("line-dasharray")));
  style.AddDefault("Linecap", fmtKeyword(keyword(p, "line-cap", steps)), "BUTT");
  style.AddDefault("Linejoin", fmtKeyword(keyword(p, "line-join", steps)), "MITER");
  cls.Add("", style);
  return true;
}

bool Map::addPolygonSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps&) const {
  const mss::Properties& p = props(rule);
  auto fill = p.GetColor("polygon-fill");
  if (!fill) return false;
  Block style{"STYLE", {}};
  // Dereferencing is fine because the fill was checked above, and an existing colour has a text
  // form.
  style.Add("Color", *fmtColor(fill));
  style.AddNonNil("Opacity", fmtOpacity(p.GetFloat("polygon-opacity")));
  cls.Add("", style);
  return true;
}

// Only a Slot goes into the block; the symbol's name takes its place once the noted image step has
// been carried out.
bool Map::addPolygonPatternSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps& steps) const {
  auto file = keyword(props(rule), "polygon-pattern-file", steps);
  if (!file) return false;
  // An empty file name names no image; a STYLE without its symbol would
  // draw nothing.
  auto symbol = steps.image(*file);
  if (!symbol) return false;
  Block style{"STYLE", {}};
  style.Add("Symbol", *symbol);
  cls.Add("", style);
  return true;
}

bool Map::addPointSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps& steps) const {
  const mss::Properties& p = props(rule);
  auto file = keyword(p, "point-file", steps);
  if (!file) return false;
  auto symbol = steps.image(*file);
  // Without a symbol no STYLE is added and the caller is told so, just as when point-file is
  // missing.
  if (!symbol) return false;
  Block style{"STYLE", {}};
  style.Add("Symbol", *symbol);
  style.AddNonNil("Opacity", fmtOpacity(p.GetFloat("point-opacity")));
  cls.Add("", style);
  return true;
}

// Fakes a raised building with three styles. MapServer draws the styles of a class in order, so
// the roof has to be added last to lie over the others.
bool Map::addBuildingSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps&) const {
  auto fill = props(rule).GetColor("building-fill");
  if (!fill) return false;
  std::string fillText = *fmtColor(fill);
  // The edges use the fill darkened by 0.15, so they stay visible against a roof of the plain fill
  // colour.
  std::string dark = *fmtColor(color::Darken(*fill, 0.15));
  Block roofShadow{"STYLE", {}};
  roofShadow.Add("Width", "2");
  // Negative y offsets move a shape up the picture: the outline at -1.5 fills the gap between the
  // ground outline at 0 and the roof at -3.
  roofShadow.Add("Offset", "-0.5 -1.5");
  roofShadow.Add("Outlinecolor", dark);
  roofShadow.Add("Linecap", "SQUARE");
  roofShadow.Add("Linejoin", "MITER");
  Block walls{"STYLE", {}};
  walls.Add("Width", "2");
  walls.Add("Outlinecolor", dark);
  walls.Add("Linecap", "SQUARE");
  walls.Add("Linejoin", "MITER");
  Block roof{"STYLE", {}};
  roof.Add("Width", "1");
  roof.Add("Offset", "-0.5 -3");
  // Only the roof has a Color and is filled; the two styles under it draw outlines.
  roof.Add("Color", fillText);
  roof.Add("Outlinecolor", dark);
  roof.Add("Linecap", "SQUARE");
  roof.Add("Linejoin", "MITER");
  cls.Add("", roofShadow);
  cls.Add("", walls);
  cls.Add("", roof);
  return true;
}

}  // namespace quorbel::builder::mapserver
