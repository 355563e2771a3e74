// The steps a layer's translation notes for the whole document, and their
// doing when the layer is committed.
#include "base/log.h"
#include "builder/mapserver/map.h"

namespace quorbel::builder::mapserver {

// Stores the current value of types with the step, so that doSteps() can later leave out steps
// whose geometry types were not kept.
void Map::sharedSteps::note(sharedStep::kind what, std::string text) {
  steps.push_back(sharedStep{what, types, std::move(text), {}});
}

// The symbol's name is not known yet, so the caller gets the position of the step instead: the
// third step gives Slot 2, and doSteps() puts the name at index 2 of its result.
std::optional<Slot> Map::sharedSteps::image(const std::string& file) {
  if (file.empty()) return std::nullopt;
  note(sharedStep::kind::image, file);
  return Slot{static_cast<uint32_t>(steps.size() - 1)};
}

std::optional<std::string> Map::sharedSteps::fonts(const mss::Properties& p, const char* name) {
  const fontList* f = listsRead_.Of(p, name, [&](const std::vector<std::string>& faces) {
    std::string list;
    // Ending each face with a zero byte keeps lists apart that would otherwise join to the same
    // text: "a", "b" and the single face "ab" differ.
    for (const std::string& face : faces) list.append(face).append(1, '\0');
    auto [at, added] = fontLists_.try_emplace(std::move(list));
    if (added) {
      at->second.names = fontNamesText(faces);
      // Equal lists found here share this one string, which lets doSteps() compare pointers
      // instead of texts.
      at->second.faces = std::make_shared<const std::string>(at->first);
    }
    return &at->second;
  });
  if (f == nullptr) return std::nullopt;
  steps.push_back(sharedStep{sharedStep::kind::fonts, types, {}, f->faces});
  return f->names;
}

std::string Map::sharedSteps::builtin(std::string name) {
  // The quoted text is built first because the next line moves name away.
  std::string quoted = "\"" + name + "\"";
  note(sharedStep::kind::builtin, std::move(name));
  return quoted;
}

// The result has one entry per step, so slot numbers stay valid; skipped steps and those other
// than images leave an empty string.
std::vector<std::string> Map::doSteps(const sharedSteps& s, uint8_t types) {
  std::vector<std::string> slotValues(s.steps.size());
  for (size_t i = 0; i < s.steps.size(); ++i) {
    const sharedStep& step = s.steps[i];
    if ((step.types & types) == 0) continue;
    switch (step.what) {
      case sharedStep::kind::image:
        // image() notes no step for an empty file name, so there is a name to look up here.
        slotValues[i] = *symbolName(step.text);
        break;
      case sharedStep::kind::fonts:
        // Labels after one another mostly share one list.
        if (step.faces != lastFontList_) addFonts(*step.faces);
        lastFontList_ = step.faces;
        break;
      case sharedStep::kind::builtin:
        addBuiltinSymbol(step.text);
        break;
      case sharedStep::kind::refused:
        // The set belongs to the map, so a refusal is logged once even when several layers repeat
        // it. Plain log steps are written each time.
        if (refusedLogged_.insert(step.text).second) base::Log(step.text);
        break;
      case sharedStep::kind::log:
        base::Log(step.text);
        break;
    }
  }
  return slotValues;
}

}  // namespace quorbel::builder::mapserver
