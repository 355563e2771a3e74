#include "builder/mapnik/keywords.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quorbel::builder::mapnik {

namespace {

// Words found by loading small documents strictly into Mapnik 3.1; the
// attributes its load does not check (label placement and transform, marker
// type) take the names of Mapnik's own enumerations, as anything else is
// drawn as some default the author did not write.
enum class rule {
  only,    // the words are what the attribute accepts
  except,  // a file name: the words mean no file at all
};

struct row {
  std::string_view property;
  rule kind;
  std::vector<std::string_view> words;
};

const std::vector<std::string_view> kCompOps = {
    "clear",     "src",         "dst",        "src-over",   "dst-over",     "src-in",
    "dst-in",    "src-out",     "dst-out",    "src-atop",   "dst-atop",     "xor",
    "plus",      "minus",       "multiply",   "screen",     "overlay",      "darken",
    "lighten",   "color-dodge", "color-burn", "hard-light", "soft-light",   "difference",
    "exclusion", "contrast",    "invert",     "invert-rgb", "grain-merge",  "grain-extract",
    "hue",       "saturation",  "color",      "value",      "linear-dodge", "linear-burn",
    "divide"};
const std::vector<std::string_view> kGammaMethods = {"none", "multiply", "power", "linear",
                                                     "threshold"};
const std::vector<std::string_view> kLabelPlacements = {"point", "line", "vertex", "interior"};

const row kTable[] = {
    {"comp-op", rule::only, kCompOps},
    {"line-cap", rule::only, {"butt", "round", "square"}},
    {"line-join", rule::only, {"miter", "miter-revert", "round", "bevel"}},
    {"line-gamma-method", rule::only, kGammaMethods},
    {"line-rasterizer", rule::only, {"full", "fast"}},
    {"polygon-gamma-method", rule::only, kGammaMethods},
    {"polygon-pattern-alignment", rule::only, {"global", "local"}},
    {"text-placement", rule::only, kLabelPlacements},
    {"text-transform", rule::only, {"none", "uppercase", "lowercase", "capitalize", "reverse"}},
    {"shield-placement", rule::only, kLabelPlacements},
    {"marker-type", rule::only, {"arrow", "ellipse"}},
    {"marker-placement", rule::only, {"point", "line", "interior", "vertex-first", "vertex-last"}},
    {"raster-comp-op", rule::only, kCompOps},
    {"raster-scaling",
     rule::only,
     {"near", "fast", "bilinear", "bicubic", "spline16", "spline36", "hanning", "hamming",
      "hermite", "kaiser", "quadric", "catrom", "gaussian", "bessel", "mitchell", "sinc", "lanczos",
      "blackman"}},
    {"raster-colorizer-default-mode", rule::only, {"discrete", "linear", "exact"}},
    {"marker-file", rule::except, {"none"}},
    {"point-file", rule::except, {"none"}},
    {"polygon-pattern-file", rule::except, {"none"}},
    {"shield-file", rule::except, {"none"}},
};

}  // namespace

bool acceptsKeyword(std::string_view property, std::string_view value) {
  for (const row& r : kTable) {
    if (r.property != property) continue;
    bool listed = std::find(r.words.begin(), r.words.end(), value) != r.words.end();
    return listed == (r.kind == rule::only);
  }
  return true;
}

std::optional<std::string> acceptedText(const mss::Properties& p, const std::string& name,
                                        Map::sharedSteps& steps) {
  std::optional<std::string> v = p.GetString(name);
  if (!v || acceptsKeyword(name, *v)) return v;
  const mss::position at = p.pos(mss::key{name, p.DefaultInstance()});
  std::string line = name + ": " + *v + " at " + at.file() + ":" + std::to_string(at.line) + ":" +
                     std::to_string(at.column) + " is not a value Mapnik accepts; left out";
  steps.push_back({nullptr, Map::sharedStep::kind::refused, std::move(line), {}});
  return std::nullopt;
}

}  // namespace quorbel::builder::mapnik
