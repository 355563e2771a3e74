#include "builder/mapserver/layer.h"

#include <algorithm>
#include <memory>

#include "base/log.h"
#include "base/text.h"
#include "builder/layer_zoom.h"
#include "builder/mapserver/format.h"
#include "builder/mapserver/map.h"

namespace quorbel::builder::mapserver {
namespace {

const std::vector<std::string> kPrefixes = {
    "line-", "polygon-", "polygon-pattern-", "text-", "shield-", "marker-", "point-", "building-",
};

// A field as it may stand inside a MapServer attribute reference: "]" would
// end the reference and a line break the statement, and MapServer has no way
// to write either inside one, so they are dropped.
std::string bindingName(const std::string& field) {
  std::string out;
  for (char c : field) {
    if (c != ']' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

struct classGroup {
  std::string name;
  std::vector<Block> classes;
};

}  // namespace

void addScaleLimits(Block& b, mss::ZoomRange z) {
  int first = z.First();
  int last = z.Last();
  if (first > 0) {
    size_t row = std::min<size_t>(static_cast<size_t>(first), zoomRanges.size() - 1);
    b.Add("MaxScaleDenom", zoomRanges[row]);
  }
  if (last < 22) b.Add("MinScaleDenom", zoomRanges[static_cast<size_t>(last + 1)]);
}

std::string fmtFilters(const std::vector<mss::Filter>& filters) {
  // Written into one text: every rule of a layer has its expression.
  std::string out;
  if (filters.size() > 1) out += '(';
  for (size_t i = 0; i < filters.size(); ++i) {
    const mss::Filter& f = filters[i];
    if (i > 0) out += " AND ";
    out += '(';
    const std::string field = "[" + bindingName(f.Field) + "]";
    const std::string* text = f.Value.text();
    out += text ? quoteExpressionString(field, '\'') : field;
    out += ' ';
    out += mss::String(f.CompOp);
    out += ' ';
    if (auto n = f.Value.number()) {
      out += base::FormatPositional(*n);
    } else if (text) {
      out += quoteExpressionString(*text, '"');
    } else {
      out += "null";
    }
    out += ')';
  }
  if (filters.size() > 1) out += ')';
  return out;
}

std::string_view layerTypeKeyword(mml::GeometryType t) {
  switch (t) {
    case mml::GeometryType::LineString:
      return "LINE";
    case mml::GeometryType::Polygon:
      return "POLYGON";
    case mml::GeometryType::Point:
      return "POINT";
    default:
      return "";
  }
}

void Map::AddLayer(mml::Layer layer, std::vector<mss::Rule> rules) {
  if (rules.empty()) return;
  std::string_view type = layerTypeKeyword(layer.Type);
  if (type.empty()) {
    base::Log("unknown geometry type for layer " + layer.ID);
    return;
  }

  std::vector<classGroup> groups;
  classGroup current;
  for (const mss::Rule& rule : rules) {
    std::string name = rule.Layer;
    if (!rule.Attachment.empty()) name += "-" + rule.Attachment;
    if (name != current.name) {
      if (!current.classes.empty()) groups.push_back(std::move(current));
      current = classGroup{name, {}};
    }
    auto [cls, wrote] = newClass(rule, type);
    if (wrote) current.classes.push_back(std::move(cls));
  }
  if (!current.classes.empty()) groups.push_back(std::move(current));

  const mss::ZoomRange z = LayerZoom(layer, rules);
  for (classGroup& g : groups) {
    Block lay{"LAYER", {}};
    // Quoted: a bare name that spells a mapfile keyword (points, text,
    // data) or starts with a digit would not load.
    lay.Add("Name", quoteString(g.name));
    if (z == mss::InvalidZoom) {
      // The project's limits exclude every level the rules draw at: an
      // upper limit below the lower one, met by no scale.
      lay.Add("MaxScaleDenom", zoomRanges.back());
      lay.Add("MinScaleDenom", zoomRanges.front());
    } else {
      addScaleLimits(lay, z);
    }
    lay.Add("Status", layer.Active ? "ON" : "OFF");
    lay.Add("Type", std::string(type));
    addDatasource(lay, layer.Datasource, rules, &g == &groups.front() ? &layer.ID : nullptr);
    for (Block& c : g.classes) lay.Add("", std::make_shared<const Block>(std::move(c)));
    layers_.Add("", std::make_shared<const Block>(std::move(lay)));
  }
}

std::pair<Block, bool> Map::newClass(const mss::Rule& rule, std::string_view layerType) {
  Block cls{"CLASS", {}};
  if (rule.Zoom != mss::AllZoom) cls.Add("", "# " + rule.Zoom.String());
  addScaleLimits(cls, rule.Zoom);
  std::string expr = fmtFilters(rule.Filters);
  if (!expr.empty()) cls.Add("Expression", expr);

  bool wrote = false;
  if (!rule.Properties) return {std::move(cls), false};
  mss::Properties& props = *rule.Properties;
  bool isLine = layerType == "LINE";
  bool isPolygon = layerType == "POLYGON";
  for (const mss::Prefix& p : mss::SortedPrefixes(props, kPrefixes)) {
    props.SetDefaultInstance(p.Instance);
    bool w = false;
    if (p.Name == "line-") {
      if (isPolygon) {
        w = addPolygonOutlineSymbolizer(cls, rule);
      } else if (isLine) {
        w = addLineSymbolizer(cls, rule);
      }
    } else if (p.Name == "polygon-") {
      if (isPolygon) w = addPolygonSymbolizer(cls, rule);
    } else if (p.Name == "polygon-pattern-") {
      w = addPolygonPatternSymbolizer(cls, rule);
    } else if (p.Name == "point-") {
      w = addPointSymbolizer(cls, rule);
    } else if (p.Name == "building-") {
      w = addBuildingSymbolizer(cls, rule);
    } else if (p.Name == "text-") {
      w = addTextSymbolizer(cls, rule, isLine);
    } else if (p.Name == "shield-") {
      w = addShieldSymbolizer(cls, rule);
    } else if (p.Name == "marker-") {
      w = addMarkerSymbolizer(cls, rule, isLine);
    }
    props.SetDefaultInstance("");
    wrote = wrote || w;
  }
  return {std::move(cls), wrote};
}

}  // namespace quorbel::builder::mapserver
