#include "mss/numbered_sets.h"

#include <algorithm>

namespace quorbel::mss {

namespace {

// Position tables cost two bytes per key number and set; past this many keys
// the sets are scanned instead.
constexpr size_t kMostIndexedKeys = 2048;

}  // namespace

size_t numberedSets::keyViewHash::operator()(const keyView& k) const {
  const std::hash<std::string_view> h;
  return h(k.name) * 31 ^ h(k.instance);
}

uint32_t numberedSets::add(const Properties& p) {
  set s;
  // Room for what rules typically take from the rules that cover them.
  s.items.reserve(2 * p.size());
  for (const auto& e : p.entries()) {
    const keyView view{e.first.name, e.first.instance};
    const uint32_t k =
        keyNumbers_.try_emplace(view, static_cast<uint32_t>(keyNumbers_.size())).first->second;
    s.items.push_back(item{k, static_cast<uint32_t>(decls_.size())});
    decls_.push_back(&e);
    addRank(e.second.spec);
  }
  if (indexed_) addPositions(s);
  sets_.push_back(std::move(s));
  return static_cast<uint32_t>(sets_.size() - 1);
}

void numberedSets::addRank(const specificity& s) {
  const bool fits = (s.layer == 0 || s.layer == 1) && (s.class_ == 0 || s.class_ == 1) &&
                    s.filters >= 0 && s.filters < (1 << 16) && s.depth >= 0 &&
                    s.depth < (1 << 14) && s.index >= 0;
  if (!fits) packed_ = false;
  ranks_.push_back(uint64_t(s.layer) << 63 | uint64_t(s.class_) << 62 |
                   uint64_t(fits ? s.filters : 0) << 46 | uint64_t(fits ? s.depth : 0) << 32 |
                   uint32_t(s.index));
}

void numberedSets::index() {
  indexed_ = keyNumbers_.size() <= kMostIndexedKeys;
  if (!indexed_) return;
  for (set& s : sets_) addPositions(s);
}

void numberedSets::addPositions(set& s) const {
  s.positions.assign(keyNumbers_.size(), kNoPosition);
  for (size_t i = 0; i < s.items.size() && i < kNoPosition; ++i) {
    s.positions[s.items[i].key] = static_cast<uint16_t>(i);
  }
}

[[gnu::always_inline]] inline uint32_t numberedSets::position(const set& s, uint32_t key,
                                                              size_t end) const {
  // A set of more than 65534 entries keeps the rest unindexed, never seen
  // in a style sheet but answered all the same.
  if (indexed_ && end < kNoPosition) {
    const uint16_t i = s.positions[key];
    return i < end ? i : kAbsent;
  }
  for (size_t i = 0; i < end; ++i) {
    if (s.items[i].key == key) return static_cast<uint32_t>(i);
  }
  return kAbsent;
}

// One entry of Properties::updateMissing: taken when the set lacks the key
// among its first `own` entries, or holds a less specific entry for it. Most
// calls find a more specific entry and change nothing, so the appending is
// kept out of line and this stays small enough to inline.
[[gnu::always_inline]] inline void numberedSets::take(set& to, uint32_t key, uint32_t decl,
                                                      size_t own) {
  const uint32_t i = position(to, key, own);
  if (i == kAbsent) {
    append(to, key, decl);
  } else if (less(to.items[i].decl, decl)) {
    to.items[i].decl = decl;
    to.changed = true;
  }
}

void numberedSets::append(set& to, uint32_t key, uint32_t decl) {
  if (indexed_ && to.items.size() < kNoPosition) {
    to.positions[key] = static_cast<uint16_t>(to.items.size());
  }
  to.items.push_back(item{key, decl});
  to.changed = true;
}

void numberedSets::updateMissing(uint32_t to, uint32_t from) {
  if (to == from) return;  // every entry meets itself and stays
  changing(to);
  set& t = sets_[to];
  const set& f = sets_[from];
  const size_t own = t.items.size();
  for (const item& i : f.items) take(t, i.key, i.decl, own);
}

// See Properties::updateMissingCombined.
void numberedSets::updateMissingCombined(uint32_t to, uint32_t a, uint32_t b) {
  if (to == a) return updateMissing(a, b);
  if (to == b) return updateMissing(b, a);
  changing(to);
  set& t = sets_[to];
  const set& sa = sets_[a];
  const set& sb = sets_[b];
  const size_t own = t.items.size();
  for (const item& ia : sa.items) {
    const uint32_t i = position(sb, ia.key, sb.items.size());
    const bool bWins = i != kAbsent && less(ia.decl, sb.items[i].decl);
    take(t, ia.key, bWins ? sb.items[i].decl : ia.decl, own);
  }
  for (const item& ib : sb.items) {
    if (position(sa, ib.key, sa.items.size()) == kAbsent) {
      take(t, ib.key, ib.decl, own);
    }
  }
}

uint32_t numberedSets::addChain(std::vector<uint32_t> sets) {
  const auto number = static_cast<uint32_t>(chains_.size());
  if (chainOf_.size() < sets_.size()) chainOf_.resize(sets_.size(), {kNoChain, 0});
  for (uint32_t i = 0; i < sets.size(); ++i) chainOf_[sets[i]] = {number, i};
  chain c;
  c.validFrom = sets.size();
  c.tails.resize(sets.size());
  c.sets = std::move(sets);
  chains_.push_back(std::move(c));
  return number;
}

void numberedSets::changing(uint32_t set) {
  if (set >= chainOf_.size() || chainOf_[set].first == kNoChain) return;
  chain& c = chains_[chainOf_[set].first];
  c.validFrom = std::max<size_t>(c.validFrom, chainOf_[set].second + 1);
}

// The tails are made from the last set back, each from the one after it:
// s followed by the later tail, merged as updateMissing merges, which
// gives the same entries in the same order as taking from each set in turn.
const std::vector<numberedSets::item>* numberedSets::tail(chain& c, size_t from) {
  if (!c.usable) return nullptr;
  if (scratch_.size() < keyNumbers_.size()) scratch_.resize(keyNumbers_.size(), kAbsent);
  // Past this many entries kept, a chain of sets with distinct keys would
  // cost memory in the square of its length.
  const size_t most = 16 * c.sets.size() + 4096;
  while (c.validFrom > from) {
    const size_t i = c.validFrom - 1;
    const std::vector<item>& s = sets_[c.sets[i]].items;
    std::vector<item> next;
    if (i + 1 < c.sets.size()) next = c.tails[i + 1];
    for (uint32_t k = 0; k < next.size(); ++k) scratch_[next[k].key] = k;
    std::vector<item> merged;
    merged.reserve(s.size() + next.size());
    for (const item& e : s) {
      const uint32_t k = scratch_[e.key];
      const bool later = k != kAbsent && less(e.decl, next[k].decl);
      merged.push_back(item{e.key, later ? next[k].decl : e.decl});
      if (k != kAbsent) next[k].key = kAbsent;  // taken
    }
    for (const item& e : next) {
      if (e.key != kAbsent) {
        scratch_[e.key] = kAbsent;
        merged.push_back(e);
      }
    }
    for (const item& e : s) scratch_[e.key] = kAbsent;
    c.kept = c.kept - c.tails[i].size() + merged.size();
    c.tails[i] = std::move(merged);
    c.validFrom = i;
    if (c.kept > most) {
      c.usable = false;
      c.tails = {};
      return nullptr;
    }
  }
  return &c.tails[from];
}

bool numberedSets::updateMissingFromChain(uint32_t to, uint32_t number, size_t from) {
  const std::vector<item>* t = tail(chains_[number], from);
  if (!t) return false;
  changing(to);
  set& s = sets_[to];
  const size_t own = s.items.size();
  for (const item& i : *t) take(s, i.key, i.decl, own);
  return true;
}

uint32_t numberedSets::combine(uint32_t a, uint32_t b) {
  set c;
  c.items.reserve(sets_[a].items.size() + sets_[b].items.size());
  c.items = sets_[a].items;
  c.positions = sets_[a].positions;
  c.changed = true;
  sets_.push_back(std::move(c));
  const uint32_t n = static_cast<uint32_t>(sets_.size() - 1);
  updateMissing(n, b);
  return n;
}

Properties numberedSets::properties(uint32_t n) const {
  std::vector<std::pair<key, attr>> entries;
  entries.reserve(sets_[n].items.size());
  for (const item& i : sets_[n].items) entries.push_back(*decls_[i.decl]);
  return Properties::fromDistinct(std::move(entries));
}

}  // namespace quorbel::mss
