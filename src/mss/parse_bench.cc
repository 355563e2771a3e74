// Scanning and parsing speed over a real style: every style sheet of the
// osm-carto 5.9.0 project, all in one decoder, as a build parses them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mss/decoder.h"
#include "mss/scanner.h"

namespace {

namespace fs = std::filesystem;

struct sheet {
  std::string text;
  // Bytes the parser reads: all of them, or up to the line of the error for
  // a sheet that uses a construct outside the language.
  size_t parsed = 0;
};

const std::vector<sheet>& sheets() {
  static const std::vector<sheet> all = [] {
    std::vector<sheet> out;
    const fs::path dir = fs::path(QUORBEL_CORPUS) / "osm-carto-v5.9.0" / "style";
    if (!fs::is_directory(dir)) return out;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() == ".mss") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      sheet s{ss.str(), 0};
      quorbel::mss::Decoder d;
      const auto err = d.ParseString(s.text);
      s.parsed = s.text.size();
      if (err) {
        size_t off = 0;
        for (int line = 1; line < err->line() && off != std::string::npos; ++line) {
          off = s.text.find('\n', off);
          if (off != std::string::npos) ++off;
        }
        s.parsed = off == std::string::npos ? s.text.size() : off;
      }
      out.push_back(std::move(s));
    }
    return out;
  }();
  return all;
}

void BM_Scan(benchmark::State& state) {
  const auto& all = sheets();
  if (all.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    size_t tokens = 0;
    for (const sheet& s : all) {
      quorbel::mss::scanner sc(s.text);
      for (auto t = sc.Next(); t.t != quorbel::mss::tokEOF && t.t != quorbel::mss::tokError;
           t = sc.Next()) {
        ++tokens;
      }
      bytes += s.text.size();
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state) {
  const auto& all = sheets();
  if (all.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  const bool withFree = state.range(0) != 0;
  size_t bytes = 0;
  for (auto _ : state) {
    auto d = std::make_unique<quorbel::mss::Decoder>();
    for (const sheet& s : all) {
      benchmark::DoNotOptimize(d->ParseString(s.text));
      bytes += s.parsed;
    }
    if (!withFree) state.PauseTiming();
    d.reset();
    if (!withFree) state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
// Arg 0: parsing alone; arg 1: parsing and freeing the tree, as a build does.
BENCHMARK(BM_Parse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
