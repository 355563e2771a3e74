// What must hold for any style-sheet text, whatever its bytes: checked by
// the libFuzzer targets on generated inputs and by fuzz_checks_test on the
// inputs kept from earlier runs. Each answers the broken rule, or "".
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mss/decoder.h"
#include "mss/scanner.h"

namespace quorbel::mss::fuzz {

// A parse error carries a position; every token advances the scanner.
inline std::string CheckParse(std::string_view text, Decoder& d, base::Status& err) {
  {
    scanner s(text);
    for (size_t i = 0;; ++i) {
      const auto t = s.Next();
      if (t.t == tokEOF || t.t == tokError) break;
      if (i > text.size() + 1) return "a token that did not advance";
    }
  }
  err = d.ParseString(text);
  if (err && err->kind() == base::ErrorKind::kParse && (err->line() < 1 || err->column() < 1)) {
    return "a parse error without position: " + err->text();
  }
  return "";
}

inline std::string CheckParse(std::string_view text) {
  Decoder d;
  base::Status err;
  return CheckParse(text, d, err);
}

// Beyond parsing: evaluation gives values or an error, and every layer's
// rules, without classes and with every class the style sheets name, come
// out of the cascade for that layer with their properties, and print.
inline std::string CheckLayerRules(std::string_view text) {
  Decoder d;
  base::Status err;
  if (std::string broken = CheckParse(text, d, err); !broken.empty()) return broken;
  if (err || d.Evaluate()) return "";
  MSS& tree = d.MSS();
  std::set<std::string> named;
  for (const auto& b : tree.root().blocks) {
    for (const auto& s : b->selectors) {
      if (!s->Class.empty()) named.insert(s->Class);
    }
  }
  const std::vector<std::string> classes(named.begin(), named.end());
  for (const std::string& layer : tree.Layers()) {
    for (const auto& asked : {std::vector<std::string>{}, classes}) {
      for (const Rule& r : tree.LayerRules(layer, asked)) {
        if (r.Layer != layer) return "a rule of layer " + r.Layer + " among " + layer + "'s";
        if (!r.Properties) return "a rule of " + layer + " without properties";
        if (r.String().empty()) return "a rule that prints as nothing";
      }
    }
  }
  return "";
}

}  // namespace quorbel::mss::fuzz
