// The element records of a Mapnik style document, one record per element,
// and their text form. Fields are listed in the order in which the text form
// writes them; an absent optional attribute is left out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/file.h"
#include "builder/mapnik/xml_writer.h"

namespace quorbel::builder::mapnik {

using OptText = std::optional<std::string>;

struct Parameter {
  std::string Name;   // attribute "name"
  std::string Value;  // text content
  bool operator==(const Parameter&) const = default;
};

struct Font {
  std::string FaceName;  // "face-name"
};

struct FontSet {
  std::string Name;
  std::vector<Font> Fonts;
};

struct LineSymbolizer {
  // Mapnik reads the last three under "rasterizer", "simplify", "smooth".
  OptText Clip, Color, Dasharray, Gamma, GammaMethod, Linecap, Linejoin, Offset, Opacity,
      Rasterizer, Simplify, Smooth, Width;
};

struct PolygonSymbolizer {
  OptText Clip, Color, Gamma, GammaMethod, Opacity, Rasterizer, Simplify, Smooth;
};

struct PointSymbolizer {
  OptText AllowOverlap, File, Opacity, Transform, IgnorePlacement;
};

struct PolygonPatternSymbolizer {
  OptText File, Alignment;
};

struct BuildingSymbolizer {
  OptText Fill, Height, FillOpacity;
};

struct TextSymbolizer {
  OptText AllowOverlap, AvoidEdges, CharacterSpacing, Clip, Dx, Dy, FaceName, Fill, FontsetName,
      HaloFill, HaloRadius, LineSpacing, MinimumDistance, MinimumPadding;
  OptText Name;  // the label expression, written as text content
  OptText Opacity, Placement, Size, Spacing, TextTransform, WrapBefore, WrapCharacter, WrapWidth;
};

struct ShieldSymbolizer {
  // Dx and Dy ("dx", "dy") place the text; TextDx and TextDy are written as
  // "shield-dx" and "shield-dy" and place the image, as Mapnik reads them.
  OptText AllowOverlap, AvoidEdges, CharacterSpacing, Clip, Dx, Dy, FaceName, File, Fill,
      FontsetName, HaloFill, HaloRadius, LineSpacing, MinimumDistance, MinimumPadding;
  OptText Name;  // text content
  OptText Opacity, Placement, Size, Spacing, TextDx, TextDy, TextOpacity, TextTransform, WrapBefore,
      WrapCharacter, WrapWidth;
};

struct MarkersSymbolizer {
  OptText AllowOverlap, File, Fill, Height, MarkerType, Opacity, Placement, Spacing, Stroke,
      StrokeWidth, Transform, Width;
};

struct Stop {
  std::string Value;  // "value", always written
  std::string Color;  // "color", always written
};

struct RasterSymbolizer {
  OptText CompOp, DefaultColor, DefaultMode, Epsilon, FilterFactor, MeshSize, Opacity, Scaling;
  std::vector<Stop> Stops;  // child elements "stop"
};

// A symbolizer in an allocation of its own size. The kinds differ in size by
// up to ten times and a large style holds thousands of symbolizers; in one
// variant each would take the size of the largest kind.
template <class T>
class Boxed {
 public:
  Boxed(T v) : p_(std::make_unique<T>(std::move(v))) {}  // NOLINT: converts like T
  Boxed(const Boxed& o) : p_(std::make_unique<T>(*o.p_)) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& o) {
    p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  const T& operator*() const { return *p_; }
  T& operator*() { return *p_; }
  const T* operator->() const { return p_.get(); }
  T* operator->() { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

using Symbolizer =
    std::variant<Boxed<LineSymbolizer>, Boxed<PolygonSymbolizer>, Boxed<PointSymbolizer>,
                 Boxed<PolygonPatternSymbolizer>, Boxed<BuildingSymbolizer>, Boxed<TextSymbolizer>,
                 Boxed<ShieldSymbolizer>, Boxed<MarkersSymbolizer>, Boxed<RasterSymbolizer>>;

struct Rule {
  std::string Zoom;           // a comment; not written when empty
  int64_t MaxScaleDenom = 0;  // "MaxScaleDenominator"; not written when 0
  int64_t MinScaleDenom = 0;  // "MinScaleDenominator"; not written when 0
  std::string Filter;         // "Filter"; not written when empty
  std::vector<Symbolizer> Symbolizers;
};

struct Style {
  std::string Name;
  std::string FilterMode;  // always written
  OptText CompOp;
  std::optional<double> Opacity;  // in the general number form
  std::vector<Rule> Rules;
};

struct Layer {
  std::string Name;
  OptText SRS;
  std::string Status;         // not written when empty
  int64_t MaxZoom = 0;        // "maxzoom"; not written when 0
  int64_t MinZoom = 0;        // "minzoom"
  int64_t MaxScaleDenom = 0;  // "maximum-scale-denominator"
  int64_t MinScaleDenom = 0;  // "minimum-scale-denominator"
  std::string GroupBy;        // "group-by"; not written when empty
  std::vector<std::string> StyleNames;
  std::optional<std::vector<Parameter>> Datasource;
};

struct XMLMap {
  std::string SRS;  // always written
  OptText BgColor;
  std::vector<Parameter> Parameters;  // the element is written even when empty
  std::vector<FontSet> FontSets;
  std::vector<Style> Styles;
  std::vector<Layer> Layers;
};

// Appends the text form of the document, made in parts for drain (see
// base::TextMaker; drain may be null): no XML declaration, no line feed
// after the closing tag of "Map". The styles' text is made by `styles`
// (from AppendStyles), in place of m.Styles.
void AppendDocument(std::string& out, const XMLMap& m, const base::TextMaker& styles,
                    const base::Drain& drain);

// Appends the text of styles as the document writes them inside "Map",
// which has a child by then; with holes, the values of their fields are
// left out (see XmlHoles).
void AppendStyles(std::string& out, std::span<const Style> styles, XmlHoles* holes = nullptr);

}  // namespace quorbel::builder::mapnik
