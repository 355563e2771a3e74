#include "builder/mapnik/map.h"

#include "base/file.h"
#include "base/log.h"
#include "builder/layer_zoom.h"
#include "builder/mapnik/zoom_scale.h"

namespace quorbel::builder::mapnik {

const maker Maker2{true};
const maker Maker3{false};

std::unique_ptr<MapWriter> maker::New(std::shared_ptr<config::Locator> locator) const {
  auto m = Map::New(std::move(locator));
  m->SetMapnik2(mapnik2_);
  return m;
}

Map::Map(std::shared_ptr<config::Locator> locator) : locator_(std::move(locator)) {
  xml_.SRS = "+init=epsg:3857";
}

std::unique_ptr<Map> Map::New(std::shared_ptr<config::Locator> locator) {
  return std::make_unique<Map>(std::move(locator));
}

void Map::SetBackgroundColor(color::RGBA c) { xml_.BgColor = c.String(); }

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Mapnik trims the StyleName text it reads and refuses an empty one, so a
// style named after an empty or blank-edged layer id could never be found:
// its name loses the blanks, and an empty one becomes "style".
std::string loadableStyleName(const std::string& name) {
  size_t first = 0, end = name.size();
  while (first < end && isBlank(name[first])) ++first;
  while (end > first && isBlank(name[end - 1])) --end;
  if (first == end) return "style";
  return name.substr(first, end - first);
}

}  // namespace

std::string Map::uniqueStyleName(const std::string& name) {
  if (styleNames_.insert(name).second) return name;
  // Numbering goes on where the name's last search ended, so that many
  // layers of one id take linear time, not quadratic.
  int& n = nextStyleNumber_[name];
  if (n < 2) n = 2;
  std::string candidate;
  do {
    candidate = name + "~" + std::to_string(n++);
  } while (!styleNames_.insert(candidate).second);
  return candidate;
}

void Map::AddLayer(mml::Layer layer, std::vector<mss::Rule> rules) {
  std::unique_ptr<Prepared> prepared = PrepareLayer(rules);
  CommitLayer(std::move(layer), std::move(rules), std::move(prepared));
}

std::unique_ptr<LayerPreparer::Prepared> Map::PrepareLayer(std::vector<mss::Rule>& rules) const {
  auto p = std::make_unique<preparedLayer>();
  p->styles = newStyles(rules, p->steps);
  // The layer's limits and datasource need only zoom ranges and filters.
  for (mss::Rule& r : rules) r.Properties.reset();
  return p;
}

void Map::CommitLayer(mml::Layer layer, std::vector<mss::Rule> rules,
                      std::unique_ptr<Prepared> prepared) {
  auto& p = static_cast<preparedLayer&>(*prepared);
  for (sharedStep& step : p.steps) {
    if (step.what == sharedStep::kind::refused) {
      if (refusedLogged_.insert(step.text).second) base::Log(step.text);
    } else if (step.what == sharedStep::kind::image) {
      *step.target = locator_->Image(step.text);
    } else {
      std::string name = fontSetName(step.faces);
      if (step.target) *step.target = std::move(name);
    }
  }

  Layer l;
  l.Name = layer.ID;
  // Mapnik refuses an empty srs; without one the layer takes the map's.
  if (!layer.SRS.empty()) l.SRS = layer.SRS;
  if (!layer.Active) l.Status = "off";
  l.GroupBy = layer.GroupBy;

  for (Style& s : p.styles) {
    // Mapnik keeps one style per name, so a name met again would lose the
    // rules of one of the styles.
    s.Name = uniqueStyleName(loadableStyleName(s.Name));
    l.StyleNames.push_back(s.Name);
    xml_.Styles.push_back(std::move(s));
  }

  ScaleLimits limits = scaleLimits(LayerZoom(layer, rules));
  if (mapnik2_) {
    l.MaxZoom = limits.max;
    l.MinZoom = limits.min;
  } else {
    l.MaxScaleDenom = limits.max;
    l.MinScaleDenom = limits.min;
  }
  l.Datasource = newDatasource(layer.Datasource, rules);
  xml_.Layers.push_back(std::move(l));
}

std::string Map::String() const {
  std::string out;
  AppendDocument(out, xml_);
  return out;
}

base::TextMaker Map::text() const {
  return [this](std::string& out, const base::Drain& drain) { AppendDocument(out, xml_, drain); };
}

base::Status Map::Write(std::ostream& out) {
  if (!base::WriteInParts(out, text())) return base::Error("write: error writing the document");
  return std::nullopt;
}

base::Status Map::WriteFiles(const std::string& path) {
  return base::WriteFileInParts(path, text());
}

}  // namespace quorbel::builder::mapnik
