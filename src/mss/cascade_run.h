// One run of the rule cascade over a list of rules, on their interned
// shapes. The lists the steps pass on are rule numbers, so inserting a
// combined rule or moving a rule moves no Rule, and a combined rule becomes
// a whole Rule only when it is answered (most turn out duplicates). The
// steps of cascade.h are built on it.
// Internal to the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "mss/hash_index.h"
#include "mss/numbered_sets.h"
#include "mss/related_index.h"
#include "mss/rule.h"
#include "mss/rule_shape.h"

namespace quorbel::mss {

class cascadeRun {
 public:
  // base: the list the cascade walks, numbered 0 to n-1 in order; extra:
  // rules outside it, numbered from n on (a rule to fill from the list).
  explicit cascadeRun(std::vector<Rule> base, std::vector<Rule> extra = {});
  cascadeRun(const cascadeRun&) = delete;
  cascadeRun& operator=(const cascadeRun&) = delete;

  // The steps of cascade.h on rule numbers. Here the list a rule is filled
  // from is the base list after position next - 1, with the combined rules
  // extend() has inserted before that position (inserted()) standing ahead.
  std::vector<uint32_t> fill(uint32_t x, size_t next);
  size_t extend(uint32_t x, size_t next);
  std::vector<uint32_t>& inserted() { return inserted_; }

  // Every base rule extended in turn, the base list being sorted; answers
  // the list with the combined rules in place. stepEnds, when given, comes
  // to hold for each base rule the end in that list of its step: the rules
  // inserted before it, then itself.
  std::vector<uint32_t> cascade(std::vector<uint32_t>* stepEnds = nullptr);
  // Past this many rules, given and combined, or past this many pairs of
  // rules compared, the run makes no more and answers what it has;
  // exceeded() tells.
  void setLimits(size_t rules, size_t comparisons);
  // The pairs a cascade of `given` rules may compare under a limit of
  // `rules`: a hundred per rule besides those of the given rules among
  // themselves (which a long list of plain rules compares all of).
  static size_t comparisonLimit(size_t rules, size_t given);
  bool exceeded() const { return exceeded_; }
  // The rules given and made, and the pairs compared so far.
  size_t size() const { return rules_.size(); }
  size_t comparisons() const { return comparisons_; }
  // anchors, when given, comes to hold for each kept rule the rule of the
  // list whose place it takes: the first of its kind.
  std::vector<uint32_t> dedup(std::span<const uint32_t> list,
                              std::vector<uint32_t>* anchors = nullptr) const;
  std::vector<uint32_t> dedupMergeClasses(std::span<const uint32_t> list,
                                          const std::vector<std::string>& classes,
                                          std::vector<uint32_t>* anchors = nullptr);
  std::vector<uint32_t> childrenFirst(std::span<const uint32_t> list);
  // For each position i of list, the earlier positions whose rules are
  // strict parents of i's in its attachment: parents[starts[i]] to
  // parents[starts[i + 1]], ascending.
  void parentsBefore(std::span<const uint32_t> list, std::vector<uint32_t>& parents,
                     std::vector<uint32_t>& starts);

  // Groups of the sorted rules that no step of the cascade relates to one
  // another, so that a run over the rules of some groups answers for them
  // what a run over all would: rules of two groups neither overlap nor stand
  // under one another, and share no set. Answers the group of each rule,
  // numbered from 0; weights comes to hold, by group, its rules and the
  // pairs of them that may relate: a guess at the work of its cascade,
  // which combines related rules.
  static std::vector<uint32_t> unrelatedGroups(const std::vector<Rule>& sorted,
                                               std::vector<uint64_t>& weights);
  // Gives the rules without a layer this one.
  void setMissingLayer(std::span<const uint32_t> list, const std::string& layer);

  // The rules, moved out of the run, with their property sets; the
  // Properties of the taken rules that the run was given, or with everySet
  // all of them (for callers that look at the given rules afterwards), come
  // to hold what their sets hold. Called once, at the end.
  std::vector<Rule> take(std::span<const uint32_t> list, bool everySet = false);

 private:
  // A rule and its shape. A combined rule holds only its order until it is
  // taken; its other parts are in the shape and in its set.
  struct entry {
    Rule rule;
    ruleShape shape;
    uint32_t set = 0;  // the number of the rule's property set
    bool combined = false;
    bool inserted = false;  // in inserted_
  };

  const ruleShape& shape(uint32_t n) const { return rules_[n].shape; }
  uint32_t set(uint32_t n) const { return rules_[n].set; }
  void visit(uint32_t x, uint32_t s, size_t next, std::vector<uint32_t>& added);
  void addChains();
  size_t visitChain(uint32_t x, uint32_t s);
  std::optional<uint32_t> findLater(const ruleShape& c, size_t next) const;
  relatedIndex& index();

  size_t baseSize_;
  // Shapes point into the rules' filters, which a Rule keeps in place when
  // it moves as the vector grows.
  std::vector<entry> rules_;
  shapeInterner interner_;
  std::unique_ptr<relatedIndex> index_;  // of the base list, made on first use
  // Base positions by shape hash, ascending, for findLater.
  std::unordered_map<uint64_t, std::vector<uint32_t>> baseByHash_;
  // Rules that share a Properties share a set; the Properties of the sets
  // that came from one, by set number (nullptr for the others).
  numberedSets sets_;
  std::vector<Properties*> setOrigins_;
  std::vector<uint32_t> inserted_;
  // The combined rules made since the cascade took its current base rule,
  // by shape hash. A combination equal to one of them goes into it: made
  // anew, it would be extended again from the start, and the rules it
  // yields again, each time it comes up, which grows exponentially with the
  // number of rules that overlap (thresholds on two fields).
  hashIndex made_;
  size_t limit_ = SIZE_MAX;
  size_t comparisons_ = 0;
  size_t mostComparisons_ = SIZE_MAX;
  bool exceeded_ = false;
  // Of the base rules, the chain of sets (numberedSets::addChain) each is
  // in, or kNoChain; by chain, its first base position and one past its last.
  static constexpr uint32_t kNoChain = UINT32_MAX;
  std::vector<uint32_t> chainOf_;
  std::vector<uint32_t> chainStarts_;
  std::vector<uint32_t> chainEnds_;
  ruleShape combined_;  // of visit, kept for its storage
};

// The order of childrenFirst as positions, given each position's strict
// parents among those before it (see cascadeRun::parentsBefore).
std::vector<uint32_t> childrenFirstOrder(std::span<const uint32_t> parents,
                                         std::span<const uint32_t> starts);

}  // namespace quorbel::mss
