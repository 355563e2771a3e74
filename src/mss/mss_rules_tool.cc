// mss-rules LAYER [CLASS...] -- FILE.mss...
//
// Parses the style sheets in order, evaluates them and prints the cascaded
// rules of one layer, one rule text per line, as the rules dump shows them.
#include <cstdio>
#include <string>
#include <vector>

#include "mss/decoder.h"
#include "mss/rule.h"

namespace {

int usage() {
  std::fputs("usage: mss-rules LAYER [CLASS...] -- FILE.mss...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string layer = argv[1];
  std::vector<std::string> classes;
  std::vector<std::string> files;
  int i = 2;
  for (; i < argc && std::string(argv[i]) != "--"; ++i) classes.push_back(argv[i]);
  if (i == argc) return usage();
  for (++i; i < argc; ++i) files.push_back(argv[i]);
  if (files.empty()) return usage();

  quorbel::mss::Decoder d;
  for (const std::string& f : files) {
    if (auto err = d.ParseFile(f)) {
      std::fprintf(stderr, "%s\n", err->text().c_str());
      return 1;
    }
  }
  if (auto err = d.Evaluate()) {
    std::fprintf(stderr, "%s\n", err->text().c_str());
    return 1;
  }
  std::string out;
  for (const quorbel::mss::Rule& r : d.MSS().LayerRules(layer, classes)) {
    out += r.String();
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
