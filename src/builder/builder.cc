/*
 * Turns style sheets, and a project if one is set, into layers with rules for a writer. Every
 * sheet is parsed and evaluated before the first layer is handed over, so a failing sheet leaves
 * the writer untouched. A background colour goes over last, and only to a writer that accepts one.
 */
#include "builder/builder.h"

#include <ios>
#include <sstream>

#include "base/file.h"
#include "base/path.h"
#include "mml/mml.h"
#include "mss/decoder.h"

namespace quorbel::builder {

std::string StylesheetPath(const std::string& projectDir, const std::string& name) {
  if (base::IsAbs(name)) return base::Clean(name);
  return base::Join({projectDir, name});
}

base::Status Builder::Build() {
  std::vector<mml::Layer> layers;
  if (!mml_.empty()) {
    auto text = base::ReadFile(mml_);
    if (!text) return text.error();
    std::istringstream in(std::move(*text));
    auto project = mml::Parse(in);
    if (!project) return project.error();
    // The resolved paths go into mss_ itself, so MSS() reports after the build what was parsed.
    if (mss_.empty()) {
      const std::string dir = base::Dir(mml_);
      for (const auto& name : project->Stylesheets) mss_.push_back(StylesheetPath(dir, name));
    }
    layers = std::move(project->Layers);
  }

  mss::Decoder decoder;
  for (const auto& path : mss_) {
    if (auto err = decoder.ParseFile(path)) return err;
  }
  if (auto err = decoder.Evaluate()) return err;
  mss::MSS& tree = decoder.MSS();

  if (mml_.empty()) {
    for (auto& name : tree.Layers()) {
      mml::Layer l;
      l.ID = std::move(name);
      l.Type = mml::GeometryType::LineString;
      l.Active = false;
      layers.push_back(std::move(l));
    }
  }

  for (auto& layer : layers) {
    std::vector<mss::Rule> rules = tree.LayerRules(layer.ID, layer.Classes);
    if (dumpRules_) {
      // A failing dump stream must not stop the build, even one set to throw.
      try {
        for (const auto& r : rules) *dumpRules_ << r.String() << '\n';
      } catch (const std::ios_base::failure&) {
      }
    }
    if (rules.empty()) continue;
    // Layer and rules are moved away here, so whatever still reads them, like the dump, has to
    // come before.
    dstMap_.AddLayer(std::move(layer), std::move(rules));
  }

  if (auto* setter = dynamic_cast<MapOptionsSetter*>(&dstMap_)) {
    if (auto c = tree.Map().GetColor("background-color")) setter->SetBackgroundColor(*c);
  }
  return std::nullopt;
}

}  // namespace quorbel::builder
