/*
 * Decides whether a value is of a kind that a named style property takes. The predicates ask a
 * Value for one typed pointer and read null as another kind, and the table maps property names to
 * these predicates. validProperty finds the name's entry and runs its check. The table and the two
 * name lists are built on first use and then shared, so references to them stay good while the
 * program runs.
 */
#include "mss/property_table.h"

#include <algorithm>
#include <utility>

namespace quorbel::mss {

namespace {

// A lone value fails here because list() gives null for it. all_of holds over an empty range, so
// an empty list passes whatever pred asks for, and isNumbers, isStrings and isStops inherit both
// results.
template <class Pred>
bool listOf(const Value& v, Pred pred) {
  const ValueList* l = v.list();
  return l != nullptr && std::all_of(l->begin(), l->end(), pred);
}

// The null test has to come before the dereference, since any value that is not a text gets here
// too. Matching is exact: Round does not match round.
bool inWords(const Value& v, const std::vector<std::string>& words) {
  const std::string* t = v.text();
  return t != nullptr && std::find(words.begin(), words.end(), *t) != words.end();
}

std::unordered_map<std::string, isValid> buildTable() {
  std::unordered_map<std::string, isValid> t;
  auto add = [&t](std::initializer_list<const char*> names, const isValid& check) {
    // emplace keeps an existing entry, so a name listed again under another kind would silently
    // stay with its first check.
    for (const char* n : names) t.emplace(n, check);
  };
  add({"background-color", "building-fill", "line-color", "marker-fill", "marker-line-color",
       "polygon-fill", "shield-fill", "shield-halo-fill", "text-fill", "text-halo-fill",
       "raster-colorizer-default-color"},
      isColor);
  // The check looks at the kind and sets no range, so an opacity of 50 passes just as 0.5 does.
  add({"building-height",
       "line-offset",
       "line-opacity",
       "line-simplify",
       "line-smooth",
       "line-width",
       "marker-height",
       "marker-line-width",
       "marker-opacity",
       "marker-spacing",
       "marker-width",
       "point-opacity",
       "polygon-gamma",
       "polygon-opacity",
       "shield-character-spacing",
       "shield-dx",
       "shield-dy",
       "shield-halo-radius",
       "shield-line-spacing",
       "shield-min-distance",
       "shield-min-padding",
       "shield-opacity",
       "shield-size",
       "shield-spacing",
       "shield-text-dx",
       "shield-text-dy",
       "shield-wrap-width",
       "text-character-spacing",
       "text-dx",
       "text-dy",
       "text-halo-radius",
       "text-line-spacing",
       "text-min-distance",
       "text-min-padding",
       "text-opacity",
       "text-size",
       "text-spacing",
       "text-wrap-width",
       "raster-opacity",
       "raster-filter-factor",
       "raster-mesh-size",
       "raster-epsilon"},
      isNumber);
  add({"line-clip", "marker-allow-overlap", "point-allow-overlap", "point-ignore-placement",
       "shield-allow-overlap", "shield-avoid-edges", "shield-clip", "shield-wrap-before",
       "text-allow-overlap", "text-avoid-edges", "text-clip", "text-wrap-before"},
      isBool);
  add({"marker-file", "marker-transform", "point-file", "point-transform", "polygon-pattern-file",
       "shield-file", "shield-name", "shield-wrap-character", "text-name", "text-wrap-character"},
      isString);
  add({"shield-face-name", "text-face-name"}, isStringOrStrings);
  add({"line-dasharray"}, isNumbers);
  add({"raster-colorizer-stops"}, isStops);
  add({"raster-comp-op"}, isCompOp);
  add({"raster-scaling"}, isScaling);

  // Each of these three checks serves two properties, so a word added here becomes valid for both
  // of them.
  const isValid gamma = isKeyword({"power", "linear", "none", "threshold", "multiply"});
  const isValid placement = isKeyword({"line", "point", "vertex", "interior"});
  const isValid transform = isKeyword({"none", "uppercase", "lowercase", "capitalize"});
  add({"line-cap"}, isKeyword({"round", "butt", "square"}));
  add({"line-join"}, isKeyword({"miter", "round", "bevel"}));
  add({"line-gamma-method", "polygon-gamma-method"}, gamma);
  add({"line-rastersizer"}, isKeyword({"full", "fast"}));
  // This list lacks vertex, which is why the shared placement check is not used here.
  add({"marker-placement"}, isKeyword({"point", "interior", "line"}));
  add({"marker-type"}, isKeyword({"arrow", "ellipse"}));
  add({"polygon-pattern-alignment"}, isKeyword({"global", "local"}));
  add({"shield-placement", "text-placement"}, placement);
  add({"shield-transform", "text-transform"}, transform);
  add({"raster-colorizer-default-mode"}, isKeyword({"discrete", "linear", "exact"}));
  return t;
}

}  // namespace

bool isNumber(const Value& v) { return v.number() != nullptr; }

bool isNumbers(const Value& v) {
  return listOf(v, [](const Value& e) { return e.number() != nullptr; });
}

bool isString(const Value& v) { return v.text() != nullptr; }

bool isStrings(const Value& v) {
  return listOf(v, [](const Value& e) { return e.text() != nullptr; });
}

bool isStringOrStrings(const Value& v) { return isString(v) || isStrings(v); }

bool isColor(const Value& v) { return v.color() != nullptr; }

bool isBool(const Value& v) { return v.boolean() != nullptr; }

bool isStops(const Value& v) {
  return listOf(v, [](const Value& e) { return e.stop() != nullptr; });
}

isValid isKeyword(std::vector<std::string> words) {
  // The closure owns the words, so the check outlives the argument they came from. Copying the
  // check copies the list along with it.
  return [words = std::move(words)](const Value& v) { return inWords(v, words); };
}

const std::vector<std::string>& compOpNames() {
  // A local static is initialised once, even when several threads make the first call together,
  // and later calls return the same vector.
  static const std::vector<std::string> names = {
      "src",         "dst",        "src-over",   "dst-over",    "src-in",        "dst-in",
      "src-out",     "dst-out",    "src-atop",   "dst-atop",    "xor",           "plus",
      "minus",       "multiply",   "screen",     "overlay",     "darken",        "lighten",
      "color-dodge", "color-burn", "hard-light", "soft-light",  "difference",    "exclusion",
      "contrast",    "invert",     "invert-rgb", "grain-merge", "grain-extract", "hue",
      "saturation",  "color",      "value"};
  return names;
}

const std::vector<std::string>& scalingNames() {
  static const std::vector<std::string> names = {
      "near",     "fast",    "bilinear", "bicubic", "spline16", "spline36",
      "hanning",  "hamming", "hermite",  "kaiser",  "quadric",  "catrom",
      "gaussian", "bessel",  "mitchell", "sinc",    "lanczos",  "blackman"};
  return names;
}

bool isCompOp(const Value& v) { return inWords(v, compOpNames()); }

bool isScaling(const Value& v) { return inWords(v, scalingNames()); }

const std::unordered_map<std::string, isValid>& attributeTypes() {
  static const std::unordered_map<std::string, isValid> table = buildTable();
  return table;
}

bool validProperty(std::string_view name, const Value& v) {
  const auto& table = attributeTypes();
  // The map is keyed by std::string and its find takes no string_view, hence the temporary string.
  auto it = table.find(std::string(name));
  // The end test must come first, because an unknown name has no check to call.
  return it != table.end() && it->second(v);
}

}  // namespace quorbel::mss
