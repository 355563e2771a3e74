#include "mss/properties.h"

#include <algorithm>

#include "mss/expression.h"

namespace quorbel::mss {

bool specificity::less(const specificity& o) const {
  if (layer != o.layer) return layer < o.layer;
  if (class_ != o.class_) return class_ < o.class_;
  if (filters != o.filters) return filters < o.filters;
  if (depth != o.depth) return depth < o.depth;
  return index < o.index;
}

bool byIndex::operator()(const prefixPos& a, const prefixPos& b) const {
  if (a.index != b.index) return a.index < b.index;
  return a.prefix.size() > b.prefix.size();
}

uint64_t Properties::keyHash(std::string_view name, std::string_view instance) {
  // FNV-1a over the instance, a separator no name holds, and the name.
  uint64_t h = 14695981039346656037ull;
  auto add = [&](unsigned char c) { h = (h ^ c) * 1099511628211ull; };
  for (unsigned char c : instance) add(c);
  add('/');
  for (unsigned char c : name) add(c);
  return h;
}

// Sets hold a few dozen entries at most, so a linear scan over a flat vector
// beats a hash table; comparing the keys' hashes first spares most text
// comparisons, and the lookup allocates nothing.
size_t Properties::indexOf(uint64_t hash, std::string_view name, std::string_view instance,
                           size_t end) const {
  for (size_t i = 0; i < end; ++i) {
    if (hashes_[i] == hash && entries_[i].first.name == name &&
        entries_[i].first.instance == instance) {
      return i;
    }
  }
  return kAbsent;
}

Properties Properties::fromDistinct(std::vector<std::pair<key, attr>> entries) {
  Properties p;
  p.entries_ = std::move(entries);
  p.hashes_.reserve(p.entries_.size());
  for (const auto& [k, a] : p.entries_) p.hashes_.push_back(keyHash(k.name, k.instance));
  return p;
}

const std::pair<key, attr>* Properties::lookup(std::string_view name,
                                               std::string_view instance) const {
  const size_t i = indexOf(keyHash(name, instance), name, instance, entries_.size());
  return i == kAbsent ? nullptr : &entries_[i];
}

std::pair<key, attr>* Properties::findMutable(const key& k) {
  return const_cast<std::pair<key, attr>*>(lookup(k.name, k.instance));
}

void Properties::append(const key& k, uint64_t hash, attr a) {
  entries_.emplace_back(k, std::move(a));
  hashes_.push_back(hash);
}

std::vector<size_t> Properties::declarationOrder() const {
  std::vector<size_t> order(entries_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    return entries_[a].second.spec.index < entries_[b].second.spec.index;
  });
  return order;
}

const Value* Properties::get(std::string_view name) const {
  const auto* e = lookup(name, defaultInstance_);
  return e ? &e->second.value : nullptr;
}

Value Properties::getKey(const key& k) const {
  const auto* e = lookup(k.name, k.instance);
  return e ? e->second.value : Value();
}

position Properties::pos(const key& k) const {
  const auto* e = lookup(k.name, k.instance);
  return e ? e->second.pos : position();
}

const attr* Properties::find(const key& k) const {
  const auto* e = lookup(k.name, k.instance);
  return e ? &e->second : nullptr;
}

void Properties::set(const std::string& name, Value v) { setKey(key{name, ""}, std::move(v)); }

void Properties::setKey(const key& k, Value v) { setPos(k, std::move(v), position()); }

void Properties::setPos(const key& k, Value v, position p) {
  attr a{std::move(v), std::move(p), specificity{}};
  a.spec.index = a.pos.index;
  setAttr(k, std::move(a));
}

// An absent key is left absent: creating an entry here would invent a null
// declaration that no style sheet made.
void Properties::setSpecificity(const key& k, specificity s) {
  auto* e = findMutable(k);
  if (e == nullptr) return;
  e->second.spec.layer = s.layer;
  e->second.spec.class_ = s.class_;
  e->second.spec.filters = s.filters;
  e->second.spec.depth = s.depth;
}

void Properties::shiftIndexes(int by) {
  for (auto& [k, a] : entries_) {
    a.pos.index += by;
    a.spec.index += by;
    if (expression* e = a.value.expr()) e->pos.index += by;
  }
}

void Properties::setAttr(const key& k, attr a) {
  const uint64_t h = keyHash(k.name, k.instance);
  if (const size_t i = indexOf(h, k.name, k.instance, entries_.size()); i != kAbsent) {
    entries_[i].second = std::move(a);
  } else {
    append(k, h, std::move(a));
  }
}

void Properties::take(const Properties& from, size_t j, const attr& a, size_t own) {
  const key& k = from.entries_[j].first;
  if (const size_t i = indexOf(from.hashes_[j], k.name, k.instance, own); i != kAbsent) {
    if (entries_[i].second.spec.less(a.spec)) entries_[i].second = a;
  } else {
    append(k, from.hashes_[j], a);
  }
}

void Properties::updateMissing(const Properties& o) {
  // Entries appended below come from o and are unique there, so they never
  // need to be looked at again; the scan covers only p's own entries.
  const size_t own = entries_.size();
  for (size_t j = 0; j < o.entries_.size(); ++j) take(o, j, o.entries_[j].second, own);
}

// The combination holds a's keys in a's order, each with b's entry where
// that is more specific, then b's other keys in b's order; those entries are
// taken here one by one without the combination's copies. A set combined
// with another needs only the other's entries: updating a with the
// combination of a and b updates it with b (a's own entries win or lose
// against b's alike), and updating b with it updates b with a.
void Properties::updateMissingCombined(const Properties& a, const Properties& b) {
  if (this == &a) return updateMissing(b);
  if (this == &b) return updateMissing(a);
  const size_t own = entries_.size();
  for (size_t j = 0; j < a.entries_.size(); ++j) {
    const auto& [k, va] = a.entries_[j];
    const size_t i = b.indexOf(a.hashes_[j], k.name, k.instance, b.entries_.size());
    const bool bWins = i != kAbsent && va.spec.less(b.entries_[i].second.spec);
    take(a, j, bWins ? b.entries_[i].second : va, own);
  }
  for (size_t j = 0; j < b.entries_.size(); ++j) {
    const key& k = b.entries_[j].first;
    if (a.indexOf(b.hashes_[j], k.name, k.instance, a.entries_.size()) == kAbsent) {
      take(b, j, b.entries_[j].second, own);
    }
  }
}

std::vector<key> Properties::keys() const {
  std::vector<key> out;
  out.reserve(entries_.size());
  for (size_t i : declarationOrder()) out.push_back(entries_[i].first);
  return out;
}

Properties Properties::clone() const {
  Properties c;
  c.entries_.reserve(entries_.size());
  for (const auto& [k, a] : entries_) {
    attr copy{a.value, a.pos, specificity{}};
    copy.spec.index = a.pos.index;
    c.entries_.emplace_back(k, std::move(copy));
  }
  c.hashes_ = hashes_;
  return c;
}

Properties Properties::clone(const specificity& s) const {
  Properties c = clone();
  for (auto& [k, a] : c.entries_) {
    a.spec.layer = s.layer;
    a.spec.class_ = s.class_;
    a.spec.filters = s.filters;
    a.spec.depth = s.depth;
  }
  return c;
}

bool Properties::sameKeys(const Properties& o) const {
  if (entries_.size() != o.entries_.size()) return false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const key& k = entries_[i].first;
    if (o.indexOf(hashes_[i], k.name, k.instance, o.entries_.size()) == kAbsent) return false;
  }
  return true;
}

int Properties::minPos() const {
  int m = INT_MAX;
  for (const auto& e : entries_) m = std::min(m, e.second.spec.index);
  return m;
}

std::vector<prefixPos> Properties::minPrefixPos(std::string_view prefix) const {
  std::vector<prefixPos> out;
  for (const auto& [k, a] : entries_) {
    if (!std::string_view(k.name).starts_with(prefix)) continue;
    const std::string& instance = k.instance;
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const prefixPos& p) { return p.instance == instance; });
    if (it == out.end()) {
      out.push_back(prefixPos{std::string(prefix), k.instance, a.spec.index});
    } else {
      it->index = std::min(it->index, a.spec.index);
    }
  }
  return out;
}

std::optional<bool> Properties::GetBool(std::string_view name) const {
  const Value* v = get(name);
  if (v == nullptr || v->boolean() == nullptr) return std::nullopt;
  return *v->boolean();
}

std::optional<std::string> Properties::GetString(std::string_view name) const {
  const Value* v = get(name);
  if (v == nullptr || v->text() == nullptr) return std::nullopt;
  return *v->text();
}

std::optional<double> Properties::GetFloat(std::string_view name) const {
  const Value* v = get(name);
  if (v == nullptr || v->number() == nullptr) return std::nullopt;
  return *v->number();
}

std::optional<color::RGBA> Properties::GetColor(std::string_view name) const {
  const Value* v = get(name);
  if (v == nullptr || v->color() == nullptr) return std::nullopt;
  return *v->color();
}

namespace {

// Calls f with every element of l that is not itself a list, in order,
// going into nested lists (a list variable inside a comma list nests one):
// every list-valued property reads the flat list. Iterative, as chains of
// list variables can nest deeply. Stops and answers false when f does.
template <typename F>
bool forEachLeaf(const ValueList& l, F&& f) {
  std::vector<std::pair<const ValueList*, size_t>> open{{&l, 0}};
  while (!open.empty()) {
    auto& [list, next] = open.back();
    if (next == list->size()) {
      open.pop_back();
      continue;
    }
    const Value& e = (*list)[next++];
    if (const ValueList* inner = e.list()) {
      open.emplace_back(inner, 0);
    } else if (!f(e)) {
      return false;
    }
  }
  return true;
}

bool hasNestedList(const ValueList& l) {
  return std::any_of(l.begin(), l.end(), [](const Value& e) { return e.list() != nullptr; });
}

}  // namespace

std::optional<std::vector<double>> Properties::GetFloatList(std::string_view name) const {
  const Value* v = get(name);
  const ValueList* l = v ? v->list() : nullptr;
  if (l == nullptr) return std::nullopt;
  std::vector<double> out;
  out.reserve(l->size());
  if (!forEachLeaf(*l, [&](const Value& e) {
        if (e.number() == nullptr) return false;
        out.push_back(*e.number());
        return true;
      })) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::vector<std::string>> Properties::GetStringList(std::string_view name) const {
  const Value* v = get(name);
  if (v == nullptr) return std::nullopt;
  if (const std::string* t = v->text()) return std::vector<std::string>{*t};
  const ValueList* l = v->list();
  if (l == nullptr) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(l->size());
  if (!forEachLeaf(*l, [&](const Value& e) {
        if (e.text() == nullptr) return false;
        out.push_back(*e.text());
        return true;
      })) {
    return std::nullopt;
  }
  return out;
}

std::optional<ValueList> Properties::GetFieldList(std::string_view name) const {
  const Value* v = get(name);
  if (v == nullptr) return std::nullopt;
  if (const std::string* t = v->text()) return ValueList{Value(Field{*t})};
  const ValueList* l = v->list();
  if (l == nullptr) return std::nullopt;
  if (!hasNestedList(*l)) return *l;
  ValueList out;
  forEachLeaf(*l, [&](const Value& e) {
    out.push_back(e);
    return true;
  });
  return out;
}

std::optional<std::vector<Stop>> Properties::GetStopList(std::string_view name) const {
  const Value* v = get(name);
  const ValueList* l = v ? v->list() : nullptr;
  if (l == nullptr) return std::nullopt;
  std::vector<Stop> out;
  out.reserve(l->size());
  if (!forEachLeaf(*l, [&](const Value& e) {
        if (e.stop() == nullptr) return false;
        out.push_back(*e.stop());
        return true;
      })) {
    return std::nullopt;
  }
  return out;
}

std::string Properties::String() const {
  std::string out = "Properties{";
  for (size_t i : declarationOrder()) {
    const auto& [k, a] = entries_[i];
    if (!k.instance.empty()) {
      out += k.instance;
      out += '/';
    }
    out += k.name;
    out += ": ";
    a.value.AppendGoString(out);
  }
  out += '}';
  return out;
}

Properties combineProperties(const Properties& a, const Properties& b) {
  // A plain copy keeps a's specificities, which clone() would reset; the
  // reading instance is not part of the contents.
  Properties c = a;
  c.SetDefaultInstance("");
  c.updateMissing(b);
  return c;
}

std::vector<Prefix> SortedPrefixes(const Properties& p, const std::vector<std::string>& prefixes) {
  // minPrefixPos of each prefix in turn, gathered in one list that refers
  // to the texts and copies them only for the answer: writers ask this of
  // every rule.
  struct found {
    const std::string* prefix;
    const std::string* instance;
    int index;
  };
  std::vector<found> all;
  for (const std::string& prefix : prefixes) {
    const size_t first = all.size();
    for (const auto& [k, a] : p.entries()) {
      // The first letters tell most names apart without a call to compare.
      if (!prefix.empty() && (k.name.empty() || k.name[0] != prefix[0])) continue;
      if (!std::string_view(k.name).starts_with(prefix)) continue;
      // Captured by name: clang 14 cannot capture a structured binding.
      const std::string& instance = k.instance;
      auto it = std::find_if(all.begin() + static_cast<std::ptrdiff_t>(first), all.end(),
                             [&](const found& f) { return *f.instance == instance; });
      if (it == all.end()) {
        all.push_back(found{&prefix, &k.instance, a.spec.index});
      } else {
        it->index = std::min(it->index, a.spec.index);
      }
    }
  }
  // Stable, so that sets without declaration numbers (all index 0) still
  // come out in a fixed order; the order of byIndex.
  std::stable_sort(all.begin(), all.end(), [](const found& a, const found& b) {
    if (a.index != b.index) return a.index < b.index;
    return a.prefix->size() > b.prefix->size();
  });
  std::vector<Prefix> out;
  out.reserve(all.size());
  for (const found& f : all) out.push_back(Prefix{*f.prefix, *f.instance});
  return out;
}

}  // namespace quorbel::mss
