// Which rules of a fixed list may stand in one of the cascade's relations
// with a given rule (x.same(s), x.childOf(s) or x.overlaps(s)). In a large
// layer most pairs of rules are unrelated because they differ in a text
// condition ([feature='a'] and [feature='b']), so the cascade asks the
// relations only of the rules this index names: a superset of the related
// ones, found with bit sets over the list.
// Internal to the module (the cascade and its tests).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "mss/rule.h"
#include "mss/rule_shape.h"

namespace quorbel::mss {

class relatedIndex {
 public:
  // The shapes must outlive the index.
  explicit relatedIndex(std::span<const ruleShape* const> list);

  // Sets out to the positions in [from, to) of the rules that may relate to
  // x, ascending. Every position whose rule relates to x is among them.
  void candidates(const ruleShape& x, size_t from, size_t to, std::vector<uint32_t>& out);
  // The same positions, each passed to visit, which answers the position to
  // go on from (one past it, or further to pass over rules it has dealt
  // with); visit must not use the index.
  template <class Visit>
  void eachCandidate(const ruleShape& x, size_t from, size_t to, Visit&& visit);

 private:
  using bits = std::vector<uint64_t>;
  // Positions in the list, ascending: what few rules hold is kept this way,
  // so that many distinct values cost memory in proportion to the rules.
  using postings = std::vector<uint32_t>;
  struct idsHash {
    size_t operator()(const std::vector<uint32_t>& ids) const;
  };
  // What the rules of the list hold on one field.
  struct fieldSets {
    bits without;      // no condition on the field
    bits numericOnly;  // only comparisons with numbers (or none)
    bits textSetOnly;  // only texts and nulls compared with "=" and "!=" (or none)
    bits anyEquality;  // among those, one with "="
    // By the set of conditions on the field (distinct ids, ascending).
    std::unordered_map<std::vector<uint32_t>, postings, idsHash> exactly;
    // Of the textSetOnly rules, by value (valueKey): those with "=" it, "!=" it.
    std::unordered_map<std::string, postings> equal, unequal;
  };

  void keepAllowed(std::span<const shapeFilter> run, size_t w0, size_t w1);
  void keepTextsAllowed(const fieldRange& x, const fieldSets& fs, size_t w0, size_t w1);
  // Sets or clears in allowed_ the bits of the positions within words [w0, w1).
  void mark(const postings& p, size_t w0, size_t w1, bool set);
  // keep_ over the whole list for rules of x's layer, attachment and filters.
  void fillKeep(const ruleShape& x, size_t w0, size_t w1);
  // The candidates of x as bits, correct within words [w0, w1) at least.
  const bits& candidateBits(const ruleShape& x, size_t w0, size_t w1);
  const bits* group(uint32_t layer, uint32_t attachment) const;

  size_t size_ = 0;
  size_t words_ = 0;
  // By layer and attachment number.
  std::unordered_map<uint64_t, bits> groups_;
  std::vector<fieldSets> fields_;  // by field rank
  // The whole-list candidates of the rules asked about, by layer,
  // attachment and filter list: many rules share all three. Kept up to a
  // bound on their size.
  struct shapeKeyHash {
    size_t operator()(const std::tuple<uint32_t, uint32_t, uint32_t>& k) const;
  };
  std::unordered_map<std::tuple<uint32_t, uint32_t, uint32_t>, bits, shapeKeyHash> known_;
  size_t knownWords_ = 0;
  // Scratch of candidates().
  bits keep_;
  bits allowed_;
  std::vector<uint32_t> ids_;
  std::vector<uint32_t> subset_;
};

template <class Visit>
void relatedIndex::eachCandidate(const ruleShape& x, size_t from, size_t to, Visit&& visit) {
  to = std::min(to, size_);
  if (from >= to) return;
  const bits& known = candidateBits(x, from / 64, (to + 63) / 64);
  for (size_t at = from; at < to;) {
    const size_t w = at / 64;
    const uint64_t b = known[w] & (~uint64_t{0} << (at % 64));
    if (b == 0) {
      at = (w + 1) * 64;
      continue;
    }
    const size_t s = w * 64 + static_cast<size_t>(std::countr_zero(b));
    if (s >= to) return;
    at = visit(static_cast<uint32_t>(s));
  }
}

}  // namespace quorbel::mss
