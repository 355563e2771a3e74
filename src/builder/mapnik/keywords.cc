/*
 * Decides which keyword values may reach the document, by looking a property up in a table of
 * words per property. A refused word is not logged here: it becomes a step without a target in the
 * caller's list, which Map::CommitLayer later logs, once per distinct line. Rules can therefore be
 * read on worker threads while the log is written at commit.
 */
#include "builder/mapnik/keywords.h"

#include <string>
#include <vector>

#include "builder/keywords.h"

namespace quorbel::builder::mapnik {

namespace {

// Words found by loading small documents strictly into Mapnik 3.1; the
// attributes its load does not check (label placement and transform, marker
// type) take the names of Mapnik's own enumerations, as anything else is
// drawn as some default the author did not write.
const std::vector<std::string_view> kCompOps = {
    "clear",     "src",         "dst",        "src-over",   "dst-over",     "src-in",
    "dst-in",    "src-out",     "dst-out",    "src-atop",   "dst-atop",     "xor",
    "plus",      "minus",       "multiply",   "screen",     "overlay",      "darken",
    "lighten",   "color-dodge", "color-burn", "hard-light", "soft-light",   "difference",
    "exclusion", "contrast",    "invert",     "invert-rgb", "grain-merge",  "grain-extract",
    "hue",       "saturation",  "color",      "value",      "linear-dodge", "linear-burn",
    "divide"};
// Shared by the line and polygon gamma method rows, so a change here affects both.
const std::vector<std::string_view> kGammaMethods = {"none", "multiply", "power", "linear",
                                                     "threshold"};
// Shared by text and shield labels. Markers have their own list below, with vertex-first and
// vertex-last in place of vertex.
const std::vector<std::string_view> kLabelPlacements = {"point", "line", "vertex", "interior"};

// Rows marked kOnly list the words that are accepted; rows marked kExcept list the words that are
// refused, which suits file properties, where any other text may be a path. The table must stay
// below the word lists it uses: objects in one source file are initialized in order of definition,
// and a list defined later would still be empty or unbuilt when read here.
const std::vector<KeywordRow> kTable = {
    {"comp-op", KeywordRow::kOnly, kCompOps},
    {"line-cap", KeywordRow::kOnly, {"butt", "round", "square"}},
    {"line-join", KeywordRow::kOnly, {"miter", "miter-revert", "round", "bevel"}},
    {"line-gamma-method", KeywordRow::kOnly, kGammaMethods},
    {"line-rasterizer", KeywordRow::kOnly, {"full", "fast"}},
    {"polygon-gamma-method", KeywordRow::kOnly, kGammaMethods},
    {"polygon-pattern-alignment", KeywordRow::kOnly, {"global", "local"}},
    {"text-placement", KeywordRow::kOnly, kLabelPlacements},
    {"text-transform",
     KeywordRow::kOnly,
     {"none", "uppercase", "lowercase", "capitalize", "reverse"}},
    {"shield-placement", KeywordRow::kOnly, kLabelPlacements},
    {"marker-type", KeywordRow::kOnly, {"arrow", "ellipse"}},
    {"marker-placement",
     KeywordRow::kOnly,
     {"point", "line", "interior", "vertex-first", "vertex-last"}},
    {"raster-comp-op", KeywordRow::kOnly, kCompOps},
    {"raster-scaling",
     KeywordRow::kOnly,
     {"near", "fast", "bilinear", "bicubic", "spline16", "spline36", "hanning", "hamming",
      "hermite", "kaiser", "quadric", "catrom", "gaussian", "bessel", "mitchell", "sinc", "lanczos",
      "blackman"}},
    {"raster-colorizer-default-mode", KeywordRow::kOnly, {"discrete", "linear", "exact"}},
    {"marker-file", KeywordRow::kExcept, {"none"}},
    {"point-file", KeywordRow::kExcept, {"none"}},
    {"polygon-pattern-file", KeywordRow::kExcept, {"none"}},
    {"shield-file", KeywordRow::kExcept, {"none"}},
};

}  // namespace

// The caller's steps are appended to, never cleared, so refusals keep their place among the image
// and font set steps of the same rules.
std::optional<std::string> acceptedText(const mss::Properties& p, const std::string& name,
                                        Map::sharedSteps& steps) {
  std::string line;
  std::optional<std::string> v = AcceptedText(kTable, "Mapnik", p, name, &line);
  // An empty line means there is nothing to report. The step's null target makes PrepareLayer pass
  // over it when it marks the places for values. The step owns its text, because PrepareLayer
  // drops the rules' properties before the layer is committed.
  if (!line.empty())
    steps.push_back({nullptr, Map::sharedStep::kind::refused, std::move(line), {}});
  return v;
}

}  // namespace quorbel::builder::mapnik
