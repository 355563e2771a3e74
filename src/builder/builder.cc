#include "builder/builder.h"

#include <ios>
#include <sstream>

#include "base/file.h"
#include "base/in_order.h"
#include "base/path.h"
#include "mml/mml.h"
#include "mss/decoder.h"

namespace quorbel::builder {

namespace {
// Past this the layers' cascades gain little: a project's few largest
// layers take most of the time.
constexpr unsigned kMaxCascadeThreads = 8;
}  // namespace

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

  // Layers cascade on their own; the writer takes them in project order.
  tree.PrepareLayerRules();
  const unsigned threads = base::WorkerCount(layers.size(), kMaxCascadeThreads);
  // Cascaded layers waiting for the writer hold their rules; a few per
  // thread keep every thread busy.
  base::ProduceInOrder(
      layers.size(), threads, 2 * threads,
      [&](size_t i) { return tree.LayerRules(layers[i].ID, layers[i].Classes); },
      [&](size_t i, std::vector<mss::Rule> rules) {
        if (dumpRules_) {
          // A failing dump stream must not stop the build, even one set to throw.
          try {
            for (const auto& r : rules) *dumpRules_ << r.String() << '\n';
          } catch (const std::ios_base::failure&) {
          }
        }
        if (rules.empty()) return;
        dstMap_.AddLayer(std::move(layers[i]), std::move(rules));
      });

  if (auto* setter = dynamic_cast<MapOptionsSetter*>(&dstMap_)) {
    if (auto c = tree.Map().GetColor("background-color")) setter->SetBackgroundColor(*c);
  }
  return std::nullopt;
}

}  // namespace quorbel::builder
