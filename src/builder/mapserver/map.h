// The MapServer style writer: turns project layers and their cascaded rules
// into a mapfile with a default MAP block, LAYER, CLASS, STYLE and LABEL
// blocks, symbols, and a fonts list beside it.
//
// One writer serves one build: New (or Maker.New), AddLayer (or
// PrepareLayer and CommitLayer) once per layer in project order,
// SetBackgroundColor at most once, then Write or WriteFiles. A layer's
// text is made when it is prepared and committed; Write and WriteFiles put
// the parts together. Font files are located only by WriteFiles, while it
// writes the fonts list.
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
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "builder/contract.h"
#include "builder/face_lists.h"
#include "builder/mapserver/block.h"
#include "color/color.h"
#include "config/locator.h"
#include "mml/mml.h"
#include "mss/rule.h"

namespace quorbel::builder::mapserver {

// Scale denominators for zoom levels 0 to 23.
extern const std::array<int64_t, 24> zoomRanges;

// The layer geometry types a part of a translation is for, as bits: a
// layer's rules are translated before its type is known.
enum geometryBits : uint8_t {
  kLineBit = 1,
  kPolygonBit = 2,
  kPointBit = 4,
  kAnyGeometry = kLineBit | kPolygonBit | kPointBit,
};
// The bit of a type, 0 for a type without a keyword.
uint8_t geometryBit(mml::GeometryType t);

// The quoted, comma-joined short names of the faces, as a FONT entry
// names them.
std::string fontNamesText(const std::vector<std::string>& faces);

class Map : public builder::MapWriter, public builder::MapOptionsSetter, public LayerPreparer {
 public:
  explicit Map(std::shared_ptr<config::Locator> locator);

  void SetBackgroundColor(color::RGBA c) override;
  // Wraps PostGIS queries with the rules' SQL filter; off unless set. Only
  // layers added afterwards follow the setting.
  void SetAutoTypeFilter(bool on) { autoTypeFilter_ = on; }
  // Writes only the layers and the image symbols, without the MAP block.
  void SetNoMapBlock(bool on) { noMapBlock_ = on; }

  void AddLayer(mml::Layer layer, std::vector<mss::Rule> rules) override;
  // The rules' CLASS texts; CommitLayer adds the LAYER blocks around them.
  std::unique_ptr<Prepared> PrepareLayer(std::vector<mss::Rule>& rules) const override;
  void CommitLayer(mml::Layer layer, std::vector<mss::Rule> rules,
                   std::unique_ptr<Prepared> prepared) override;

  // The complete mapfile text. Rendering works on a copy of the MAP block,
  // so rendering twice gives the same text.
  std::string String() const;
  // The mapfile alone: no fonts list and no FONTSET.
  base::Status Write(std::ostream& out) override;
  // The fonts list (when labels use fonts) and then the mapfile, each
  // written beside its destination and renamed into place.
  base::Status WriteFiles(const std::string& path) override;

  // What the translators need of the whole document: image symbols (the
  // locator records what is missing, and names depend on the images met
  // before), fonts for the fonts list, built-in symbols (in order of first
  // use) and log lines. Noted while a layer is prepared, done when it is
  // committed, in the order the translators met them, those of its
  // geometry type only.
  struct sharedStep {
    enum class kind : uint8_t {
      image,    // registers the image text; its symbol's name fills the slot of this step
      fonts,    // records the faces (each ended by a '\0') for the fonts list
      builtin,  // adds the built-in symbol named text on first use
      // A declaration whose value MapServer refuses, left out: text is its
      // log line, written once however many rules share the declaration.
      refused,
      log,  // text is a log line
    };
    kind what;
    uint8_t types;  // geometryBits
    std::string text;
    std::shared_ptr<const std::string> faces;  // of a fonts step
  };
  struct sharedSteps {
    std::vector<sharedStep> steps;
    uint8_t types = kAnyGeometry;  // of the steps noted next

    // The symbol of an image, nothing for "" (which names none).
    std::optional<Slot> image(const std::string& file);
    // fontNamesText of the faces (a text or a list of texts) at the
    // property, nothing for none.
    std::optional<std::string> fonts(const mss::Properties& p, const char* name);
    // The built-in symbol's quoted name.
    std::string builtin(std::string name);
    void refused(std::string line) { note(sharedStep::kind::refused, std::move(line)); }
    void log(std::string line) { note(sharedStep::kind::log, std::move(line)); }

   private:
    void note(sharedStep::kind what, std::string text);
    struct fontList {
      std::string names;                         // fontNamesText
      std::shared_ptr<const std::string> faces;  // each ended by a '\0'
    };
    // By faces, and by the list read (null for one not all texts).
    std::unordered_map<std::string, fontList> fontLists_;
    FaceLists<const fontList*> listsRead_;
  };
  // Does the steps for layers of the types; answers the slots' values, by id.
  std::vector<std::string> doSteps(const sharedSteps& s, uint8_t types);

  // Registries the steps fill.
  //
  // Records the faces for the fonts list, each ended by a '\0'.
  void addFonts(const std::string& faces);
  // Registers an image symbol; answers its quoted name, nothing for "".
  std::optional<std::string> symbolName(const std::string& file);
  // Adds the built-in vector symbol ("arrow" or "ellipse") on first use.
  void addBuiltinSymbol(const std::string& name);

  // The property's text, or nothing for a word MapServer refuses for it
  // (noted to be logged once per declaration).
  std::optional<std::string> keyword(const mss::Properties& p, const std::string& name,
                                     sharedSteps& steps) const;

  // The datasource items of a LAYER block.
  // logAs: the layer's id for the log line of a PostGIS query that lacks
  // its SRID, or nullptr to log nothing (for the layer's later blocks).
  void addDatasource(Block& layer, const mml::Datasource& ds, const std::vector<mss::Rule>& rules,
                     const std::string* logAs = nullptr);

  // The translators, one per symbolizer prefix (two for lines: on line and
  // on polygon layers). Each reads the instance selected on the rule's
  // Properties, appends its blocks to the CLASS block, the items only some
  // layer types have in those variants only (geometryBits), and answers
  // whether it wrote anything.
  bool addLineSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps& steps) const;
  bool addPolygonOutlineSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps& steps) const;
  bool addPolygonSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps& steps) const;
  bool addPolygonPatternSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps& steps) const;
  bool addPointSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps& steps) const;
  bool addBuildingSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps& steps) const;
  bool addTextSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps& steps) const;
  bool addShieldSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps& steps) const;
  bool addMarkerSymbolizer(Block& cls, const mss::Rule& rule, sharedSteps& steps) const;

  // The MAP block as built so far (defaults and built-in symbols) and the
  // LAYER blocks, rendered.
  const Block& MapBlock() const { return map_; }
  const Block& Layers() const { return layers_; }

 private:
  // The rules' CLASS blocks as items of a LAYER block, with the parts
  // only some geometry types have.
  struct preparedLayer : Prepared {
    // The texts of the pieces the rules were read in, kept apart: the
    // commit copies each class from its own.
    std::vector<Rendered> texts = std::vector<Rendered>(1);
    struct cls {
      uint32_t text = 0;  // in texts
      size_t begin, end;  // in that text
      uint8_t wrote = 0;  // the types for which a translator wrote
    };
    std::vector<cls> classes;  // one per rule
    sharedSteps steps;
    // Takes in the classes of the rules after this one's, made apart.
    void append(preparedLayer&& piece);
  };
  void addClass(preparedLayer& p, const mss::Rule& rule) const;

  // The text of String(), handed to drain in parts as Block::AppendTo does.
  void appendText(std::string& out, const base::Drain& drain) const;
  // The fonts list written but not yet in place, for WriteFiles to commit
  // with the mapfile; sets the FONTSET value.
  base::Result<std::unique_ptr<base::AtomicFile>> writeFontsList(const std::string& listPath);
  void addSymbols(Block& out) const;

  Block map_;
  Block layers_;
  std::optional<color::RGBA> bgColor_;
  std::map<std::string, std::string> fonts_;       // face -> short name
  std::map<std::string, std::string> svgSymbols_;  // located path -> symbol name
  // The face lists recorded, each face ended by a '\0'.
  std::unordered_set<std::string> fontListsAdded_;
  // Of the last fonts step done; held, so that no later list takes its address.
  std::shared_ptr<const std::string> lastFontList_;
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
