// The interned form of one cascade's rules. The cascade asks its relations
// of millions of rule pairs; numbering names, fields and whole conditions
// once lets them compare integers, and lets a combined rule refer to the
// filters it joins instead of copying them.
// Internal to the module (the cascade and its tests).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mss/rule.h"
#include "mss/zoom.h"

namespace quorbel::mss {

// One condition of a shape. Ordering by `field` orders by field name, and
// equal ids mean equal filters (field, operator, value and its kind), which
// holds because filter numbers come from number literals and are never NaN.
struct shapeFilter {
  uint32_t field = 0;
  uint32_t id = 0;
  const Filter* filter = nullptr;  // owned by a rule of the cascade
};

inline bool sameField(const shapeFilter& a, const shapeFilter& b) { return a.field == b.field; }
inline bool fieldLess(const shapeFilter& a, const shapeFilter& b) { return a.field < b.field; }
inline bool identical(const shapeFilter& a, const shapeFilter& b) { return a.id == b.id; }
inline const Filter& condition(const shapeFilter& f) { return *f.filter; }

// The parts of a rule its relations compare, as numbers.
struct ruleShape {
  uint32_t layer = 0;  // name numbers of the interner, 0 for ""
  uint32_t attachment = 0;
  uint32_t cls = 0;
  ZoomRange zoom = AllZoom;
  // The number of the filter list: equal numbers for equal lists.
  uint32_t list = 0;  // shapeInterner::kNoFilters for none
  // The list itself, sorted by field as the rule's. Of a combined rule the
  // cascade may leave it empty until the rule is kept (see
  // shapeInterner::combine).
  std::vector<shapeFilter> filters;

  // The relations of Rule that compare alone; for childOf and overlaps see
  // shapeInterner.
  bool same(const ruleShape& o) const { return sameExceptClass(o) && cls == o.cls; }
  bool sameExceptClass(const ruleShape& o) const {
    return zoom == o.zoom && list == o.list && layer == o.layer && attachment == o.attachment;
  }

  // Of everything same() compares, and of everything but the class.
  uint64_t hash() const { return hashExceptClass() * 0x9E3779B97F4A7C15ull ^ cls; }
  uint64_t hashExceptClass() const;
};

// Numbers the parts of one cascade's rules, and works out the relations of
// two filter lists once per pair of lists: a large layer holds a few hundred
// lists, while the cascade asks about hundreds of thousands of rule pairs.
//
// The field names are ranked when the interner is made; shapes may use only
// those fields (combined rules join conditions of the rules they come from).
// Shapes point into the filters of the rules they were made from, so those
// rules must neither change nor be destroyed while the shapes are in use;
// moving them keeps the filters in place.
class shapeInterner {
 public:
  static constexpr uint32_t kNoFilters = 0;  // the number of the empty list

  // fields: every field name of the rules to be shaped, in any order, repeats allowed.
  explicit shapeInterner(std::vector<std::string_view> fields);

  ruleShape shapeOf(const Rule& r);
  uint32_t name(const std::string& s);
  const std::string& nameOf(uint32_t n) const { return names_[n]; }
  // Sets r's names, zoom and filters (copies) to those of s.
  void fill(Rule& r, const ruleShape& s) const;

  // Rule::childOf and Rule::overlaps on shapes.
  bool childOf(const ruleShape& r, const ruleShape& o);
  bool overlaps(const ruleShape& r, const ruleShape& o);
  // Sets c to the shape of combineRules(a, b), its filters only when
  // withFilters (they are made from a's and b's, as combineFilters picks
  // them); c may keep its filters' storage from an earlier use.
  void combine(const ruleShape& a, const ruleShape& b, ruleShape& c, bool withFilters);
  // The filters of c, which combine(a, b, c, false) left out.
  void combineFilters(const ruleShape& a, const ruleShape& b, ruleShape& c);

 private:
  uint32_t filterId(uint32_t field, const Filter& f);
  uint32_t listOf(std::span<const shapeFilter> filters);
  // What is known of two lists, a's first: a slot of the open-addressing
  // table of pairs. The relations of two rules ask it every time, a cost
  // that a node-based map would make the larger part of the cascade.
  struct listPair {
    uint64_t key = kNoPair;  // a << 32 | b
    int8_t subset = -1;      // filterIsSubset(a, b), -1 until asked
    int8_t overlap = -1;     // filterOverlap(a, b)
    bool combined = false;
    uint32_t combination = 0;  // the list of combineFilters(a, b)...
    // ...as positions in a followed by b (picks_[picks], pickCount of them),
    // which hold for every pair of lists with these numbers: combineFilters
    // picks by conditions and values, and equal filters compare alike.
    uint32_t picks = 0;
    uint32_t pickCount = 0;
  };
  static constexpr uint64_t kNoPair = UINT64_MAX;
  // The slot of two lists, made on first use; valid until the next call.
  listPair& pair(uint32_t a, uint32_t b);
  void growPairTable();
  listPair& combined(const ruleShape& a, const ruleShape& b);

  std::unordered_map<std::string, uint32_t> nameNumbers_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, uint32_t> fieldRanks_;

  // Filters are keyed by field rank, operator, value kind and the value.
  struct filterKey {
    uint32_t field;
    int op;
    int kind;
    double number;
    std::string_view text;  // of the first filter with this key, which a rule owns
    bool operator==(const filterKey&) const = default;
  };
  struct filterKeyHash {
    size_t operator()(const filterKey& k) const;
  };
  std::unordered_map<filterKey, uint32_t, filterKeyHash> filterIds_;
  // Values of other kinds, never seen in filters the parser makes, are
  // compared whole.
  std::vector<std::pair<const Filter*, uint32_t>> otherFilters_;
  uint32_t nextFilterId_ = 0;

  struct idsHash {
    size_t operator()(const std::vector<uint32_t>& ids) const;
  };
  std::unordered_map<std::vector<uint32_t>, uint32_t, idsHash> listNumbers_;
  std::vector<listPair> pairs_;  // a power of two of them, at most half in use
  size_t pairCount_ = 0;
  // Past this many pairs the table stops growing (memory would grow with
  // the square of the lists): others are worked out in scratch_ each time,
  // their combinations' picks from fullPicks_ on in picks_.
  static constexpr size_t kMostPairs = size_t{1} << 18;
  listPair scratch_;
  size_t fullPicks_ = SIZE_MAX;
  int pairShift_ = 64;
  std::vector<uint16_t> picks_;
  std::vector<uint32_t> ids_;  // scratch of listOf
};

}  // namespace quorbel::mss
