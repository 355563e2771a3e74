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
  std::vector<std::shared_ptr<const Block>> classes;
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

uint8_t geometryBit(mml::GeometryType t) {
  switch (t) {
    case mml::GeometryType::LineString:
      return kLineBit;
    case mml::GeometryType::Polygon:
      return kPolygonBit;
    case mml::GeometryType::Point:
      return kPointBit;
    default:
      return 0;
  }
}

void Map::AddLayer(mml::Layer layer, std::vector<mss::Rule> rules) {
  if (rules.empty()) return;
  std::unique_ptr<Prepared> prepared = PrepareLayer(rules);
  CommitLayer(std::move(layer), std::move(rules), std::move(prepared));
}

std::unique_ptr<LayerPreparer::Prepared> Map::PrepareLayer(std::vector<mss::Rule>& rules) const {
  auto p = std::make_unique<preparedLayer>();
  p->classes.reserve(rules.size());
  for (const mss::Rule& rule : rules) p->classes.push_back(newClass(rule, p->steps));
  // The LAYER blocks need only zoom ranges, filters and names.
  for (mss::Rule& r : rules) r.Properties.reset();
  return p;
}

void Map::CommitLayer(mml::Layer layer, std::vector<mss::Rule> rules,
                      std::unique_ptr<Prepared> prepared) {
  if (rules.empty()) return;
  std::string_view type = layerTypeKeyword(layer.Type);
  if (type.empty()) {
    base::Log("unknown geometry type for layer " + layer.ID);
    return;
  }
  const uint8_t bit = geometryBit(layer.Type);
  auto& p = static_cast<preparedLayer&>(*prepared);
  const std::vector<std::string> slotValues = doSteps(p.steps, bit);

  std::vector<classGroup> groups;
  classGroup current;
  for (size_t i = 0; i < rules.size(); ++i) {
    const mss::Rule& rule = rules[i];
    std::string name = rule.Layer;
    if (!rule.Attachment.empty()) name += "-" + rule.Attachment;
    if (name != current.name) {
      if (!current.classes.empty()) groups.push_back(std::move(current));
      current = classGroup{name, {}};
    }
    const preparedClass& c = p.classes[i];
    if ((c.wrote & bit) == 0) continue;
    auto cls = std::make_shared<Block>(Block{"CLASS", {}});
    if (c.head) cls->Add("", c.head);
    for (const preparedClass::part& part : c.parts) {
      if (part.types & bit) cls->Add("", part.text);
    }
    current.classes.push_back(std::move(cls));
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
    for (std::shared_ptr<const Block>& c : g.classes) lay.Add("", std::move(c));
    layers_.Add("", std::make_shared<const Rendered>(lay.Render(&slotValues)));
  }
}

Map::preparedClass Map::newClass(const mss::Rule& rule, sharedSteps& steps) const {
  preparedClass c;
  Block head;
  if (rule.Zoom != mss::AllZoom) head.Add("", "# " + rule.Zoom.String());
  addScaleLimits(head, rule.Zoom);
  std::string expr = fmtFilters(rule.Filters);
  if (!expr.empty()) head.Add("Expression", std::move(expr));
  if (!head.items.empty()) c.head = std::make_shared<const Rendered>(head.Render());

  if (!rule.Properties) return c;
  mss::Properties& props = *rule.Properties;
  // Each translator runs for the geometry types it is written for; those
  // whose text differs by type run once for each.
  auto run = [&](uint8_t types, auto translate) {
    steps.types = types;
    Block out;
    if (translate(out)) {
      c.wrote |= types;
      c.parts.push_back({types, std::make_shared<const Rendered>(out.Render())});
    }
    steps.types = kAnyGeometry;
  };
  for (const mss::Prefix& p : mss::SortedPrefixes(props, kPrefixes)) {
    props.SetDefaultInstance(p.Instance);
    if (p.Name == "line-") {
      run(kPolygonBit, [&](Block& b) { return addPolygonOutlineSymbolizer(b, rule, steps); });
      run(kLineBit, [&](Block& b) { return addLineSymbolizer(b, rule, steps); });
    } else if (p.Name == "polygon-") {
      run(kPolygonBit, [&](Block& b) { return addPolygonSymbolizer(b, rule, steps); });
    } else if (p.Name == "polygon-pattern-") {
      run(kAnyGeometry, [&](Block& b) { return addPolygonPatternSymbolizer(b, rule, steps); });
    } else if (p.Name == "point-") {
      run(kAnyGeometry, [&](Block& b) { return addPointSymbolizer(b, rule, steps); });
    } else if (p.Name == "building-") {
      run(kAnyGeometry, [&](Block& b) { return addBuildingSymbolizer(b, rule, steps); });
    } else if (p.Name == "text-") {
      run(kLineBit, [&](Block& b) { return addTextSymbolizer(b, rule, true, steps); });
      run(kPolygonBit | kPointBit,
          [&](Block& b) { return addTextSymbolizer(b, rule, false, steps); });
    } else if (p.Name == "shield-") {
      run(kAnyGeometry, [&](Block& b) { return addShieldSymbolizer(b, rule, steps); });
    } else if (p.Name == "marker-") {
      run(kLineBit, [&](Block& b) { return addMarkerSymbolizer(b, rule, true, steps); });
      run(kPolygonBit | kPointBit,
          [&](Block& b) { return addMarkerSymbolizer(b, rule, false, steps); });
    }
    props.SetDefaultInstance("");
  }
  return c;
}

}  // namespace quorbel::builder::mapserver
