// The symbolizer elements of a rule. Each writer reads the rule's properties
// at the instance newRule selected, each with one exact kind: a property
// that is missing or of another kind leaves its attribute out.
#include "builder/mapnik/format.h"
#include "builder/mapnik/keywords.h"
#include "builder/mapnik/map.h"

namespace quorbel::builder::mapnik {

namespace {

// Typed reads of one rule's properties, converted to attribute texts.
struct reader {
  // Both members are references, so a reader must not outlive the rule's properties or the
  // caller's step list. Each add function makes its own for the length of one call.
  const mss::Properties& p;
  Map::sharedSteps& steps;

  OptText number(const char* name) const { return fmtFloat(p.GetFloat(name)); }
  OptText color(const char* name) const { return fmtColor(p.GetColor(name)); }
  OptText boolean(const char* name) const { return fmtBool(p.GetBool(name)); }
  // Keywords Mapnik refuses read as absent, so the rest of the map loads.
  OptText text(const char* name) const { return acceptedText(p, name, steps); }
  OptText pattern(const char* name) const { return fmtPattern(p.GetFloatList(name)); }
  OptText label(const char* name) const { return fmtField(p.GetFieldList(name)); }
};

// Puts s into the rule; the placed symbolizer's fields stay where they are.
template <class T>
T& place(Rule& out, T s) {
  out.Symbolizers.push_back(std::move(s));
  // Callers store the address of a field of this object in notes.steps, and more symbolizers may
  // be pushed before that address is used. The reference therefore has to point at the boxed
  // object, not at the vector's element, which moves when the vector grows.
  return *std::get<Boxed<T>>(out.Symbolizers.back());
}

}  // namespace

// The presence of line-width decides whether the rule gets a line: a rule with only line-color
// leaves out unchanged. The value itself is not tested. r.Properties must be set, here and in the
// other writers, since it is dereferenced first.
void Map::addLineSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const {
  reader get{*r.Properties, notes.steps};
  OptText width = get.number("line-width");
  if (!width) return;
  LineSymbolizer s;
  s.Width = width;
  s.Clip = get.boolean("line-clip");
  s.Color = get.color("line-color");
  s.Dasharray = get.pattern("line-dasharray");
  s.Gamma = get.number("line-gamma");
  s.GammaMethod = get.text("line-gamma-method");
  s.Linecap = get.text("line-cap");
  s.Linejoin = get.text("line-join");
  s.Offset = get.number("line-offset");
  s.Opacity = get.number("line-opacity");
  s.Rasterizer = get.text("line-rasterizer");
  s.Simplify = get.number("line-simplify");
  s.Smooth = get.number("line-smooth");
  // Each field set above already holds its final text, so no address has to be kept and a plain
  // push is enough, unlike the writers that go through place.
  out.Symbolizers.push_back(std::move(s));
}

// Here polygon-fill is the deciding property: a rule with polygon-opacity alone adds no polygon,
// and the opacity is then not even read.
void Map::addPolygonSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const {
  reader get{*r.Properties, notes.steps};
  OptText fill = get.color("polygon-fill");
  if (!fill) return;
  PolygonSymbolizer s;
  s.Color = fill;
  s.Opacity = get.number("polygon-opacity");
  s.Gamma = get.number("polygon-gamma");
  s.GammaMethod = get.text("polygon-gamma-method");
  out.Symbolizers.push_back(std::move(s));
}

// Without point-file nothing is added. With it the symbolizer is placed with File still unset, and
// an image step carries the name together with the address of that field.
void Map::addPointSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const {
  reader get{*r.Properties, notes.steps};
  OptText file = get.text("point-file");
  if (!file) return;
  PointSymbolizer s;
  s.AllowOverlap = get.boolean("point-allow-overlap");
  s.Opacity = get.number("point-opacity");
  s.Transform = get.text("point-transform");
  s.IgnorePlacement = get.boolean("point-ignore-placement");
  // The symbolizer has to be placed before the address of File is taken: s is a local, and a
  // pointer into it would dangle after the return. The braces evaluate left to right, and file is
  // moved out last because it is not needed again.
  notes.steps.push_back(
      {&place(out, std::move(s)).File, sharedStep::kind::image, std::move(*file), {}});
}

// Works as the point writer does: polygon-pattern-file decides, and its name goes into an image
// step instead of into the symbolizer.
void Map::addPolygonPatternSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const {
  reader get{*r.Properties, notes.steps};
  OptText file = get.text("polygon-pattern-file");
  if (!file) return;
  PolygonPatternSymbolizer s;
  s.Alignment = get.text("polygon-pattern-alignment");
  notes.steps.push_back(
      {&place(out, std::move(s)).File, sharedStep::kind::image, std::move(*file), {}});
}

// A building needs building-fill; the height is optional, and its attribute is left out when the
// rule has none.
void Map::addBuildingSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const {
  reader get{*r.Properties, notes.steps};
  OptText fill = get.color("building-fill");
  if (!fill) return;
  BuildingSymbolizer s;
  s.Fill = fill;
  s.Height = get.number("building-height");
  out.Symbolizers.push_back(std::move(s));
}

// Three things must be there for a text to be placed: text-size, a font face and a non-empty
// text-name. A missing size returns before the faces are read, so it notes no font set, whereas a
// missing name still notes one.
void Map::addTextSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const {
  reader get{*r.Properties, notes.steps};
  OptText size = get.number("text-size");
  if (!size) return;
  TextSymbolizer s;
  s.Size = size;
  s.Fill = get.color("text-fill");
  s.Name = get.label("text-name");
  s.Placement = get.text("text-placement");
  s.HaloFill = get.color("text-halo-fill");
  s.HaloRadius = get.number("text-halo-radius");
  s.Opacity = get.number("text-opacity");
  s.WrapCharacter = get.text("text-wrap-character");
  s.WrapBefore = get.boolean("text-wrap-before");
  s.WrapWidth = get.number("text-wrap-width");
  s.Dx = get.number("text-dx");
  s.Dy = get.number("text-dy");
  s.CharacterSpacing = get.number("text-character-spacing");
  s.LineSpacing = get.number("text-line-spacing");
  s.AllowOverlap = get.boolean("text-allow-overlap");
  s.Spacing = get.number("text-spacing");
  s.MinimumDistance = get.number("text-min-distance");
  s.Clip = get.boolean("text-clip");
  s.TextTransform = get.text("text-transform");
  auto faces = facesOf(*r.Properties, "text-face-name", notes);
  // Mapnik refuses a whole document with a text symbolizer that names no font.
  if (!faces || !s.Name || s.Name->empty()) {
    // Its font set is numbered all the same.
    if (faces) notes.steps.push_back({nullptr, sharedStep::kind::fontSet, {}, std::move(faces)});
    // The step noted just above has a null target because no symbolizer was placed, so whatever
    // works through the steps must accept a font set that has no field to fill.
    return;
  }
  // FontsetName is left unset in the placed symbolizer; the step holds its address and the faces
  // the set is made of.
  notes.steps.push_back(
      {&place(out, std::move(s)).FontsetName, sharedStep::kind::fontSet, {}, std::move(faces)});
}

// Needs both shield-file and a font face, and notes two steps for one symbolizer. An empty or
// missing shield-name does not stop it, unlike in the text writer.
void Map::addShieldSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const {
  reader get{*r.Properties, notes.steps};
  OptText file = get.text("shield-file");
  if (!file) return;
  // Mapnik refuses a whole document with a shield that names no font, with
  // or without text; such a shield is left out before its image is looked up.
  auto faces = facesOf(*r.Properties, "shield-face-name", notes);
  // Nothing has been placed and no image step noted at this point, so the file name read above is
  // simply dropped.
  if (!faces) return;
  ShieldSymbolizer s;
  s.Size = get.number("shield-size");
  s.Fill = get.color("shield-fill");
  s.Name = get.label("shield-name");
  s.Placement = get.text("shield-placement");
  s.TextOpacity = get.number("shield-opacity");
  // The one property shield-opacity feeds both fields: a value of 0.5 is written for each, and a
  // missing one leaves both attributes out.
  s.Opacity = s.TextOpacity;
  s.Clip = get.boolean("shield-clip");
  s.AllowOverlap = get.boolean("shield-allow-overlap");
  s.AvoidEdges = get.boolean("shield-avoid-edges");
  s.HaloFill = get.color("shield-halo-fill");
  s.HaloRadius = get.number("shield-halo-radius");
  s.CharacterSpacing = get.number("shield-character-spacing");
  s.WrapCharacter = get.text("shield-wrap-character");
  s.WrapBefore = get.boolean("shield-wrap-before");
  s.WrapWidth = get.number("shield-wrap-width");
  s.LineSpacing = get.number("shield-line-spacing");
  // Mapnik places the image by shield-dx/shield-dy and the text by dx/dy.
  s.TextDx = get.number("shield-dx");
  s.TextDy = get.number("shield-dy");
  s.Dx = get.number("shield-text-dx");
  s.Dy = get.number("shield-text-dy");
  s.Spacing = get.number("shield-spacing");
  s.MinimumDistance = get.number("shield-min-distance");
  s.MinimumPadding = get.number("shield-min-padding");
  // Placed once and kept by reference, since two of its fields are filled through steps; calling
  // place for each step would add the shield twice.
  ShieldSymbolizer& placed = place(out, std::move(s));
  notes.steps.push_back({&placed.File, sharedStep::kind::image, std::move(*file), {}});
  notes.steps.push_back({&placed.FontsetName, sharedStep::kind::fontSet, {}, std::move(faces)});
}

// No property is required here: each call places one symbolizer, even for a rule without marker
// properties, so the caller decides whether a rule has a marker. The two branches differ in which
// properties they read.
void Map::addMarkerSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const {
  reader get{*r.Properties, notes.steps};
  MarkersSymbolizer s;
  OptText file = get.text("marker-file");
  // An image marker has no use for marker-type and the outline properties, so they are read only
  // in the other branch.
  if (file) {
    s.Height = get.number("marker-height");
    s.Width = get.number("marker-width");
    s.Opacity = get.number("marker-opacity");
    s.Fill = get.color("marker-fill");
    s.Placement = get.text("marker-placement");
    s.Transform = get.text("marker-transform");
    s.Spacing = get.number("marker-spacing");
  } else {
    s.MarkerType = get.text("marker-type");
    // A marker without a file needs a shape, so a missing or refused marker-type becomes an
    // ellipse.
    if (!s.MarkerType) s.MarkerType = "ellipse";
    s.Width = get.number("marker-width");
    s.Height = get.number("marker-height");
    s.Fill = get.color("marker-fill");
    s.Opacity = get.number("marker-opacity");
    s.Placement = get.text("marker-placement");
    s.Transform = get.text("marker-transform");
    s.Spacing = get.number("marker-spacing");
    s.Stroke = get.color("marker-line-color");
    s.StrokeWidth = get.number("marker-line-width");
    s.AllowOverlap = get.boolean("marker-allow-overlap");
  }
  MarkersSymbolizer& placed = place(out, std::move(s));
  // Only an image marker has a file to look up; for a shape, File stays unset and its attribute is
  // left out.
  if (file) notes.steps.push_back({&placed.File, sharedStep::kind::image, std::move(*file), {}});
}

// A raster is placed unless its opacity is exactly 0, so a rule with no raster properties still
// gets one with the optional fields unset.
void Map::addRasterSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const {
  const mss::Properties& p = *r.Properties;
  reader get{p, notes.steps};
  // Read as a number, not through get, because the test needs the value: 0 draws nothing and adds
  // nothing, 0.5 is written, and a missing opacity places the raster without the attribute.
  std::optional<double> opacity = p.GetFloat("raster-opacity");
  if (opacity && *opacity == 0) return;
  RasterSymbolizer s;
  // Stops keep the order of the list; without a list Stops stays empty.
  if (auto stops = p.GetStopList("raster-colorizer-stops")) {
    for (const mss::Stop& st : *stops) {
      s.Stops.push_back(Stop{std::to_string(st.Value), st.Color.String()});
    }
  }
  s.Opacity = fmtFloat(opacity);
  s.Epsilon = get.number("raster-epsilon");
  s.MeshSize = get.number("raster-mesh-size");
  s.FilterFactor = get.number("raster-filter-factor");
  s.CompOp = get.text("raster-comp-op");
  s.Scaling = get.text("raster-scaling");
  s.DefaultMode = get.text("raster-colorizer-default-mode");
  s.DefaultColor = get.color("raster-colorizer-default-color");
  out.Symbolizers.push_back(std::move(s));
}

}  // namespace quorbel::builder::mapnik
