/*
 * Writes a Mapnik style document as XML from the structures of an XMLMap. AppendDocument opens the
 * Map element with its parameters and font sets, lets a callback append the styles, then writes
 * the layers and closes Map. AppendStyles produces the text of the styles on their own, with a
 * writer told that it stands inside Map. Both work through one XmlWriter per call, which the emit
 * functions share by reference, so each Start must meet its End in nesting order.
 */
#include "builder/mapnik/document.h"

#include "base/file.h"
#include "base/text.h"
#include "builder/mapnik/xml_writer.h"

namespace quorbel::builder::mapnik {

namespace {

// Attributes holding a number that is left out when zero.
OptText nonZero(int64_t v) {
  // A missing value drops the attribute, so 0 in these fields reads as not set: 0 gives nothing,
  // 12 gives "12".
  if (v == 0) return std::nullopt;
  return std::to_string(v);
}

OptText nonEmpty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// For elements without text or children. Those that have some call Start and End themselves and
// write the content in between.
void emptyElement(XmlWriter& w, std::string_view name, std::initializer_list<XmlAttr> attrs) {
  w.Start(name, attrs);
  w.End();
}

// Visitor with one overload per symbolizer type, chosen at compile time by the std::visit in
// emitRule. A type added to the variant needs its own overload here. The attribute lists hand over
// addresses of the optional fields, so an unset field leaves its attribute out and the symbolizer
// must outlive the Start call.
struct symbolizerEmitter {
  XmlWriter& w;

  // Color and Opacity carry the stroke- names for a line, while the polygon overload writes the
  // same two fields as fill and fill-opacity.
  void operator()(const LineSymbolizer& s) const {
    emptyElement(w, "LineSymbolizer",
                 {{"clip", &s.Clip},
                  {"stroke", &s.Color},
                  {"stroke-dasharray", &s.Dasharray},
                  {"stroke-gamma", &s.Gamma},
                  {"stroke-gamma-method", &s.GammaMethod},
                  {"stroke-linecap", &s.Linecap},
                  {"stroke-linejoin", &s.Linejoin},
                  {"offset", &s.Offset},
                  {"stroke-opacity", &s.Opacity},
                  {"rasterizer", &s.Rasterizer},
                  {"simplify", &s.Simplify},
                  {"smooth", &s.Smooth},
                  {"stroke-width", &s.Width}});
  }
  void operator()(const PolygonSymbolizer& s) const {
    emptyElement(w, "PolygonSymbolizer",
                 {{"clip", &s.Clip},
                  {"fill", &s.Color},
                  {"gamma", &s.Gamma},
                  {"gamma-method", &s.GammaMethod},
                  {"fill-opacity", &s.Opacity},
                  {"rasterizer", &s.Rasterizer},
                  {"simplify", &s.Simplify},
                  {"smooth", &s.Smooth}});
  }
  void operator()(const PointSymbolizer& s) const {
    emptyElement(w, "PointSymbolizer",
                 {{"allow-overlap", &s.AllowOverlap},
                  {"file", &s.File},
                  {"opacity", &s.Opacity},
                  {"transform", &s.Transform},
                  {"ignore-placement", &s.IgnorePlacement}});
  }
  void operator()(const PolygonPatternSymbolizer& s) const {
    emptyElement(w, "PolygonPatternSymbolizer", {{"file", &s.File}, {"alignment", &s.Alignment}});
  }
  void operator()(const BuildingSymbolizer& s) const {
    emptyElement(w, "BuildingSymbolizer",
                 {{"fill", &s.Fill}, {"height", &s.Height}, {"fill-opacity", &s.FillOpacity}});
  }
  void operator()(const TextSymbolizer& s) const {
    w.Start("TextSymbolizer", {{"allow-overlap", &s.AllowOverlap},
                               {"avoid-edges", &s.AvoidEdges},
                               {"character-spacing", &s.CharacterSpacing},
                               {"clip", &s.Clip},
                               {"dx", &s.Dx},
                               {"dy", &s.Dy},
                               {"face-name", &s.FaceName},
                               {"fill", &s.Fill},
                               {"fontset-name", &s.FontsetName},
                               {"halo-fill", &s.HaloFill},
                               {"halo-radius", &s.HaloRadius},
                               {"line-spacing", &s.LineSpacing},
                               {"minimum-distance", &s.MinimumDistance},
                               {"minimum-padding", &s.MinimumPadding},
                               {"opacity", &s.Opacity},
                               {"placement", &s.Placement},
                               {"size", &s.Size},
                               {"spacing", &s.Spacing},
                               {"text-transform", &s.TextTransform},
                               {"wrap-before", &s.WrapBefore},
                               {"wrap-character", &s.WrapCharacter},
                               {"wrap-width", &s.WrapWidth}});
    // Name becomes the element's text, not an attribute, so it has to come after Start and before
    // End. Without a Name the element is still written, with its attributes alone.
    if (s.Name) w.Text(*s.Name);
    w.End();
  }
  // A shield has two opacities: Opacity goes out as opacity and TextOpacity as text-opacity.
  void operator()(const ShieldSymbolizer& s) const {
    w.Start("ShieldSymbolizer", {{"allow-overlap", &s.AllowOverlap},
                                 {"avoid-edges", &s.AvoidEdges},
                                 {"character-spacing", &s.CharacterSpacing},
                                 {"clip", &s.Clip},
                                 {"dx", &s.Dx},
                                 {"dy", &s.Dy},
                                 {"face-name", &s.FaceName},
                                 {"file", &s.File},
                                 {"fill", &s.Fill},
                                 {"fontset-name", &s.FontsetName},
                                 {"halo-fill", &s.HaloFill},
                                 {"halo-radius", &s.HaloRadius},
                                 {"line-spacing", &s.LineSpacing},
                                 {"minimum-distance", &s.MinimumDistance},
                                 {"minimum-padding", &s.MinimumPadding},
                                 {"opacity", &s.Opacity},
                                 {"placement", &s.Placement},
                                 {"size", &s.Size},
                                 {"spacing", &s.Spacing},
                                 {"shield-dx", &s.TextDx},
                                 {"shield-dy", &s.TextDy},
                                 {"text-opacity", &s.TextOpacity},
                                 {"text-transform", &s.TextTransform},
                                 {"wrap-before", &s.WrapBefore},
                                 {"wrap-character", &s.WrapCharacter},
                                 {"wrap-width", &s.WrapWidth}});
    if (s.Name) w.Text(*s.Name);
    w.End();
  }
  void operator()(const MarkersSymbolizer& s) const {
    emptyElement(w, "MarkersSymbolizer",
                 {{"allow-overlap", &s.AllowOverlap},
                  {"file", &s.File},
                  {"fill", &s.Fill},
                  {"height", &s.Height},
                  {"marker-type", &s.MarkerType},
                  {"opacity", &s.Opacity},
                  {"placement", &s.Placement},
                  {"spacing", &s.Spacing},
                  {"stroke", &s.Stroke},
                  {"stroke-width", &s.StrokeWidth},
                  {"transform", &s.Transform},
                  {"width", &s.Width}});
  }
  void operator()(const RasterSymbolizer& s) const {
    w.Start("RasterSymbolizer", {{"comp-op", &s.CompOp},
                                 {"default-color", &s.DefaultColor},
                                 {"default-mode", &s.DefaultMode},
                                 {"epsilon", &s.Epsilon},
                                 {"filter-factor", &s.FilterFactor},
                                 {"mesh-size", &s.MeshSize},
                                 {"opacity", &s.Opacity},
                                 {"scaling", &s.Scaling}});
    // The stops are children of RasterSymbolizer, written in list order before it is closed.
    // StartPlain takes the texts themselves and not addresses of optionals, so a stop has both
    // attributes each time.
    for (const Stop& stop : s.Stops) {
      w.StartPlain("stop", {{"value", stop.Value}, {"color", stop.Color}});
      w.End();
    }
    w.End();
  }
};

// Serves both the map's Parameters and a layer's Datasource. An empty list still writes the
// enclosing element.
void emitParameters(XmlWriter& w, std::string_view element, const std::vector<Parameter>& ps) {
  w.Start(element);
  for (const Parameter& p : ps) {
    w.StartPlain("Parameter", {{"name", p.Name}});
    w.Text(p.Value);
    w.End();
  }
  w.End();
}

void emitRule(XmlWriter& w, const Rule& r) {
  w.Start("Rule");
  if (!r.Zoom.empty()) w.Comment(r.Zoom);
  // Zero stands for no limit on that side: with MaxScaleDenom 0 and MinScaleDenom 1000,
  // MinScaleDenominator is the one element written.
  if (r.MaxScaleDenom != 0) w.Element("MaxScaleDenominator", std::to_string(r.MaxScaleDenom));
  if (r.MinScaleDenom != 0) w.Element("MinScaleDenominator", std::to_string(r.MinScaleDenom));
  if (!r.Filter.empty()) w.Element("Filter", r.Filter);
  // Symbolizers keep their list order, in which Mapnik draws them. The variant holds pointers or
  // handles that are dereferenced unchecked, so none may be null.
  for (const Symbolizer& s : r.Symbolizers)
    std::visit([&](const auto& b) { symbolizerEmitter{w}(*b); }, s);
  w.End();
}

void emitStyle(XmlWriter& w, const Style& s) {
  // The attribute list takes addresses of OptText, so values of other kinds are first put into
  // locals that live until Start has returned.
  OptText name = s.Name, mode = s.FilterMode, opacity;
  // The test is for presence, not value: an opacity of 0 is written, unlike the zero limits of
  // rules and layers.
  if (s.Opacity) opacity = base::FormatNumber(*s.Opacity);
  w.Start("Style",
          {{"name", &name}, {"filter-mode", &mode}, {"comp-op", &s.CompOp}, {"opacity", &opacity}});
  for (const Rule& r : s.Rules) emitRule(w, r);
  w.End();
}

void emitLayer(XmlWriter& w, const Layer& l) {
  OptText name = l.Name, status = nonEmpty(l.Status), maxZoom = nonZero(l.MaxZoom),
          minZoom = nonZero(l.MinZoom), maxScale = nonZero(l.MaxScaleDenom),
          minScale = nonZero(l.MinScaleDenom), groupBy = nonEmpty(l.GroupBy);
  w.Start("Layer", {{"name", &name},
                    {"srs", &l.SRS},
                    {"status", &status},
                    {"maxzoom", &maxZoom},
                    {"minzoom", &minZoom},
                    {"maximum-scale-denominator", &maxScale},
                    {"minimum-scale-denominator", &minScale},
                    {"group-by", &groupBy}});
  // These names tie the layer to the Style elements written earlier, so they must match the names
  // emitStyle gave them.
  for (const std::string& s : l.StyleNames) w.Element("StyleName", s);
  // A layer without a datasource gets no Datasource element, while one with an empty parameter
  // list gets an empty element.
  if (l.Datasource) emitParameters(w, "Datasource", *l.Datasource);
  w.End();
}

// Leaves Map open on return; emitTail must close it on the same writer.
void emitHead(XmlWriter& w, const XMLMap& m) {
  OptText srs = m.SRS;
  w.Start("Map", {{"srs", &srs}, {"background-color", &m.BgColor}});
  emitParameters(w, "Parameters", m.Parameters);
  // Font sets go ahead of the styles, whose text and shield symbolizers refer to them by
  // fontset-name.
  for (const FontSet& fs : m.FontSets) {
    w.StartPlain("FontSet", {{"name", fs.Name}});
    for (const Font& f : fs.Fonts) {
      w.StartPlain("Font", {{"face-name", f.FaceName}});
      w.End();
    }
    w.End();
  }
}

void emitTail(XmlWriter& w, const XMLMap& m) {
  // Mapnik draws layers in document order, later ones on top, so the order of m.Layers must be
  // kept.
  for (const Layer& l : m.Layers) emitLayer(w, l);
  // Closes the Map element that emitHead opened.
  w.End();
}

}  // namespace

// The text has no Map element of its own and belongs between the head and the tail of a document.
void AppendStyles(std::string& out, std::span<const Style> styles, XmlHoles* holes) {
  XmlWriter w(out, "Map");
  // Must come before the first style, so that the writer has the holes for all it writes.
  w.SetHoles(holes);
  for (const Style& s : styles) emitStyle(w, s);
}

void AppendDocument(std::string& out, const XMLMap& m, const base::TextMaker& styles,
                    const base::Drain& drain) {
  XmlWriter w(out);
  emitHead(w, m);
  // The callback gets the output string and not the writer, whose Map element is still open. It
  // must therefore append whole, balanced elements, and do so between head and tail, or the styles
  // would land outside Map or after the layers.
  styles(out, drain);
  emitTail(w, m);
}

}  // namespace quorbel::builder::mapnik
