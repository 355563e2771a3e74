// The property sets of one cascade run, as numbers. The cascade only moves
// declarations between sets (updateMissing, combineProperties): every entry
// a set takes is one of the entries the run's rules started with. So a set
// here is a list of (key number, declaration number), updates compare
// numbers and copy two integers, and a set becomes a Properties again only
// when its rule is taken.
// Internal to the module (the cascade).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mss/properties.h"

namespace quorbel::mss {

class numberedSets {
 public:
  // A new set holding p's entries; answers its number. The sets refer to
  // p's entries, so p must not change while they are in use.
  uint32_t add(const Properties& p);
  // Called once the sets holding every key have been added (a set added
  // later may hold only keys seen before): the sets keep the position of
  // each key beside them from then on.
  void index();
  // As Properties::updateMissing(o) and updateMissing(combineProperties(a,
  // b)), on set numbers.
  void updateMissing(uint32_t to, uint32_t from);
  void updateMissingCombined(uint32_t to, uint32_t a, uint32_t b);
  // A run of sets that updates take from one after the other, as a layer's
  // rules that differ only in their class are taken from by every rule
  // under them: the merge of each tail of the run is kept, so that taking
  // from a tail costs one update instead of one per set. The sets must be
  // distinct and in no other chain; answers the chain's number.
  uint32_t addChain(std::vector<uint32_t> sets);
  // As updateMissing(to, s) for the chain's sets s from position `from` on,
  // in order; to must not be one of them. Answers false, having done
  // nothing, where the tails would hold too many entries to keep (sets of
  // distinct keys), and the caller updates one set at a time.
  bool updateMissingFromChain(uint32_t to, uint32_t chain, size_t from);
  // A new set as combineProperties(a, b); answers its number.
  uint32_t combine(uint32_t a, uint32_t b);
  // Whether the set differs from the Properties it was added from.
  bool changed(uint32_t set) const { return sets_[set].changed; }
  // The set's entries as a Properties (whose reading instance is "").
  Properties properties(uint32_t set) const;

 private:
  static constexpr uint32_t kAbsent = UINT32_MAX;
  static constexpr uint16_t kNoPosition = UINT16_MAX;
  struct item {
    uint32_t key;   // the key's number
    uint32_t decl;  // the declaration's number
  };
  struct set {
    std::vector<item> items;  // in entry order
    // By key number once indexed: the key's position, or kNoPosition.
    std::vector<uint16_t> positions;
    bool changed = false;
  };
  struct chain {
    std::vector<uint32_t> sets;
    // tails[i]: the sets from i on merged, as updateMissing would; those
    // from validFrom on are up to date.
    std::vector<std::vector<item>> tails;
    size_t validFrom = 0;
    size_t kept = 0;  // entries in tails
    bool usable = true;
  };
  static constexpr uint32_t kNoChain = UINT32_MAX;
  // Before a set changes: the tails that hold it are out of date.
  void changing(uint32_t set);
  const std::vector<item>* tail(chain& c, size_t from);
  void addPositions(set& s) const;
  uint32_t position(const set& s, uint32_t key, size_t end) const;
  void take(set& to, uint32_t key, uint32_t decl, size_t own);
  void append(set& to, uint32_t key, uint32_t decl);
  // specificity::less. Specificities are packed into one number each when
  // their parts fit (layer and class 0 or 1, a filter count, a depth and a
  // declaration number that are not negative and not huge), as they do but
  // in contrived sheets.
  bool less(uint32_t d, uint32_t e) const {
    if (packed_) return ranks_[d] < ranks_[e];
    const specificity& a = decls_[d]->second.spec;
    const specificity& b = decls_[e]->second.spec;
    return std::tie(a.layer, a.class_, a.filters, a.depth, a.index) <
           std::tie(b.layer, b.class_, b.filters, b.depth, b.index);
  }
  void addRank(const specificity& s);

  std::vector<set> sets_;
  std::vector<const std::pair<key, attr>*> decls_;  // entries of the Properties added
  std::vector<uint64_t> ranks_;                     // the packed specificities of decls_
  bool packed_ = true;
  struct keyView {
    std::string_view name;
    std::string_view instance;
    bool operator==(const keyView&) const = default;
  };
  struct keyViewHash {
    size_t operator()(const keyView& k) const;
  };
  std::unordered_map<keyView, uint32_t, keyViewHash> keyNumbers_;
  bool indexed_ = false;
  std::vector<chain> chains_;
  // By set number: the chain holding it and its position there.
  std::vector<std::pair<uint32_t, uint32_t>> chainOf_;
  std::vector<uint32_t> scratch_;  // by key number, kAbsent but while merging
};

}  // namespace quorbel::mss
