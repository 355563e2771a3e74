// The build driver: reads a project file and its style sheets, computes
// every layer's rules and hands each layer that has rules to a writer.
//
//   builder::Builder b(writer);      // NewBuilder
//   b.SetMML("project.mml");         // optional
//   b.AddMSS("extra.mss");           // replaces the project's list when given
//   if (auto err = b.Build()) ...
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "builder/contract.h"
#include "mss/tree.h"

namespace quorbel::builder {

class Builder {
 public:
  // NewBuilder: writes into dst; no style sheets, no project, no dump.
  explicit Builder(Map& dst) : dstMap_(dst) {}

  void AddMSS(const std::string& path) { mss_.push_back(path); }
  void SetMML(const std::string& path) { mml_ = path; }
  // Receives one line per computed rule; nullptr for none. Not owned.
  void SetDumpRulesDest(std::ostream* out) { dumpRules_ = out; }
  // A layer whose cascade would make more rules fails the build.
  void SetMaxLayerRules(size_t n) { maxLayerRules_ = n; }

  const std::vector<std::string>& MSS() const { return mss_; }
  const std::string& MML() const { return mml_; }

  // Runs the build once; the first failure ends it and comes back unchanged.
  // What reached the writer before a failure stays there: do not write it.
  base::Status Build();

 private:
  Map& dstMap_;
  std::vector<std::string> mss_;
  std::string mml_;
  std::ostream* dumpRules_ = nullptr;
  size_t maxLayerRules_ = mss::kDefaultMaxLayerRules;
};

inline Builder NewBuilder(Map& dst) { return Builder(dst); }

// Where a style sheet named in a project lives: a relative name below the
// project's directory, an absolute name where it says (cleaned).
std::string StylesheetPath(const std::string& projectDir, const std::string& name);

}  // namespace quorbel::builder
