#include "builder/builder.h"

#include <algorithm>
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

// The layers' positions, those with the most blocks first, so that no large
// layer starts late and holds up the end of the build.
std::vector<size_t> largestFirst(mss::MSS& tree, const std::vector<mml::Layer>& layers) {
  std::vector<size_t> weight(layers.size());
  std::vector<size_t> order(layers.size());
  for (size_t i = 0; i < layers.size(); ++i) {
    weight[i] = tree.LayerBlocks(layers[i].ID);
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return weight[a] > weight[b]; });
  return order;
}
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
  if (auto err = decoder.ParseFiles(mss_)) return err;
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

  base::Status failed;  // the first layer refused, in project order
  // Layers cascade on their own, and a writer that can prepares its part
  // of each apart; the writer takes them in project order.
  tree.PrepareLayerRules();
  auto* preparer = dynamic_cast<LayerPreparer*>(&dstMap_);
  struct cascaded {
    base::Status err;
    std::vector<mss::Rule> rules;
    std::string dump;
    std::unique_ptr<LayerPreparer::Prepared> prepared;
  };
  const unsigned threads = base::WorkerCount(layers.size(), kMaxCascadeThreads);
  const std::vector<size_t> startOrder =
      threads > 1 ? largestFirst(tree, layers) : std::vector<size_t>{};
  // The window bounds what cascaded layers waiting for the writer hold; with
  // the largest started first, two per thread keep every thread busy.
  base::ProduceInOrder(
      layers.size(), threads, 2 * threads,
      [&](size_t i) {
        cascaded c;
        c.err = tree.LayerRules(layers[i].ID, layers[i].Classes, maxLayerRules_, c.rules);
        if (c.err) return c;
        // Dumped as cascaded, before a writer reads them.
        if (dumpRules_) {
          for (const auto& r : c.rules) c.dump.append(r.String()).push_back('\n');
        }
        if (preparer && !c.rules.empty()) c.prepared = preparer->PrepareLayer(c.rules);
        return c;
      },
      [&](size_t i, cascaded c) {
        if (failed || c.err) {
          if (!failed) failed = std::move(c.err);
          return;
        }
        if (dumpRules_) {
          // A failing dump stream must not stop the build, even one set to throw.
          try {
            *dumpRules_ << c.dump;
          } catch (const std::ios_base::failure&) {
          }
        }
        if (c.rules.empty()) return;
        if (c.prepared) {
          preparer->CommitLayer(std::move(layers[i]), std::move(c.rules), std::move(c.prepared));
        } else {
          dstMap_.AddLayer(std::move(layers[i]), std::move(c.rules));
        }
      },
      startOrder);
  if (failed) return failed;

  if (auto* setter = dynamic_cast<MapOptionsSetter*>(&dstMap_)) {
    if (auto c = tree.Map().GetColor("background-color")) setter->SetBackgroundColor(*c);
  }
  return std::nullopt;
}

}  // namespace quorbel::builder
