// The Mapnik style writer: turns project layers and their cascaded rules
// into one Mapnik XML document, in the Mapnik 2 or Mapnik 3 dialect (they
// differ only in the names of a layer's zoom-limit attributes).
//
// Use: New (or a maker's New), optional settings, AddLayer per layer and
// SetBackgroundColor in any order, then Write or WriteFiles.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/file.h"
#include "builder/contract.h"
#include "builder/face_lists.h"
#include "builder/mapnik/document.h"
#include "config/locator.h"
#include "mml/mml.h"
#include "mss/rule.h"

namespace quorbel::builder::mapnik {

class Map : public MapWriter, public MapOptionsSetter, public LayerPreparer {
 public:
  explicit Map(std::shared_ptr<config::Locator> locator);
  static std::unique_ptr<Map> New(std::shared_ptr<config::Locator> locator);

  // Only layers added afterwards follow the setting.
  void SetMapnik2(bool mapnik2) { mapnik2_ = mapnik2; }
  // Wrap PostGIS queries in a subquery selecting what the rules can style.
  void SetAutoTypeFilter(bool on) { autoTypeFilter_ = on; }
  // Keep the style records for XML() (on unless set). Off, a committed
  // layer's styles are kept as their text alone, a fraction of the memory.
  void SetKeepStyleRecords(bool keep) { keepStyleRecords_ = keep; }
  void SetBackgroundColor(color::RGBA c) override;

  void AddLayer(mml::Layer layer, std::vector<mss::Rule> rules) override;
  std::unique_ptr<Prepared> PrepareLayer(std::vector<mss::Rule>& rules) const override;
  void CommitLayer(mml::Layer layer, std::vector<mss::Rule> rules,
                   std::unique_ptr<Prepared> prepared) override;
  base::Status Write(std::ostream& out) override;
  // Writes a temporary file beside the target and renames it over the
  // target, so readers see the old or the new document, never a part.
  base::Status WriteFiles(const std::string& path) override;

  // The records; their Styles only while the writer keeps them.
  const XMLMap& XML() const { return xml_; }
  // The whole document as text.
  std::string String() const;

  // A font set's key, the faces' list in its text form ("[a b]"), so that
  // one face and a list of faces whose text reads the same share a set; and
  // the faces, each ended by a '\0'.
  struct fontFaces {
    std::string key;
    std::string faces;
  };
  // What a layer's symbolizers need of the whole document: image lookups
  // (the locator records what is missing) and font sets (numbered in order
  // of first use). Noted while the layer is prepared, done when it is
  // committed, in the order the symbolizers met them.
  struct sharedStep {
    enum class kind {
      image,    // the image's path into target
      fontSet,  // the faces' font set's name into target
      // A declaration whose value Mapnik refuses, left out: text is its log
      // line, written once however many rules share the declaration.
      refused,
    };
    OptText* target;  // in a boxed symbolizer; null for the font set of a text left out
    kind what;
    std::string text;                        // the image's name or the log line
    std::shared_ptr<const fontFaces> fonts;  // of a font set
  };
  using sharedSteps = std::vector<sharedStep>;
  // What reading rules on one thread notes: the steps, and the font sets of
  // the face lists met there.
  struct ruleNotes {
    sharedSteps steps;
    FaceLists<std::shared_ptr<const fontFaces>> faces;
  };

 private:
  // The document's text, made in parts.
  base::TextMaker text() const;

  // A layer's styles, made on a worker thread, and their text with what
  // depends on the layers before it left out: the styles' names and the
  // steps' values, filled in when the layer is committed.
  struct preparedLayer : Prepared {
    std::vector<Style> styles;  // emptied unless the records are kept
    sharedSteps steps;          // their targets null unless the records are kept
    std::string text;
    std::vector<std::string> names;                   // each style's own name
    std::vector<size_t> nameAt;                       // where each name goes in text, ascending
    std::vector<std::pair<size_t, uint32_t>> values;  // where each step's value goes, ascending
  };

  std::vector<Style> newStyles(const std::vector<mss::Rule>& rules, sharedSteps& steps) const;
  // One element per rule, the steps noted in rule order.
  std::vector<Rule> newRules(const std::vector<mss::Rule>& rules, sharedSteps& steps) const;
  Rule newRule(const mss::Rule& r, ruleNotes& notes) const;
  // The font set of the rule's faces (a text or a list of texts) at the
  // property, null for none; its key is made on the layer's thread so that
  // the commit only looks it up.
  static std::shared_ptr<const fontFaces> facesOf(const mss::Properties& p, const char* name,
                                                  ruleNotes& notes);
  // The name of a font set, numbered in order of first use.
  std::string fontSetName(const fontFaces& fonts);
  std::optional<std::vector<Parameter>> newDatasource(const mml::Datasource& d,
                                                      const std::vector<mss::Rule>& rules);
  // The first of name, name~2, name~3, ... not yet given to a style.
  std::string uniqueStyleName(const std::string& name);

  void addLineSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const;
  void addPolygonSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const;
  void addPolygonPatternSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const;
  void addTextSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const;
  void addShieldSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const;
  void addMarkerSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const;
  void addPointSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const;
  void addBuildingSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const;
  void addRasterSymbolizer(Rule& out, const mss::Rule& r, ruleNotes& notes) const;

  std::unordered_map<std::string, std::string> fontSets_;
  XMLMap xml_;
  // The committed layers' styles: each layer's text as prepared, and what
  // goes into it (at an offset, escaped), in text order. Joined only as the
  // document is written, so that a commit copies no large text.
  struct committedStyles {
    std::string text;
    std::vector<std::pair<size_t, std::string>> fills;
  };
  std::vector<committedStyles> styles_;
  void appendStyles(std::string& out, const base::Drain& drain) const;
  bool keepStyleRecords_ = true;
  std::shared_ptr<config::Locator> locator_;
  bool autoTypeFilter_ = false;
  bool mapnik2_ = false;
  std::unordered_set<std::string> styleNames_;
  std::unordered_set<std::string> refusedLogged_;
  std::unordered_map<std::string, int> nextStyleNumber_;  // per name, the next ~N to try
};

// The table text of a PostGIS layer: the query unchanged, or, with the auto
// type filter on and a condition from the rules, the query wrapped in
// "(SELECT * FROM " query " WHERE " condition ") as filtered".
std::string pqSelectString(const std::string& query, const std::vector<mss::Rule>& rules,
                           bool autoTypeFilter);

class maker final : public MapMaker {
 public:
  explicit constexpr maker(bool mapnik2) : mapnik2_(mapnik2) {}
  std::string FileSuffix() const override { return ".xml"; }
  std::unique_ptr<MapWriter> New(std::shared_ptr<config::Locator> locator) const override;
  std::string Type() const override { return "mapnik"; }
  bool mapnik2() const { return mapnik2_; }

 private:
  bool mapnik2_;
};

// Writers for the Mapnik 2 and the Mapnik 3 dialect.
extern const maker Maker2;
extern const maker Maker3;

}  // namespace quorbel::builder::mapnik
