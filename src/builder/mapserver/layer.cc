#include "builder/mapserver/layer.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "base/log.h"
#include "base/text.h"
#include "builder/layer_zoom.h"
#include "builder/mapserver/format.h"
#include "builder/mapserver/map.h"
#include "builder/rule_pieces.h"

namespace quorbel::builder::mapserver {
namespace {

// Properties under other prefixes, such as raster-opacity, write nothing. Each entry needs its own
// branch in newClass, or it is passed over there.
const std::vector<std::string> kPrefixes = {
    "line-", "polygon-", "polygon-pattern-", "text-", "shield-", "marker-", "point-", "building-",
};

// The translators of each prefix and the layer types they write for; the
// rules are translated for every type at once.
struct translator {
  const char* prefix;
  uint8_t types;
  bool (Map::*add)(Block&, const mss::Rule&, Map::sharedSteps&) const;
};
const translator kTranslators[] = {
    {"line-", kPolygonBit, &Map::addPolygonOutlineSymbolizer},
    {"line-", kLineBit, &Map::addLineSymbolizer},
    {"polygon-", kPolygonBit, &Map::addPolygonSymbolizer},
    {"polygon-pattern-", kAnyGeometry, &Map::addPolygonPatternSymbolizer},
    {"point-", kAnyGeometry, &Map::addPointSymbolizer},
    {"building-", kAnyGeometry, &Map::addBuildingSymbolizer},
    {"text-", kAnyGeometry, &Map::addTextSymbolizer},
    {"shield-", kAnyGeometry, &Map::addShieldSymbolizer},
    {"marker-", kAnyGeometry, &Map::addMarkerSymbolizer},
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

// The LAYER block's name: the rule's layer and attachment.
std::string groupName(const mss::Rule& rule) {
  if (rule.Attachment.empty()) return rule.Layer;
  return rule.Layer + "-" + rule.Attachment;
}

}  // namespace

void addScaleLimits(Block& b, mss::ZoomRange z) {
  int first = z.First();
  int last = z.Last();
  if (first > 0) {
    // Clamped because the range may start past the table: level 30 takes the last row.
    size_t row = std::min<size_t>(static_cast<size_t>(first), zoomRanges.size() - 1);
    b.Add("MaxScaleDenom", zoomRanges[row]);
  }
  // The lower limit of a level is the upper limit of the next: level 7 alone is bounded by rows 7
  // and 8. Here last + 1 is at most 22, so no clamp is needed.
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
    // The value decides the field's form: compared with a text, the reference is quoted as
    // '[type]'; with a number or null it stays bare, as in [a] > 5.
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
  bool first = true;
  ReadInPieces(
      rules,
      [&](size_t begin, size_t end) {
        preparedLayer piece;
        piece.classes.reserve(end - begin);
        for (size_t i = begin; i < end; ++i) addClass(piece, rules[i]);
        // Kept until the commit, without the room its growth left.
        piece.texts.back().text.shrink_to_fit();
        return piece;
      },
      [&](preparedLayer piece) {
        if (first) {
          *p = std::move(piece);
          p->classes.reserve(rules.size());
        } else {
          p->append(std::move(piece));
        }
        first = false;
      });
  // The LAYER blocks need only zoom ranges, filters and names.
  for (mss::Rule& r : rules) r.Properties.reset();
  return p;
}

namespace {
// A smaller text grows cheaply; room for the LAYER block's own lines.
constexpr size_t kReserveFrom = 64 << 10;
constexpr size_t kLayerLines = 4096;
}  // namespace

void Map::CommitLayer(mml::Layer layer, std::vector<mss::Rule> rules,
                      std::unique_ptr<Prepared> prepared) {
  if (rules.empty()) return;
  std::string_view type = layerTypeKeyword(layer.Type);
  if (type.empty()) {
    base::Log("unknown geometry type for layer " + layer.ID);
    return;
  }
  const uint8_t bit = geometryBit(layer.Type);
  const auto& p = static_cast<const preparedLayer&>(*prepared);
  const std::vector<std::string> slotValues = doSteps(p.steps, bit);

  const mss::ZoomRange z = LayerZoom(layer, rules);
  bool first = true;
  // One LAYER block for each run of rules of one name (layer and
  // attachment), if any of its rules wrote.
  for (size_t run = 0, end; run < rules.size(); run = end) {
    const std::string name = groupName(rules[run]);
    bool wrote = false;
    for (end = run; end < rules.size() && groupName(rules[end]) == name; ++end) {
      wrote = wrote || (p.classes[end].wrote & bit);
    }
    if (!wrote) continue;
    Block lay{"LAYER", {}};
    // Quoted: a bare name that spells a mapfile keyword (points, text,
    // data) or starts with a digit would not load.
    lay.Add("Name", quoteString(name));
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
    addDatasource(lay, layer.Datasource, rules, first ? &layer.ID : nullptr);
    first = false;

    Rendered text;
    BlockWriter w(text, 0, &slotValues);
    // A large layer's text grown by doubling would hold up to twice its
    // size until the mapfile is written, and leave a trail of freed copies.
    size_t classes = 0;
    for (size_t i = run; i < end; ++i) {
      const preparedLayer::cls& c = p.classes[i];
      if (c.wrote & bit) classes += w.CopySize(p.texts[c.text], c.begin, c.end, bit);
    }
    if (classes >= kReserveFrom) text.text.reserve(classes + kLayerLines);
    w.Open(lay.Name);
    for (const Item& i : lay.items) w.Add(i);
    for (size_t i = run; i < end; ++i) {
      const preparedLayer::cls& c = p.classes[i];
      if (c.wrote & bit) w.Copy(p.texts[c.text], c.begin, c.end, bit);
    }
    w.Close();
    layers_.Add("", std::make_shared<const Rendered>(std::move(text)));
  }
}

void Map::preparedLayer::append(preparedLayer&& piece) {
  const auto first = static_cast<uint32_t>(texts.size());
  const auto ids = static_cast<uint32_t>(steps.steps.size());
  for (Rendered& t : piece.texts) {
    for (auto& slot : t.slots) slot.second += ids;
    texts.push_back(std::move(t));
  }
  for (cls c : piece.classes) {
    c.text += first;
    classes.push_back(c);
  }
  steps.steps.insert(steps.steps.end(), std::make_move_iterator(piece.steps.steps.begin()),
                     std::make_move_iterator(piece.steps.steps.end()));
}

void Map::addClass(preparedLayer& p, const mss::Rule& rule) const {
  Rendered& text = p.texts.back();
  preparedLayer::cls& c = p.classes.emplace_back();
  c.text = static_cast<uint32_t>(p.texts.size() - 1);
  c.begin = text.text.size();
  // Classes are items of a LAYER block.
  BlockWriter w(text, 1);
  w.Open("CLASS");
  if (rule.Zoom != mss::AllZoom) w.Add(Item{"", "# " + rule.Zoom.String()});
  Block limits;
  addScaleLimits(limits, rule.Zoom);
  for (const Item& i : limits.items) w.Add(i);
  std::string expr = fmtFilters(rule.Filters);
  if (!expr.empty()) w.Add(Item{"Expression", std::move(expr)});

  if (rule.Properties) {
    mss::Properties& props = *rule.Properties;
    for (const mss::Prefix& pre : mss::SortedPrefixes(props, kPrefixes)) {
      props.SetDefaultInstance(pre.Instance);
      for (const translator& t : kTranslators) {
        if (pre.Name != t.prefix) continue;
        p.steps.types = t.types;
        Block out;
        if ((this->*t.add)(out, rule, p.steps)) {
          c.wrote |= t.types;
          for (Item& i : out.items) {
            i.Variants = t.types;
            w.Add(i);
          }
        }
        p.steps.types = kAnyGeometry;
      }
      props.SetDefaultInstance("");
    }
  }
  w.Close();
  c.end = text.text.size();
}

}  // namespace quorbel::builder::mapserver
