// Styles, rules and font sets of the Mapnik document.
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "builder/mapnik/format.h"
#include "builder/mapnik/keywords.h"
#include "builder/mapnik/map.h"
#include "builder/mapnik/zoom_scale.h"
#include "builder/rule_pieces.h"

namespace quorbel::builder::mapnik {

namespace {

std::string styleName(const mss::Rule& r) {
  if (r.Attachment.empty()) return r.Layer;
  return r.Layer + "-" + r.Attachment;
}

// The symbolizer kinds, in the order that decides between prefixes of one
// declaration (the longer one wins anyway).
const std::vector<std::string>& symbolizerPrefixes() {
  static const std::vector<std::string> prefixes = {"line-",  "polygon-",  "polygon-pattern-",
                                                    "text-",  "shield-",   "marker-",
                                                    "point-", "building-", "raster-"};
  return prefixes;
}

// Asks for the empty instance by name, so the answer does not depend on the default instance set
// at the time. The pointer leads into the rule's own properties and is null when nothing is
// declared.
const mss::Value* defaultInstanceValue(const mss::Rule& r, const char* name) {
  if (!r.Properties) return nullptr;
  const mss::attr* a = r.Properties->find(mss::key{name, ""});
  return a ? &a->value : nullptr;
}

}  // namespace

// Only neighbouring rules of one name share a Style, which keeps the order of the rules: roads,
// roads, roads-casing, roads gives three styles, two of them named roads.
std::vector<Style> Map::newStyles(const std::vector<mss::Rule>& rules, sharedSteps& steps) const {
  // The last rule of an attachment that declares them decides its styles'
  // comp-op and opacity; found in one pass, as a layer may have thousands
  // of attachments.
  struct styleLook {
    std::optional<std::string> compOp;
    std::optional<double> opacity;
  };
  // The keys are views of the Attachment strings in rules, which must stay unchanged while this
  // map is in use.
  std::unordered_map<std::string_view, styleLook> looks;
  for (const mss::Rule& o : rules) {
    styleLook& look = looks[o.Attachment];
    if (o.Properties) {
      // An empty result leaves the value of an earlier rule standing, and so does an opacity that
      // is not a number.
      if (auto op = acceptedText(*o.Properties, "comp-op", steps)) look.compOp = std::move(op);
    }
    if (const mss::Value* v = defaultInstanceValue(o, "opacity")) {
      if (const double* n = v->number()) look.opacity = *n;
    }
  }
  // Runs after the loop above, so the comp-op steps precede those of the symbolizers. The elements
  // match rules index by index.
  std::vector<Rule> elements = newRules(rules, steps);
  std::vector<Style> out;
  Style current;
  current.FilterMode = "first";
  for (size_t i = 0; i < rules.size(); ++i) {
    const mss::Rule& r = rules[i];
    Rule& element = elements[i];
    std::string name = styleName(r);
    // The first current has an empty name, so leading rules without a name join it directly and
    // never reach the lookup of comp-op and opacity.
    if (name != current.Name) {
      if (!current.Rules.empty()) out.push_back(std::move(current));
      current = Style{};
      current.Name = name;
      current.FilterMode = "first";
      const styleLook& look = looks[r.Attachment];
      current.CompOp = look.compOp;
      current.Opacity = look.opacity;
    }
    current.Rules.push_back(std::move(element));
  }
  if (!current.Rules.empty()) out.push_back(std::move(current));
  return out;
}

std::vector<Rule> Map::newRules(const std::vector<mss::Rule>& rules, sharedSteps& steps) const {
  // Sized up front so that each piece fills its own indexes and the result does not depend on the
  // order in which pieces finish.
  std::vector<Rule> elements(rules.size());
  ReadInPieces(
      rules,
      [&](size_t begin, size_t end) {
        // Every piece keeps its own notes, so newRule never writes to steps itself; the second
        // callback appends them.
        ruleNotes noted;
        for (size_t i = begin; i < end; ++i) elements[i] = newRule(rules[i], noted);
        return std::move(noted.steps);
      },
      [&](sharedSteps noted) {
        steps.insert(steps.end(), std::make_move_iterator(noted.begin()),
                     std::make_move_iterator(noted.end()));
      });
  return elements;
}

Rule Map::newRule(const mss::Rule& r, ruleNotes& notes) const {
  Rule out;
  if (r.Zoom != mss::AllZoom) out.Zoom = r.Zoom.String();
  ScaleLimits limits = scaleLimits(r.Zoom);
  out.MaxScaleDenom = limits.max;
  out.MinScaleDenom = limits.min;
  out.Filter = fmtFilters(r.Filters);
  // The element is still returned: with filter mode "first" a matching rule without symbolizers
  // stops the rules after it.
  if (!r.Properties) return out;

  // The properties are reached through a pointer, so the default instance changes on the caller's
  // rule even though r is const.
  mss::Properties& props = *r.Properties;
  for (const mss::Prefix& p : mss::SortedPrefixes(props, symbolizerPrefixes())) {
    // Must come before the add call, whose lookups then find the declarations of this instance.
    props.SetDefaultInstance(p.Instance);
    const std::string& n = p.Name;
    if (n == "line-") {
      addLineSymbolizer(out, r, notes);
    } else if (n == "polygon-") {
      addPolygonSymbolizer(out, r, notes);
    } else if (n == "polygon-pattern-") {
      addPolygonPatternSymbolizer(out, r, notes);
    } else if (n == "text-") {
      addTextSymbolizer(out, r, notes);
    } else if (n == "shield-") {
      addShieldSymbolizer(out, r, notes);
    } else if (n == "marker-") {
      addMarkerSymbolizer(out, r, notes);
    } else if (n == "point-") {
      addPointSymbolizer(out, r, notes);
    } else if (n == "building-") {
      addBuildingSymbolizer(out, r, notes);
    } else if (n == "raster-") {
      addRasterSymbolizer(out, r, notes);
    }
  }
  // Later readers of the same properties expect the empty instance, not the last one drawn.
  props.SetDefaultInstance("");
  return out;
}

std::shared_ptr<const Map::fontFaces> Map::facesOf(const mss::Properties& p, const char* name,
                                                   ruleNotes& notes) {
  return notes.faces.Of(p, name, [](const std::vector<std::string>& faces) {
    fontFaces f;
    // The key joins the faces with blanks, so the list DejaVu, Sans, Book and the single face
    // "DejaVu Sans Book" both give "[DejaVu Sans Book]" and count as one set.
    f.key = "[";
    for (size_t i = 0; i < faces.size(); ++i) {
      if (i > 0) f.key += ' ';
      f.key += faces[i];
      // Each name ends in a NUL, the last one too, which keeps the boundaries that the key loses.
      f.faces.append(faces[i]).push_back('\0');
    }
    f.key += ']';
    return std::make_shared<const fontFaces>(std::move(f));
  });
}

// Numbers sets by first use, so the order of calls decides the names. When two lists share a key,
// the faces of the first one are those written.
std::string Map::fontSetName(const fontFaces& fonts) {
  auto it = fontSets_.find(fonts.key);
  if (it != fontSets_.end()) return it->second;
  std::string name = "fontset-" + std::to_string(fontSets_.size() + 1);
  fontSets_.emplace(fonts.key, name);
  FontSet fs;
  fs.Name = name;
  // With faces "A\0B\0" the loop takes A at 0 and B at 2, then stops at 4, the size. The find
  // relies on the closing NUL of every name.
  for (size_t at = 0; at < fonts.faces.size();) {
    const size_t end = fonts.faces.find('\0', at);
    fs.Fonts.push_back(Font{fonts.faces.substr(at, end - at)});
    at = end + 1;
  }
  xml_.FontSets.push_back(std::move(fs));
  return name;
}

}  // namespace quorbel::builder::mapnik
