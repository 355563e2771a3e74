// Measures the editor's preview latency in headless Chromium: the time from
// saving a style sheet to the change notice arriving in the browser, and to
// the editor showing the new map image (or the map route's refusal, for a
// project whose data the renderer cannot reach).
//
// Usage: quorbeld_preview_latency URL SHEET FROM TO [RUNS]
//   URL    the editor's address on a running quorbeld, naming the project
//   SHEET  a style sheet of that project; FROM is replaced by TO in it, and
//          back, in turns (the file is restored at the end)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "base/file.h"
#include "browser/chromium.h"

namespace {

using namespace quorbel;
using Clock = std::chrono::steady_clock;
using browser::json;

// In place, as a text editor saves.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Logs "quorbel-shown drawn" or "quorbel-shown problem" to the console each
// time the editor shows an image or a problem.
const char* kObserver = R"(new Promise((done) => {
  const wait = () => {
    const status = document.getElementById('status');
    const problem = document.getElementById('problem');
    const drawn = status && status.textContent.startsWith('Drawn');
    const failed = problem && !problem.hidden;
    if (!drawn && !failed) return setTimeout(wait, 50);
    new MutationObserver(() => console.log('quorbel-shown drawn'))
        .observe(status, {childList: true, characterData: true, subtree: true});
    new MutationObserver(() => problem.hidden || console.log('quorbel-shown problem'))
        .observe(problem, {attributes: true, childList: true, subtree: true});
    done(drawn ? 'drawn' : 'problem: ' + problem.innerText.slice(0, 300));
  };
  wait();
}))";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string summary(std::vector<double> v) {
  if (v.empty()) return "none";
  std::sort(v.begin(), v.end());
  char buf[128];
  std::snprintf(buf, sizeof buf, "median %.0f ms, min %.0f, max %.0f (%zu runs)", v[v.size() / 2],
                v.front(), v.back(), v.size());
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: " << argv[0] << " URL SHEET FROM TO [RUNS]\n";
    return 2;
  }
  const std::string url = argv[1], sheet = argv[2], from = argv[3], to = argv[4];
  const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 10;
  auto read = base::ReadFile(sheet);
  if (!read) {
    std::cerr << read.error().text() << "\n";
    return 2;
  }
  const std::string original = *read;
  if (original.find(from) == std::string::npos) {
    std::cerr << from << " is not in " << sheet << "\n";
    return 2;
  }
  auto program = browser::FindChromium();
  if (!program) {
    std::cerr << "no chromium on the search path or in QUORBEL_CHROMIUM\n";
    return 1;
  }
  std::string profile = (std::filesystem::temp_directory_path() / "quorbel-latency-XXXXXX");
  if (!::mkdtemp(profile.data())) return 1;
  int status = 0;
  {
    auto b = browser::Chromium::Start(*program, profile, 1200, 800);
    if (!b) {
      std::cerr << b.error().text() << "\n";
      return 1;
    }
    auto& chromium = **b;
    auto page = chromium.OpenPage(url);
    if (!page || !chromium.Call("Network.enable", json::object(), *page)) {
      std::cerr << "cannot open " << url << "\n";
      return 1;
    }
    auto first = chromium.Evaluate(*page, kObserver);
    std::cout << "first view: " << (first ? first->dump() : first.error().text()) << "\n";

    std::vector<double> notices, shown;
    std::string what;
    for (int i = 0; i < runs; ++i) {
      // Past the server's window for dropping a repeated notice.
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      chromium.ClearEvents();
      std::string text = original;
      if (i % 2 == 0) text.replace(text.find(from), from.size(), to);
      const auto t0 = Clock::now();
      writeFile(sheet, text);
      const auto deadline = t0 + std::chrono::seconds(60);
      auto notice = chromium.WaitEvent(
          [](const json& e) { return e.value("method", "") == "Network.webSocketFrameReceived"; },
          deadline);
      if (!notice) {
        std::cerr << "run " << i + 1 << ": no notice\n";
        status = 1;
        continue;
      }
      const auto t1 = Clock::now();
      auto seen = chromium.WaitEvent(
          [](const json& e) {
            if (e.value("method", "") != "Runtime.consoleAPICalled") return false;
            const json& args = e["params"]["args"];
            return !args.empty() && args[0].value("value", "").starts_with("quorbel-shown");
          },
          deadline);
      const auto t2 = Clock::now();
      notices.push_back(ms(t1 - t0));
      if (!seen) {
        std::cerr << "run " << i + 1 << ": nothing shown\n";
        status = 1;
        continue;
      }
      what = (*seen)["params"]["args"][0]["value"].get<std::string>().substr(14);
      shown.push_back(ms(t2 - t0));
    }
    std::cout << "save to change notice: " << summary(notices) << "\n"
              << "save to " << (what.empty() ? "map" : what) << " shown: " << summary(shown)
              << "\n";
  }
  writeFile(sheet, original);
  std::filesystem::remove_all(profile);
  return status;
}
