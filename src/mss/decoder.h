// The style-sheet parser and evaluator of one build.
//
//   Decoder d;
//   if (auto err = d.ParseFiles({"a.mss", "b.mss"})) ...  // every style sheet
//   if (auto err = d.Evaluate()) ...                      // once
//   auto rules = d.MSS().LayerRules("roads", {"major"});
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "mss/properties.h"
#include "mss/tree.h"
#include "mss/variables.h"

namespace quorbel::mss {

struct warning {
  int line = 0;
  int col = 0;
  std::string file;
  std::string msg;
  // "%s in %s line: %d col: %d" (an empty file prints "?").
  std::string String() const;
};

class Decoder {
 public:
  Decoder();  // NewDecoder
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Reads and parses the file; an open or read failure comes back unchanged
  // (an OS error), a syntax error as a parse error.
  base::Status ParseFile(const std::string& path);
  // ParseFile on each in turn, with the files read and parsed side by side.
  // The first failure in their order comes back, the files before it added
  // and nothing of it or of those after it.
  base::Status ParseFiles(const std::vector<std::string>& paths);
  base::Status ParseString(std::string_view text);
  // Replaces every expression of the tree and of the variables by its value.
  base::Status Evaluate();

  mss::MSS& MSS() { return *mss_; }
  mss::variables& vars() { return vars_; }
  const std::vector<warning>& warnings() const { return warnings_; }

 private:
  friend class parser;
  friend class evaluator;
  // Appends what `part` parsed, numbered after what this holds.
  void append(Decoder& part);
  std::unique_ptr<mss::MSS> mss_;
  mss::variables vars_;
  std::vector<warning> warnings_;
  std::string filename_;
  int filesParsed_ = 0;
  int propertyIndex_ = 0;
};

}  // namespace quorbel::mss
