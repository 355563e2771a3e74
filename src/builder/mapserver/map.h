// The MapServer style writer: turns project layers and their cascaded rules
// into a mapfile with a default MAP block, LAYER, CLASS, STYLE and LABEL
// blocks, symbols, and a fonts list beside it.
//
// One writer serves one build: New (or Maker.New), AddLayer once per layer
// in project order, SetBackgroundColor at most once, then Write or
// WriteFiles. Font files are located only by WriteFiles, while it writes the
// fonts list.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "builder/contract.h"
#include "builder/mapserver/block.h"
#include "color/color.h"
#include "config/locator.h"
#include "mml/mml.h"
#include "mss/rule.h"

namespace quorbel::builder::mapserver {

// Scale denominators for zoom levels 0 to 23.
extern const std::array<int64_t, 24> zoomRanges;

class Map : public builder::MapWriter, public builder::MapOptionsSetter {
 public:
  explicit Map(std::shared_ptr<config::Locator> locator);

  void SetBackgroundColor(color::RGBA c) override;
  // Wraps PostGIS queries with the rules' SQL filter; off unless set.
  void SetAutoTypeFilter(bool on) { autoTypeFilter_ = on; }
  // Writes only the layers and the image symbols, without the MAP block.
  void SetNoMapBlock(bool on) { noMapBlock_ = on; }

  void AddLayer(mml::Layer layer, std::vector<mss::Rule> rules) override;

  // The complete mapfile text. Rendering works on a copy of the MAP block,
  // so rendering twice gives the same text.
  std::string String() const;
  // The mapfile alone: no fonts list and no FONTSET.
  base::Status Write(std::ostream& out) override;
  // The fonts list (when labels use fonts) and then the mapfile, each
  // written beside its destination and renamed into place.
  base::Status WriteFiles(const std::string& path) override;

  // Registries the translators fill.
  //
  // Records the faces for the fonts list; answers the quoted, comma-joined
  // short names for a FONT entry.
  std::string fontNames(const std::vector<std::string>& faces);
  // Registers an image symbol; answers its quoted name, nothing for "".
  std::optional<std::string> symbolName(const std::string& file);
  // The property's text, or nothing for a word MapServer refuses for it
  // (logged once per declaration).
  std::optional<std::string> keyword(const mss::Properties& p, const std::string& name);
  // Add the built-in vector symbol on first use; answer its quoted name.
  std::string arrowSymbol();
  std::string ellipseSymbol();

  // One CLASS block for a rule and whether any translator wrote into it.
  std::pair<Block, bool> newClass(const mss::Rule& rule, std::string_view layerType);
  // The datasource items of a LAYER block.
  // logAs: the layer's id for the log line of a PostGIS query that lacks
  // its SRID, or nullptr to log nothing (for the layer's later blocks).
  void addDatasource(Block& layer, const mml::Datasource& ds, const std::vector<mss::Rule>& rules,
                     const std::string* logAs = nullptr);

  // The translators, one per symbolizer prefix. Each reads the instance
  // selected on the rule's Properties, appends its blocks to the CLASS block
  // and answers whether it wrote anything.
  bool addLineSymbolizer(Block& cls, const mss::Rule& rule);
  bool addPolygonOutlineSymbolizer(Block& cls, const mss::Rule& rule);
  bool addPolygonSymbolizer(Block& cls, const mss::Rule& rule);
  bool addPolygonPatternSymbolizer(Block& cls, const mss::Rule& rule);
  bool addPointSymbolizer(Block& cls, const mss::Rule& rule);
  bool addBuildingSymbolizer(Block& cls, const mss::Rule& rule);
  bool addTextSymbolizer(Block& cls, const mss::Rule& rule, bool isLine);
  bool addShieldSymbolizer(Block& cls, const mss::Rule& rule);
  bool addMarkerSymbolizer(Block& cls, const mss::Rule& rule, bool isLine);

  // The MAP block as built so far (defaults and built-in symbols) and the
  // LAYER blocks.
  const Block& MapBlock() const { return map_; }
  const Block& Layers() const { return layers_; }

 private:
  // The text of String(), handed to drain in parts as Block::AppendTo does.
  void appendText(std::string& out, const base::Drain& drain) const;
  // The fonts list written but not yet in place, for WriteFiles to commit
  // with the mapfile; sets the FONTSET value.
  base::Result<std::unique_ptr<base::AtomicFile>> writeFontsList(const std::string& listPath);
  void addSymbols(Block& out) const;
  std::string builtinSymbol(const std::string& name);

  Block map_;
  Block layers_;
  std::optional<color::RGBA> bgColor_;
  std::map<std::string, std::string> fonts_;       // face -> short name
  std::map<std::string, std::string> svgSymbols_;  // located path -> symbol name
  // fontNames by the faces, each ended by a '\0'.
  std::unordered_map<std::string, std::string> fontNamesOf_;
  std::set<std::string> symbolNamesUsed_;
  std::set<std::string> refusedLogged_;
  std::set<std::string> pointSymbols_;
  std::shared_ptr<config::Locator> locator_;
  std::optional<std::string> fontset_;  // the FONTSET value once a fonts list was written
  bool autoTypeFilter_ = false;
  bool noMapBlock_ = false;
};

std::unique_ptr<Map> New(std::shared_ptr<config::Locator> locator);

class maker : public builder::MapMaker {
 public:
  std::string FileSuffix() const override { return ".map"; }
  std::unique_ptr<builder::MapWriter> New(std::shared_ptr<config::Locator> locator) const override;
  std::string Type() const override { return "mapserver"; }
};

extern const maker Maker;

}  // namespace quorbel::builder::mapserver
