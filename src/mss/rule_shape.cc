/*
 * Turns rules into small integers, so that relations between them become integer comparisons and
 * at most one table lookup. The constructor ranks the field names, shapeOf numbers a rule's names,
 * filters and whole filter list, and childOf, overlaps and combine work on those numbers. Answers
 * about two filter lists are kept in a hash table slot keyed by both list numbers and worked out
 * on first request. fill turns a shape back into the names, zoom and filters of a rule.
 */
#include "mss/rule_shape.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "mss/filter_lists.h"

namespace quorbel::mss {

namespace {

// One step of a multiplicative hash over 64-bit words.
uint64_t mix(uint64_t h, uint64_t v) {
  // The added constant makes even a zero word change h, and the shifts of h make the order of the
  // words count.
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}

}  // namespace

uint64_t ruleShape::hashExceptClass() const {
  uint64_t h = mix(0, layer);
  h = mix(h, attachment);
  h = mix(h, static_cast<uint32_t>(zoom.bits));
  // The list number stands for the filters, so a combined shape whose filters are still empty
  // hashes like its filled form.
  return mix(h, list);
}

namespace {

// A filter with its position in the lists combined, so that the positions
// combineFilters picks can be told.
struct placedFilter {
  shapeFilter f;
  uint16_t at = 0;
};
bool sameField(const placedFilter& a, const placedFilter& b) { return sameField(a.f, b.f); }
bool fieldLess(const placedFilter& a, const placedFilter& b) { return fieldLess(a.f, b.f); }
bool identical(const placedFilter& a, const placedFilter& b) { return identical(a.f, b.f); }
const Filter& condition(const placedFilter& p) { return condition(p.f); }

}  // namespace

shapeInterner::listPair& shapeInterner::pair(uint32_t a, uint32_t b) {
  // The order matters, as the subset question is not symmetric: lists 2 and 5 give 0x200000005,
  // lists 5 and 2 give 0x500000002.
  const uint64_t key = uint64_t{a} << 32 | b;
  const bool full = pairCount_ >= kMostPairs;
  // Keeping half the slots free lets the probe below end: 1024 slots grow when pair 513 is due.
  // This also makes the first slots, so mask must be read afterwards.
  if (!full && 2 * (pairCount_ + 1) > pairs_.size()) growPairTable();
  const size_t mask = pairs_.size() - 1;
  // Fibonacci hashing: the product's high bits depend on every bit of key.
  for (size_t i = (key * 0x9E3779B97F4A7C15ull) >> pairShift_;; i = (i + 1) & mask) {
    listPair& p = pairs_[i];
    if (p.key == key) return p;
    if (p.key == kNoPair) {
      if (full) {
        scratch_ = listPair{};
        scratch_.key = key;
        if (fullPicks_ == SIZE_MAX) fullPicks_ = picks_.size();
        picks_.resize(fullPicks_);
        return scratch_;
      }
      p.key = key;
      ++pairCount_;
      return p;
    }
  }
}

void shapeInterner::growPairTable() {
  std::vector<listPair> old = std::move(pairs_);
  const size_t size = std::max<size_t>(1024, 2 * old.size());
  pairs_.assign(size, listPair{});
  // Keeps the top bits of the product: 1024 slots give a shift of 64 - 10 = 54 and thus indexes 0
  // to 1023. The size must stay a power of two.
  pairShift_ = 64 - std::countr_zero(size);
  for (const listPair& p : old) {
    if (p.key == kNoPair) continue;
    for (size_t i = (p.key * 0x9E3779B97F4A7C15ull) >> pairShift_;; i = (i + 1) & (size - 1)) {
      if (pairs_[i].key == kNoPair) {
        pairs_[i] = p;
        break;
      }
    }
  }
}

bool shapeInterner::childOf(const ruleShape& r, const ruleShape& o) {
  if (r.zoom.combine(o.zoom) != r.zoom && o.zoom != AllZoom) return false;
  if (o.layer != 0 && o.layer != r.layer) return false;
  if (o.attachment != r.attachment) return false;
  // No filters, or the same ones, are always among a list's.
  if (o.list == kNoFilters || o.list == r.list) return true;
  // o's list goes first, as the question is whether r's filters imply o's. Both shapes need their
  // filters filled in, because the first answer is stored for the list numbers.
  listPair& p = pair(o.list, r.list);
  if (p.subset < 0) p.subset = filterlists::isSubset<shapeFilter>(o.filters, r.filters);
  return p.subset != 0;
}

bool shapeInterner::overlaps(const ruleShape& r, const ruleShape& o) {
  if (o.layer != 0 && o.layer != r.layer) return false;
  if (o.attachment != r.attachment) return false;
  if (r.zoom.combine(o.zoom) == InvalidZoom && r.zoom != o.zoom) return false;
  if (o.list == kNoFilters || o.list == r.list) return true;
  listPair& p = pair(o.list, r.list);
  if (p.overlap < 0) p.overlap = filterlists::overlap<shapeFilter>(o.filters, r.filters);
  return p.overlap != 0;
}

shapeInterner::listPair& shapeInterner::combined(const ruleShape& a, const ruleShape& b) {
  listPair& p = pair(a.list, b.list);
  if (p.combined) return p;
  std::vector<placedFilter> pa;
  std::vector<placedFilter> pb;
  for (const shapeFilter& f : a.filters) pa.push_back({f, static_cast<uint16_t>(pa.size())});
  for (const shapeFilter& f : b.filters) {
    pb.push_back({f, static_cast<uint16_t>(a.filters.size() + pb.size())});
  }
  std::vector<placedFilter> out;
  filterlists::combine<placedFilter>(pa, pb, out);
  std::vector<shapeFilter> filters;
  filters.reserve(out.size());
  p.picks = static_cast<uint32_t>(picks_.size());
  p.pickCount = static_cast<uint32_t>(out.size());
  for (const placedFilter& f : out) {
    filters.push_back(f.f);
    picks_.push_back(f.at);
  }
  // listOf leaves the pair table alone, so p still refers to its slot.
  p.combination = listOf(filters);
  p.combined = true;
  return p;
}

void shapeInterner::combine(const ruleShape& a, const ruleShape& b, ruleShape& c,
                            bool withFilters) {
  c.layer = a.layer;
  c.attachment = a.attachment;
  c.cls = a.cls;
  c.zoom = a.zoom.combine(b.zoom);
  // Joining a list with itself or with none keeps it as it is.
  if (b.list == kNoFilters || b.list == a.list) {
    c.list = a.list;
  } else if (a.list == kNoFilters) {
    c.list = b.list;
  } else {
    // Even without withFilters, a new pair reads the filters of a and b here.
    c.list = combined(a, b).combination;
  }
  // c must be neither a nor b, whose filters are still to be read.
  c.filters.clear();
  if (withFilters) combineFilters(a, b, c);
}

void shapeInterner::combineFilters(const ruleShape& a, const ruleShape& b, ruleShape& c) {
  if (b.list == kNoFilters || b.list == a.list) {
    c.filters = a.filters;
    return;
  }
  if (a.list == kNoFilters) {
    c.filters = b.filters;
    return;
  }
  const listPair& p = combined(a, b);
  c.filters.clear();
  c.filters.reserve(p.pickCount);
  for (uint32_t i = p.picks; i < p.picks + p.pickCount; ++i) {
    const uint16_t at = picks_[i];
    // Takes the filters from these two shapes, so the pointers lead to their own rules; with two
    // filters in a, position 3 is b.filters[1].
    c.filters.push_back(at < a.filters.size() ? a.filters[at] : b.filters[at - a.filters.size()]);
  }
}

size_t shapeInterner::idsHash::operator()(const std::vector<uint32_t>& ids) const {
  uint64_t h = ids.size();
  for (uint32_t id : ids) h = mix(h, id);
  return h;
}

uint32_t shapeInterner::listOf(std::span<const shapeFilter> filters) {
  ids_.clear();
  for (const shapeFilter& f : filters) ids_.push_back(f.id);
  // A new list gets the size before insertion as its number; a known one keeps its own. Order
  // counts: "x > 1, x < 5" and "x < 5, x > 1" are different lists.
  return listNumbers_.try_emplace(ids_, static_cast<uint32_t>(listNumbers_.size())).first->second;
}

size_t shapeInterner::filterKeyHash::operator()(const filterKey& k) const {
  uint64_t h = mix(k.field, static_cast<uint64_t>(k.op));
  h = mix(h, static_cast<uint64_t>(k.kind));
  h = mix(h, std::bit_cast<uint64_t>(k.number));
  return mix(h, std::hash<std::string_view>()(k.text));
}

shapeInterner::shapeInterner(std::vector<std::string_view> fields) {
  nameNumbers_.emplace("", 0);
  names_.emplace_back();
  // Ranks follow byte order without gaps: the names b, a, b give a rank 0 and b rank 1.
  std::sort(fields.begin(), fields.end());
  fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
  for (uint32_t i = 0; i < fields.size(); ++i) fieldRanks_.emplace(fields[i], i);
  // Must be the first list numbered, to get 0.
  listOf({});  // kNoFilters
}

uint32_t shapeInterner::name(const std::string& s) {
  auto [it, added] = nameNumbers_.try_emplace(s, static_cast<uint32_t>(names_.size()));
  if (added) names_.push_back(s);
  return it->second;
}

uint32_t shapeInterner::filterId(uint32_t field, const Filter& f) {
  filterKey k{field, static_cast<int>(f.CompOp), static_cast<int>(f.Value.kind()), 0.0, {}};
  if (const double* n = f.Value.number()) {
    // The key's hash uses the bits of the number, which differ between the two zeros.
    k.number = *n == 0 ? 0.0 : *n;  // -0 equals 0
  } else if (const std::string* t = f.Value.text()) {
    k.text = *t;
  } else if (!f.Value.isNull()) {
    for (const auto& [g, id] : otherFilters_) {
      if (*g == f) return id;
    }
    otherFilters_.emplace_back(&f, nextFilterId_);
    return nextFilterId_++;
  }
  auto [it, added] = filterIds_.try_emplace(k, nextFilterId_);
  if (added) ++nextFilterId_;
  return it->second;
}

ruleShape shapeInterner::shapeOf(const Rule& r) {
  ruleShape s;
  s.layer = name(r.Layer);
  s.attachment = name(r.Attachment);
  s.cls = name(r.Class);
  s.zoom = r.Zoom;
  s.filters.reserve(r.Filters.size());
  for (const Filter& f : r.Filters) {
    // Throws std::out_of_range for a field the constructor was not given.
    const uint32_t field = fieldRanks_.at(f.Field);
    s.filters.push_back(shapeFilter{field, filterId(field, f), &f});
  }
  s.list = listOf(s.filters);
  return s;
}

void shapeInterner::fill(Rule& r, const ruleShape& s) const {
  r.Layer = nameOf(s.layer);
  r.Attachment = nameOf(s.attachment);
  r.Class = nameOf(s.cls);
  r.Zoom = s.zoom;
  // r must not own the filters s points to, as this destroys them before the copy. Properties and
  // order stay as they were.
  r.Filters.clear();
  r.Filters.reserve(s.filters.size());
  for (const shapeFilter& f : s.filters) r.Filters.push_back(*f.filter);
}

}  // namespace quorbel::mss
