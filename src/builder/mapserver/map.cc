#include "builder/mapserver/map.h"

#include <algorithm>
#include <utility>

#include "base/file.h"
#include "base/path.h"
#include "base/utf8.h"
#include "builder/mapserver/format.h"

namespace quorbel::builder::mapserver {

const std::array<int64_t, 24> zoomRanges = {
    1000000000, 500000000, 200000000, 100000000, 50000000, 25000000, 12500000, 6500000,
    3000000,    1500000,   750000,    400000,    200000,   100000,   50000,    25000,
    12500,      5000,      2500,      1500,      750,      500,      250,      100,
};

const maker Maker;

namespace {

constexpr char kWorldExtent[] = "-20037508.34 -20037508.34 20037508.34 20037508.34";

Block pngFormat(const char* name) {
  Block format{"Outputformat", {}};
  format.Add("Name", std::string("\"") + name + "\"");
  format.Add("Driver", "AGG/PNG");
  format.Add("Mimetype", "\"image/png\"");
  format.Add("Imagemode", "RGBA");
  format.Add("Extension", "\"png\"");
  format.Add("Formatoption", "\"GAMMA=0.75\"");
  return format;
}

// With a background colour the map's own image type keeps it: an RGBA
// format is transparent unless told otherwise, and the IMAGECOLOR would be
// lost. The first format stays the one a WMS request for image/png picks,
// so the preview's answers do not change.
void keepBackground(Block& map) {
  for (size_t i = 0; i < map.items.size(); ++i) {
    Item& item = map.items[i];
    if (item.Name == "Imagetype") item.Value = std::string("\"png-opaque\"");
    auto* b = std::get_if<std::shared_ptr<const Block>>(&item.Value);
    if (b && *b && (*b)->Name == "Outputformat") {
      Block opaque = pngFormat("png-opaque");
      opaque.Add("Transparent", "OFF");
      map.items.insert(map.items.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                       Item{"", std::make_shared<const Block>(std::move(opaque))});
      ++i;
    }
  }
}

Block defaultMapBlock() {
  Block m{"MAP", {}};
  m.Add("Name", "\"map\"");
  m.Add("Imagetype", "png");
  m.Add("Size", "1600 800");
  m.Add("Units", "meters");
  m.Add("Defresolution", "72");
  m.Add("Extent", kWorldExtent);
  m.Add("Config", "\"MS_ERRORFILE\" \"stderr\"");

  m.Add("", pngFormat("png"));

  Block meta{"Metadata", {}};
  meta.Add("ows_enable_request", "\"*\"");
  meta.Add("wms_srs", "\"EPSG:900913 EPSG:4326 EPSG:3857 EPSG:25833\"");
  meta.Add("wms_extent", std::string("\"") + kWorldExtent + "\"");
  meta.Add("wms_onlineresource", "\"http://localhost/\"");
  meta.Add("labelcache_map_edge_buffer", "\"-10\"");
  meta.Add("wms_title", "\"osm\"");
  Block web{"Web", {}};
  web.Add("", meta);
  m.Add("", web);

  Block proj{"projection", {}};
  proj.Add("", "'init=epsg:3857'");
  m.Add("", proj);
  return m;
}

// ASCII only, whatever the locale; taking a code point lets it serve decoded runes and single
// bytes alike.
bool isNameChar(char32_t r) {
  return r == '-' || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9');
}

std::string shortFontName(const std::string& face) {
  std::string shortName;
  for (char c : face) {
    // Bytes outside ASCII belong to characters the sanitising removes.
    if (isNameChar(static_cast<unsigned char>(c))) shortName += c;
  }
  return shortName;
}

}  // namespace

Map::Map(std::shared_ptr<config::Locator> locator)
    : map_(defaultMapBlock()), locator_(std::move(locator)) {}

std::unique_ptr<Map> New(std::shared_ptr<config::Locator> locator) {
  return std::make_unique<Map>(std::move(locator));
}

std::unique_ptr<builder::MapWriter> maker::New(std::shared_ptr<config::Locator> locator) const {
  return mapserver::New(std::move(locator));
}

void Map::SetBackgroundColor(color::RGBA c) { bgColor_ = c; }

std::string Map::String() const {
  std::string out;
  appendText(out, nullptr);
  return out;
}

void Map::appendText(std::string& out, const base::Drain& drain) const {
  // The layers, most of the text, were rendered as they were committed.
  Block doc;
  if (!noMapBlock_) {
    doc = map_;
    if (fontset_) doc.Add("Fontset", *fontset_);
    if (bgColor_) {
      keepBackground(doc);
      doc.Add("Imagecolor", *fmtColor(*bgColor_));
    }
  }
  doc.Add("", layers_);
  addSymbols(doc);
  doc.AppendTo(out, drain);
}

base::Status Map::Write(std::ostream& out) {
  auto make = [this](std::string& text, const base::Drain& drain) { appendText(text, drain); };
  if (!base::WriteInParts(out, make)) return base::Error("write mapfile: stream error");
  return std::nullopt;
}

base::Status Map::WriteFiles(const std::string& path) {
  // The mapfile names its fonts list: both are put in place, or neither.
  std::unique_ptr<base::AtomicFile> list;
  if (!fonts_.empty()) {
    auto made = writeFontsList(path + "-fonts.lst");
    if (!made) return made.error();
    list = std::move(*made);
  }
  auto file = base::AtomicFile::Create(path);
  if (!file) return file.error();
  auto make = [this](std::string& text, const base::Drain& drain) { appendText(text, drain); };
  if (auto err = base::WriteParts(**file, make)) return err;
  if (list) return base::CommitTogether({list.get(), file->get()});
  return (*file)->Commit();
}

base::Result<std::unique_ptr<base::AtomicFile>> Map::writeFontsList(const std::string& listPath) {
  // One line per face, ordered by short name so the list is reproducible.
  std::vector<std::pair<std::string, std::string>> entries;  // short name, face
  for (const auto& [face, shortName] : fonts_) entries.emplace_back(shortName, face);
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (const auto& [shortName, face] : entries) {
    text += shortName;
    text += ' ';
    text += locator_ ? locator_->Font(face) : face;
    text += '\n';
  }
  auto file = base::AtomicFile::Create(listPath);
  if (!file) return file.error();
  if (auto err = (*file)->Write(text)) return *err;
  fontset_ = quoteString(base::Base(listPath), '\'');
  return std::move(*file);
}

void Map::addSymbols(Block& out) const {
  std::vector<std::pair<std::string, std::string>> entries;  // name, path
  for (const auto& [path, name] : svgSymbols_) entries.emplace_back(name, path);
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, path] : entries) {
    Block sym{"SYMBOL", {}};
    // Quoted although the names hold only letters, digits and hyphens: a
    // bare name that starts with a digit or a hyphen, or that spells a
    // mapfile keyword, would not load.
    sym.Add("Name", quoteString(name));
    sym.Add("Image", quoteString(path));
    // Exact match on the last three bytes, so b.SVG is a pixmap. The size check keeps the
    // subtraction from wrapping on a shorter path.
    bool svg = path.size() >= 3 && path.compare(path.size() - 3, 3, "svg") == 0;
    sym.Add("Type", svg ? "svg" : "pixmap");
    out.Add("", sym);
  }
}

std::string fontNamesText(const std::vector<std::string>& faces) {
  std::string answer = "\"";
  for (size_t i = 0; i < faces.size(); ++i) {
    if (i > 0) answer += ',';
    answer += shortFontName(faces[i]);
  }
  answer += '"';
  return answer;
}

void Map::addFonts(const std::string& faces) {
  if (fontListsAdded_.count(faces)) return;
  for (size_t start = 0, end; start < faces.size(); start = end + 1) {
    end = faces.find('\0', start);
    std::string face = faces.substr(start, end - start);
    std::string shortName = shortFontName(face);
    fonts_.try_emplace(std::move(face), std::move(shortName));
  }
  fontListsAdded_.insert(faces);
}

std::optional<std::string> Map::symbolName(const std::string& file) {
  if (file.empty()) return std::nullopt;
  std::string path = locator_ ? locator_->Image(file) : file;
  // One image is one symbol: a path registered before keeps the name that
  // earlier styles refer to.
  if (auto it = svgSymbols_.find(path); it != svgSymbols_.end()) {
    return quoteString(it->second);
  }
  std::string name;
  // Steps by whole decoded characters: é, two bytes in UTF-8, gives one hyphen and the dot after
  // it another, so café.png becomes caf--png.
  for (size_t i = 0; i < file.size();) {
    base::Decoded d = base::DecodeRune(file, i);
    if (isNameChar(d.rune)) {
      name.append(file, i, d.size);
    } else {
      name += '-';
    }
    i += d.size;
  }
  // Two images whose names sanitise alike must not share a symbol name, or
  // one of them would be drawn in place of the other.
  if (symbolNamesUsed_.count(name)) {
    // Tests each candidate, as another file may already have sanitised to that very name: with
    // a-png and a-png-2 taken, the answer is a-png-3.
    for (int n = 2;; ++n) {
      std::string candidate = name + "-" + std::to_string(n);
      if (!symbolNamesUsed_.count(candidate)) {
        name = candidate;
        break;
      }
    }
  }
  symbolNamesUsed_.insert(name);
  svgSymbols_[path] = name;
  return quoteString(name);
}

void Map::addBuiltinSymbol(const std::string& name) {
  if (!pointSymbols_.insert(name).second) return;
  Block sym{"SYMBOL", {}};
  std::string points = "\n";
  if (name == "arrow") {
    sym.Add("Type", "vector");
    static const char* const kArrow[] = {"0 5", "20 5", "19 0", "28 6", "19 12", "20 7", "0 7"};
    for (const char* p : kArrow) {
      points += "\t\t\t";
      points += p;
      points += '\n';
    }
  } else {
    sym.Add("Type", "ellipse");
    points += "\t\t\t10 10\n";
  }
  points += "\t\t\t";
  sym.Add("Name", "\"" + name + "\"");
  sym.Add("Filled", "true");
  Block pts{"points", {}};
  pts.Add("", points);
  sym.Add("", pts);
  map_.Add("", sym);
}

}  // namespace quorbel::builder::mapserver
