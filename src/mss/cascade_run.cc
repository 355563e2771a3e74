#include "mss/cascade_run.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "mss/cascade.h"
#include "mss/properties.h"

namespace quorbel::mss {

namespace {

// The distinct field names of the rules.
std::vector<std::string_view> fieldsOf(const std::vector<Rule>& base,
                                       const std::vector<Rule>& extra) {
  std::unordered_set<std::string_view> seen;
  for (const auto* list : {&base, &extra}) {
    for (const Rule& r : *list) {
      for (const Filter& f : r.Filters) seen.insert(f.Field);
    }
  }
  return {seen.begin(), seen.end()};
}

}  // namespace

cascadeRun::cascadeRun(std::vector<Rule> base, std::vector<Rule> extra)
    : baseSize_(base.size()), interner_(fieldsOf(base, extra)) {
  std::unordered_map<const Properties*, uint32_t> sets;
  rules_.reserve(2 * (base.size() + extra.size()));
  for (auto* list : {&base, &extra}) {
    for (Rule& r : *list) {
      auto [set, fresh] = sets.try_emplace(r.Properties.get(), 0);
      if (fresh) {
        set->second = sets_.add(*r.Properties);
        setOrigins_.push_back(r.Properties.get());
      }
      rules_.push_back(entry{std::move(r), {}, set->second, false});
      rules_.back().shape = interner_.shapeOf(rules_.back().rule);
    }
  }
  sets_.index();
  for (uint32_t n = 0; n < baseSize_; ++n) baseByHash_[shape(n).hash()].push_back(n);
  addChains();
}

namespace {
// Of unrelatedGroups: past this many rules that may relate per rule on
// average, the rules are taken for one group. osm-carto's layers have up
// to 30.
constexpr size_t kGroupVisitsPerRule = 64;
}  // namespace

std::vector<uint32_t> cascadeRun::unrelatedGroups(const std::vector<Rule>& sorted,
                                                  std::vector<uint64_t>& weights) {
  const size_t n = sorted.size();
  std::vector<uint32_t> root(n);
  for (uint32_t i = 0; i < n; ++i) root[i] = i;
  auto find = [&](uint32_t x) {
    while (root[x] != x) x = root[x] = root[root[x]];
    return x;
  };
  auto unite = [&](uint32_t a, uint32_t b) {
    a = find(a);
    b = find(b);
    if (a != b) root[std::max(a, b)] = std::min(a, b);
  };
  // The rules of one set change together.
  std::unordered_map<const Properties*, uint32_t> firstOf;
  for (uint32_t i = 0; i < n; ++i) {
    auto [it, fresh] = firstOf.try_emplace(sorted[i].Properties.get(), i);
    if (!fresh) unite(i, it->second);
  }
  // A step relates the rule it extends with later ones only, and the rules
  // it combines from two related ones relate only to rules that one of
  // those does: what some feature meets both of, or all of whose features
  // meet a third, the two meet too. The children-first order also asks
  // whether a rule stands under an earlier one, which a rule that no
  // feature meets does under rules it meets no feature of.
  shapeInterner interner(fieldsOf(sorted, {}));
  std::vector<ruleShape> shapes;
  shapes.reserve(n);
  for (const Rule& r : sorted) {
    shapes.push_back(interner.shapeOf(r));
    // Rules without a layer are given the layer's before they are
    // de-duplicated and ordered, and then relate to its rules both ways.
    shapes.back().layer = 0;
  }
  std::vector<const ruleShape*> list;
  list.reserve(n);
  for (const ruleShape& sh : shapes) list.push_back(&sh);
  relatedIndex related(list);
  std::vector<size_t> pairs(n, 0);  // of each rule, the rules that may relate to it
  // A layer of rules that nearly all may relate (many classes of one rule,
  // numbers compared with "=") is one group: finding that out must not cost
  // what the cascade itself does.
  const size_t mostVisits = kGroupVisitsPerRule * n;
  size_t visits = 0;
  for (uint32_t i = 0; i < n && visits <= mostVisits; ++i) {
    related.eachCandidate(shapes[i], 0, n, [&](uint32_t j) {
      if (++visits > mostVisits) return size_t{n};
      ++pairs[i];
      const ruleShape& x = shapes[i];
      const ruleShape& s = shapes[j];
      if (find(i) != find(j) &&
          (j > i ? x.same(s) || interner.childOf(x, s) || interner.overlaps(x, s)
                 : j < i && interner.childOf(x, s))) {
        unite(i, j);
      }
      return size_t{j} + 1;
    });
  }
  weights.clear();
  if (visits > mostVisits) {
    weights.push_back(n);
    return std::vector<uint32_t>(n, 0);
  }
  std::vector<uint32_t> out(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (find(i) == i) {
      out[i] = static_cast<uint32_t>(weights.size());
      weights.push_back(0);
    } else {
      out[i] = out[find(i)];
    }
    weights[out[i]] += 1 + pairs[i];
  }
  return out;
}

// Runs of base rules that differ at most in their class relate alike to
// every rule (childOf, overlaps and the index ignore the class), so a rule
// under one of them takes from each of the rest in turn. A rule that shares
// its set with another is left out, so that a set is in one chain at most
// and its changes reach that chain's tails.
void cascadeRun::addChains() {
  constexpr size_t kShortestChain = 4;
  std::vector<uint32_t> uses;
  for (const entry& e : rules_) {
    if (uses.size() <= e.set) uses.resize(e.set + 1, 0);
    ++uses[e.set];
  }
  chainOf_.assign(baseSize_, kNoChain);
  for (uint32_t p = 0; p < baseSize_;) {
    uint32_t q = p + 1;
    while (q < baseSize_ && shape(q).sameExceptClass(shape(p))) ++q;
    uint32_t firstShared = p;
    while (firstShared < q && uses[set(firstShared)] == 1) ++firstShared;
    // The chain is the run's longest stretch of unshared sets from its start;
    // the rest is visited one by one.
    if (firstShared - p >= kShortestChain) {
      std::vector<uint32_t> sets;
      for (uint32_t n = p; n < firstShared; ++n) sets.push_back(set(n));
      const uint32_t c = sets_.addChain(std::move(sets));
      for (uint32_t n = p; n < firstShared; ++n) chainOf_[n] = c;
      chainStarts_.push_back(p);
      chainEnds_.push_back(firstShared);
    }
    p = q;
  }
}

// Where s starts or lies within a chain that x stands under, takes from the
// rest of the chain at once: answers how many rules that passed over, or 0.
size_t cascadeRun::visitChain(uint32_t x, uint32_t s) {
  if (s >= baseSize_ || chainOf_[s] == kNoChain || exceeded_) return 0;
  const uint32_t c = chainOf_[s];
  const size_t count = chainEnds_[c] - s;
  if (count < 2 || comparisons_ + count > mostComparisons_) return 0;
  const ruleShape& xs = shape(x);
  const ruleShape& ss = shape(s);
  if (!xs.same(ss) && !interner_.childOf(xs, ss)) return 0;
  if (!sets_.updateMissingFromChain(set(x), c, s - chainStarts_[c])) return 0;
  comparisons_ += count;
  return count;
}

size_t cascadeRun::comparisonLimit(size_t rules, size_t given) {
  constexpr size_t kComparisonsPerRule = 100;
  const size_t pairs = given * given / 2;
  return rules > (SIZE_MAX - pairs) / kComparisonsPerRule ? SIZE_MAX
                                                          : rules * kComparisonsPerRule + pairs;
}

void cascadeRun::setLimits(size_t rules, size_t comparisons) {
  limit_ = rules;
  mostComparisons_ = comparisons;
}

relatedIndex& cascadeRun::index() {
  if (!index_) {
    std::vector<const ruleShape*> list;
    list.reserve(baseSize_);
    for (uint32_t n = 0; n < baseSize_; ++n) list.push_back(&shape(n));
    index_ = std::make_unique<relatedIndex>(list);
  }
  return *index_;
}

// The list x is filled from is the base list after position next - 1 with
// inserted_ ahead of it; as the cascade walks a list that grows at that
// position, the first inserted rule stands at it, and the base rule there
// moved behind the inserted ones is part of the list again.
std::vector<uint32_t> cascadeRun::fill(uint32_t x, size_t next) {
  std::vector<uint32_t> added;
  for (size_t i = 1; i < inserted_.size(); ++i) visit(x, inserted_[i], next, added);
  if (!inserted_.empty()) visit(x, static_cast<uint32_t>(next - 1), next, added);
  // Of the base rules only those the index names can relate to x.
  index().eachCandidate(shape(x), next, baseSize_, [&](uint32_t s) {
    if (const size_t passed = visitChain(x, s)) return size_t{s} + passed;
    visit(x, s, next, added);
    return size_t{s} + 1;
  });
  return added;
}

void cascadeRun::visit(uint32_t x, uint32_t s, size_t next, std::vector<uint32_t>& added) {
  if (exceeded_) return;
  if (++comparisons_ > mostComparisons_) {
    exceeded_ = true;
    return;
  }
  const ruleShape& xs = shape(x);
  const ruleShape& ss = shape(s);
  if (xs.same(ss) || interner_.childOf(xs, ss)) {
    sets_.updateMissing(set(x), set(s));
    return;
  }
  if (!interner_.overlaps(xs, ss)) return;
  // Most combinations equal a rule there is; their filters are made only
  // for a new rule.
  ruleShape& c = combined_;
  interner_.combine(xs, ss, c, false);
  // The combination carries x's declarations completed from s's; a rule it
  // equals takes those instead of a new rule being made.
  std::optional<uint32_t> target;
  if (ss.same(c)) {
    target = s;
  } else if (xs.same(c)) {
    target = x;
  } else {
    // A rule of this step's is one of: made by this fill (added), inserted
    // in the list x is filled from (behind its first rule), and else one
    // waiting or first in the list, taken only when the list holds none.
    std::optional<uint32_t> made;
    if (const uint32_t m = made_.find(c.hash(), [&](uint32_t k) { return shape(k).same(c); });
        m != hashIndex::kNone) {
      made = m;
    }
    const bool inList = made && ((rules_[*made].inserted && *made != inserted_.front()) ||
                                 std::find(added.begin(), added.end(), *made) != added.end());
    target = inList ? made : findLater(c, next);
    if (!target) target = made;
  }
  if (target) {
    sets_.updateMissingCombined(set(*target), set(x), set(s));
    return;
  }
  if (rules_.size() >= limit_) {
    exceeded_ = true;
    return;
  }
  made_.add(c.hash(), static_cast<uint32_t>(rules_.size()));
  interner_.combineFilters(xs, ss, c);
  Rule r;
  r.order = 0;
  rules_.push_back(entry{std::move(r), std::move(c), sets_.combine(set(x), set(s)), true});
  setOrigins_.push_back(nullptr);
  added.push_back(static_cast<uint32_t>(rules_.size() - 1));
}

// Of the list x is filled from (see fill), the first rule not made in this
// step that equals c: the base rule moved behind the inserted ones, or a
// later base rule.
std::optional<uint32_t> cascadeRun::findLater(const ruleShape& c, size_t next) const {
  if (!inserted_.empty() && shape(static_cast<uint32_t>(next - 1)).same(c)) {
    return static_cast<uint32_t>(next - 1);
  }
  auto it = baseByHash_.find(c.hash());
  if (it == baseByHash_.end()) return std::nullopt;
  for (auto n = std::lower_bound(it->second.begin(), it->second.end(), next); n != it->second.end();
       ++n) {
    if (shape(*n).same(c)) return *n;
  }
  return std::nullopt;
}

size_t cascadeRun::extend(uint32_t x, size_t next) {
  std::vector<uint32_t> added = fill(x, next);
  if (added.empty() || exceeded_) return 0;
  size_t inserted = 0;
  for (uint32_t c : added) inserted += extend(c, next);
  inserted_.insert(inserted_.begin() + static_cast<std::ptrdiff_t>(inserted), added.begin(),
                   added.end());
  for (uint32_t c : added) rules_[c].inserted = true;
  return added.size() + inserted;
}

std::vector<uint32_t> cascadeRun::cascade(std::vector<uint32_t>* stepEnds) {
  std::vector<uint32_t> out;
  out.reserve(baseSize_);
  if (stepEnds) stepEnds->clear();
  for (uint32_t n = 0; n < baseSize_ && !exceeded_; ++n) {
    inserted_.clear();
    made_.clear();
    extend(n, n + 1);
    out.insert(out.end(), inserted_.begin(), inserted_.end());
    out.push_back(n);
    if (stepEnds) stepEnds->push_back(static_cast<uint32_t>(out.size()));
  }
  inserted_.clear();
  return out;
}

std::vector<uint32_t> cascadeRun::dedup(std::span<const uint32_t> list,
                                        std::vector<uint32_t>* anchors) const {
  // same() is an equality, so the first rule of each kind stays.
  hashIndex kept;
  std::vector<uint32_t> out;
  out.reserve(list.size());
  for (uint32_t n : list) {
    const uint64_t h = shape(n).hash();
    if (kept.find(h, [&](uint32_t k) { return shape(k).same(shape(n)); }) != hashIndex::kNone) {
      continue;
    }
    kept.add(h, n);
    out.push_back(n);
  }
  if (anchors) *anchors = out;
  return out;
}

std::vector<uint32_t> cascadeRun::dedupMergeClasses(std::span<const uint32_t> list,
                                                    const std::vector<std::string>& classes,
                                                    std::vector<uint32_t>* anchors) {
  const classIndexes index(classes);
  hashIndex kept;  // to positions in out
  std::vector<uint32_t> out;
  out.reserve(list.size());
  if (anchors) anchors->clear();
  for (uint32_t n : list) {
    const uint64_t h = shape(n).hashExceptClass();
    // The first kept rule that differs at most in its class.
    size_t k = out.size();
    kept.each(h, [&](uint32_t at) {
      if (at < k && shape(out[at]).sameExceptClass(shape(n))) k = at;
    });
    if (k == out.size()) {
      kept.add(h, static_cast<uint32_t>(out.size()));
      out.push_back(n);
      if (anchors) anchors->push_back(n);
      continue;
    }
    const int ni = index.of(interner_.nameOf(shape(n).cls));
    const int ki = index.of(interner_.nameOf(shape(out[k]).cls));
    if (ni < ki) {
      sets_.updateMissing(set(n), set(out[k]));
      out[k] = n;
    } else if (ki < ni) {
      sets_.updateMissing(set(out[k]), set(n));
    }
  }
  return out;
}

void cascadeRun::setMissingLayer(std::span<const uint32_t> list, const std::string& layer) {
  const uint32_t name = interner_.name(layer);
  for (uint32_t n : list) {
    if (rules_[n].shape.layer == 0) rules_[n].shape.layer = name;
  }
  index_.reset();  // the shapes changed
}

std::vector<uint32_t> cascadeRun::childrenFirst(std::span<const uint32_t> list) {
  std::vector<uint32_t> parents;
  std::vector<uint32_t> starts;
  parentsBefore(list, parents, starts);
  std::vector<uint32_t> out = childrenFirstOrder(parents, starts);
  for (uint32_t& p : out) p = list[p];
  return out;
}

void cascadeRun::parentsBefore(std::span<const uint32_t> list, std::vector<uint32_t>& parents,
                               std::vector<uint32_t>& starts) {
  std::vector<const ruleShape*> shapes;
  shapes.reserve(list.size());
  for (uint32_t n : list) shapes.push_back(&shape(n));
  relatedIndex related(shapes);
  parents.clear();
  starts.assign(1, 0);
  starts.reserve(list.size() + 1);
  std::vector<uint32_t> candidates;
  for (uint32_t i = 0; i < list.size(); ++i) {
    const ruleShape& r = *shapes[i];
    related.candidates(r, 0, i, candidates);
    for (uint32_t j : candidates) {
      const ruleShape& o = *shapes[j];
      if (o.attachment == r.attachment && interner_.childOf(r, o) && !interner_.childOf(o, r)) {
        parents.push_back(j);
      }
    }
    starts.push_back(static_cast<uint32_t>(parents.size()));
  }
}

std::vector<uint32_t> childrenFirstOrder(std::span<const uint32_t> parents,
                                         std::span<const uint32_t> starts) {
  const size_t n = starts.empty() ? 0 : starts.size() - 1;
  // Insertion keeps the list ordered children first: a strict child of the
  // new rule that stands in the list is a strict child of the new rule's
  // parents too, so it already stands before the first of them.
  std::vector<uint32_t> out;  // positions
  out.reserve(n);
  std::vector<char> parent(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const std::span<const uint32_t> mine = parents.subspan(starts[i], starts[i + 1] - starts[i]);
    size_t at = out.size();
    if (!mine.empty()) {
      for (uint32_t j : mine) parent[j] = 1;
      at = static_cast<size_t>(
          std::find_if(out.begin(), out.end(), [&](uint32_t j) { return parent[j] != 0; }) -
          out.begin());
      for (uint32_t j : mine) parent[j] = 0;
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), i);
  }
  return out;
}

std::vector<Rule> cascadeRun::take(std::span<const uint32_t> list, bool everySet) {
  // The sets refer to the entries of the Properties they came from, so
  // those change only once every set is made.
  std::vector<std::pair<Properties*, Properties>> updated;
  auto update = [&](uint32_t set) {
    Properties* origin = setOrigins_[set];
    if (origin == nullptr || !sets_.changed(set)) return;
    updated.emplace_back(origin, sets_.properties(set));
    setOrigins_[set] = nullptr;
  };
  std::vector<Rule> out;
  out.reserve(list.size());
  for (uint32_t n : list) {
    entry& e = rules_[n];
    if (e.combined) {
      interner_.fill(e.rule, e.shape);
      e.rule.Properties = std::make_shared<Properties>(sets_.properties(e.set));
    } else {
      e.rule.Layer = interner_.nameOf(e.shape.layer);
      update(e.set);
    }
    out.push_back(std::move(e.rule));
  }
  if (everySet) {
    for (uint32_t set = 0; set < setOrigins_.size(); ++set) update(set);
  }
  for (auto& [origin, p] : updated) {
    p.SetDefaultInstance(origin->DefaultInstance());
    *origin = std::move(p);
  }
  return out;
}

}  // namespace quorbel::mss
