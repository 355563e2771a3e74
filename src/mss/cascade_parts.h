// One layer's rule cascade spread over several runs, each over groups of
// rules that no step relates to those of another run (a large layer holds
// many: [feature = 'a'] and [feature = 'b'] never meet), so that the runs
// may go side by side. The lists the steps pass on are kept in the order a
// single run over all the rules gives, and so are the answers.
// Internal to the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mss/cascade_run.h"
#include "mss/rule.h"

namespace quorbel::mss {

class cascadeParts {
 public:
  // sorted: the rules in the cascade's order; parts: at most this many
  // runs, 1 for one run over all the rules.
  cascadeParts(std::vector<Rule> sorted, unsigned parts);
  cascadeParts(const cascadeParts&) = delete;
  cascadeParts& operator=(const cascadeParts&) = delete;
  ~cascadeParts();

  // A limit on the rules, given and combined, of all the runs together,
  // and on the pairs they compare (cascadeRun::comparisonLimit).
  void setRuleLimit(size_t rules);
  // The cascade of every run, each but the first on a thread of its own
  // when onThreads, which the later steps use too; an exception of a run is
  // thrown again here.
  void cascade(bool onThreads);
  bool exceeded() const;
  // The steps of cascadeRun on the list the last step answered.
  void setMissingLayer(const std::string& layer);
  void dedup(const std::vector<std::string>& classes);
  void childrenFirst();
  // The rules of that list; see cascadeRun::take. Called once, at the end.
  std::vector<Rule> take(bool everySet);

  size_t parts() const { return runs_.size(); }

 private:
  struct ref {
    uint32_t part;
    uint32_t rule;  // its number in the part's run
  };
  // The rules of the list that stand in part p, in the list's order.
  std::vector<uint32_t> listOf(uint32_t p) const;
  // f(p) for every part p, on the parts' threads once cascade made them.
  void eachPart(const std::function<void(uint32_t)>& f);

  class workers;
  std::unique_ptr<workers> workers_;

  std::vector<std::vector<Rule>> given_;  // by part, until its run is made
  std::vector<std::unique_ptr<cascadeRun>> runs_;
  // Of the sorted rules: the part each went to, in order.
  std::vector<uint32_t> partOf_;
  std::vector<ref> list_;
  size_t ruleLimit_ = SIZE_MAX;
  size_t comparisonLimit_ = SIZE_MAX;
  bool exceeded_ = false;
};

}  // namespace quorbel::mss
