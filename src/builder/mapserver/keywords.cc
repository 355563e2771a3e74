// The keyword values MapServer 8 accepts for the items the writer fills from
// keyword-valued properties; map2img refuses a whole mapfile for one word it
// does not know (found by loading small mapfiles in map2img).
#include "builder/keywords.h"

#include "builder/mapserver/map.h"

namespace quorbel::builder::mapserver {

namespace {

const std::vector<KeywordRow> kTable = {
    {"line-cap", KeywordRow::kOnly, {"butt", "round", "square", "triangle"}},
    {"line-join", KeywordRow::kOnly, {"round", "miter", "bevel", "none"}},
    {"marker-file", KeywordRow::kExcept, {"none"}},
    {"point-file", KeywordRow::kExcept, {"none"}},
    {"polygon-pattern-file", KeywordRow::kExcept, {"none"}},
    {"shield-file", KeywordRow::kExcept, {"none"}},
};

}  // namespace

std::optional<std::string> Map::keyword(const mss::Properties& p, const std::string& name,
                                        sharedSteps& steps) const {
  std::string line;
  std::optional<std::string> v = AcceptedText(kTable, "MapServer", p, name, &line);
  if (!line.empty()) steps.refused(std::move(line));
  return v;
}

}  // namespace quorbel::builder::mapserver
