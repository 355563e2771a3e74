#include "builder/mapnik/map.h"

#include "base/file.h"
#include "base/log.h"
#include "builder/layer_zoom.h"
#include "builder/mapnik/xml_writer.h"
#include "builder/mapnik/zoom_scale.h"

namespace quorbel::builder::mapnik {

const maker Maker2{true};
const maker Maker3{false};

std::unique_ptr<MapWriter> maker::New(std::shared_ptr<config::Locator> locator) const {
  auto m = Map::New(std::move(locator));
  m->SetMapnik2(mapnik2_);
  // The builds behind a maker only write the document.
  m->SetKeepStyleRecords(false);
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

  // The text is made here, on the layer's thread; a step's target holds an
  // empty value so that its attribute is written, as it will be.
  XmlHoles holes;
  for (uint32_t i = 0; i < p->steps.size(); ++i) {
    if (OptText* target = p->steps[i].target) {
      *target = std::string();
      holes.fields.emplace(target, i);
    }
  }
  for (Style& s : p->styles) {
    p->names.push_back(std::move(s.Name));
    s.Name.clear();
    const size_t start = p->text.size();
    AppendStyles(p->text, std::span(&s, 1), &holes);
    // The name is the style's first attribute.
    p->nameAt.push_back(p->text.find("name=\"", start) + 6);
  }
  p->values = std::move(holes.found);
  if (!keepStyleRecords_) {
    p->styles = {};
    for (sharedStep& step : p->steps) step.target = nullptr;
  }
  return p;
}

void Map::CommitLayer(mml::Layer layer, std::vector<mss::Rule> rules,
                      std::unique_ptr<Prepared> prepared) {
  auto& p = static_cast<preparedLayer&>(*prepared);
  std::vector<std::string> values(p.steps.size());
  // Labels after one another mostly share one font set.
  const fontFaces* lastFonts = nullptr;
  size_t lastFontsAt = 0;
  for (size_t i = 0; i < p.steps.size(); ++i) {
    sharedStep& step = p.steps[i];
    switch (step.what) {
      case sharedStep::kind::refused:
        if (refusedLogged_.insert(step.text).second) base::Log(step.text);
        continue;
      case sharedStep::kind::image:
        values[i] = locator_->Image(step.text);
        break;
      case sharedStep::kind::fontSet:
        if (step.fonts.get() == lastFonts) {
          values[i] = values[lastFontsAt];
        } else {
          values[i] = fontSetName(*step.fonts);
          lastFonts = step.fonts.get();
          lastFontsAt = i;
        }
        break;
    }
    if (step.target) *step.target = values[i];
  }

  Layer l;
  l.Name = layer.ID;
  // Mapnik refuses an empty srs; without one the layer takes the map's.
  if (!layer.SRS.empty()) l.SRS = layer.SRS;
  if (!layer.Active) l.Status = "off";
  l.GroupBy = layer.GroupBy;

  for (size_t k = 0; k < p.names.size(); ++k) {
    // Mapnik keeps one style per name, so a name met again would lose the
    // rules of one of the styles.
    l.StyleNames.push_back(uniqueStyleName(loadableStyleName(p.names[k])));
  }
  // The names and values in text order.
  committedStyles& c = styles_.emplace_back();
  c.fills.reserve(p.nameAt.size() + p.values.size());
  size_t name = 0, value = 0;
  while (name < p.nameAt.size() || value < p.values.size()) {
    const bool isName = value == p.values.size() ||
                        (name < p.nameAt.size() && p.nameAt[name] < p.values[value].first);
    auto& [at, text] = c.fills.emplace_back();
    at = isName ? p.nameAt[name] : p.values[value].first;
    AppendEscaped(text, isName ? l.StyleNames[name++] : values[p.values[value++].second]);
  }
  c.text = std::move(p.text);
  if (keepStyleRecords_) {
    for (size_t k = 0; k < p.styles.size(); ++k) {
      p.styles[k].Name = l.StyleNames[k];
      xml_.Styles.push_back(std::move(p.styles[k]));
    }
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

void Map::appendStyles(std::string& out, const base::Drain& drain) const {
  auto append = [&](std::string_view text) {
    out.append(text);
    if (drain && out.size() >= base::kPartSize) drain(out);
  };
  for (const committedStyles& c : styles_) {
    size_t from = 0;
    for (const auto& [at, fill] : c.fills) {
      append(std::string_view(c.text).substr(from, at - from));
      append(fill);
      from = at;
    }
    append(std::string_view(c.text).substr(from));
  }
}

std::string Map::String() const {
  std::string out;
  text()(out, nullptr);
  return out;
}

base::TextMaker Map::text() const {
  return [this](std::string& out, const base::Drain& drain) {
    AppendDocument(
        out, xml_, [this](std::string& o, const base::Drain& d) { appendStyles(o, d); }, drain);
  };
}

base::Status Map::Write(std::ostream& out) {
  if (!base::WriteInParts(out, text())) return base::Error("write: error writing the document");
  return std::nullopt;
}

base::Status Map::WriteFiles(const std::string& path) {
  return base::WriteFileInParts(path, text());
}

}  // namespace quorbel::builder::mapnik
