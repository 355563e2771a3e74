// Cascade speed of the largest layers of a real style, osm-carto 5.9.0 in
// the copy scripts/osm-carto-copy makes, named by QUORBEL_OSM_CARTO: each
// layer's LayerRules on its own, as a build runs it on one worker thread,
// and the four at once on four threads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mml/mml.h"
#include "mss/decoder.h"

namespace {

namespace fs = std::filesystem;

struct project {
  std::unique_ptr<quorbel::mss::Decoder> decoder;
  std::string error;
};

project& osmCarto() {
  static project p = [] {
    project out;
    const char* env = std::getenv("QUORBEL_OSM_CARTO");
    const fs::path dir = env ? env : "";
    std::ifstream in(dir / "project.mml");
    if (!env || !in) {
      out.error =
          "QUORBEL_OSM_CARTO names no copy of osm-carto (scripts/osm-carto-copy DIR makes one)";
      return out;
    }
    auto mml = quorbel::mml::Parse(in);
    if (!mml) {
      out.error = mml.error().text();
      return out;
    }
    out.decoder = std::make_unique<quorbel::mss::Decoder>();
    for (const auto& s : mml->Stylesheets) {
      if (auto err = out.decoder->ParseFile((dir / s).string())) {
        out.error = err->text();
        out.decoder.reset();
        return out;
      }
    }
    if (auto err = out.decoder->Evaluate()) {
      out.error = err->text();
      out.decoder.reset();
      return out;
    }
    out.decoder->MSS().PrepareLayerRules();
    return out;
  }();
  return p;
}

const char* const kLayers[] = {"bridges", "roads-fill", "tunnels", "text-point"};

void BM_LayerRules(benchmark::State& state) {
  project& p = osmCarto();
  if (!p.decoder) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  const std::string layer = kLayers[state.range(0)];
  state.SetLabel(layer);
  size_t rules = 0;
  for (auto _ : state) rules = p.decoder->MSS().LayerRules(layer, {}).size();
  state.counters["rules"] = static_cast<double>(rules);
}
BENCHMARK(BM_LayerRules)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The four together, one thread each: what a build's critical path sees
// when its largest layers compete for the allocator and the caches. The
// counter is the time of the first (bridges) alone.
void BM_LayerRulesTogether(benchmark::State& state) {
  project& p = osmCarto();
  if (!p.decoder) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  double first = 0;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (const char* layer : kLayers) {
      threads.emplace_back([&p, layer, &first] {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(p.decoder->MSS().LayerRules(layer, {}));
        if (layer == kLayers[0]) {
          first +=
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  state.counters["first_ms"] = first / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LayerRulesTogether)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
