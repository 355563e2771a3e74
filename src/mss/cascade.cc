#include "mss/cascade.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/hash.h"
#include "mss/properties.h"
#include "mss/rule.h"
#include "mss/tree.h"
#include "mss/zoom.h"

namespace quorbel::mss {

namespace {

// The conjunction of numeric conditions on one field, reduced to the tightest
// lower bound, the tightest upper bound and the "!=" inside the interval (in
// that order, so that joining in either order gives the same list), or to
// the single equality that meets all others. nullopt when no value meets
// them all or a filter is not a comparison with a number.
std::optional<std::vector<Filter>> joinNumeric(std::span<const Filter* const> group) {
  std::optional<numericRange> range = numericRangeOf(group);
  if (!range || range->empty) return std::nullopt;
  if (range->eq) return std::vector<Filter>{*range->eq};
  std::vector<Filter> out;
  if (range->lo) out.push_back(*range->lo);
  if (range->hi) out.push_back(*range->hi);
  for (const Filter* n : range->neqs) {
    const double v = *n->Value.number();
    if (!range->withinBounds(v)) continue;  // already excluded by a bound
    const bool dup = std::any_of(out.begin(), out.end(), [&](const Filter& k) {
      return k.CompOp == NEQ && *k.Value.number() == v;
    });
    if (!dup) out.push_back(*n);
  }
  return out;
}

bool contains(std::span<const Filter> run, const Filter& f) {
  return std::find(run.begin(), run.end(), f) != run.end();
}

// The conditions of two runs on one field joined: a alone when b adds
// nothing to it, the reduced interval on numbers, nullopt otherwise.
std::optional<std::vector<Filter>> joinRuns(std::span<const Filter> a, std::span<const Filter> b) {
  if (std::all_of(b.begin(), b.end(), [&](const Filter& f) { return contains(a, f); })) {
    return std::vector<Filter>(a.begin(), a.end());
  }
  std::vector<const Filter*> group;
  for (const Filter& f : a) group.push_back(&f);
  for (const Filter& f : b) group.push_back(&f);
  return joinNumeric(group);
}

size_t runEnd(const std::vector<Filter>& list, size_t i) {
  size_t e = i;
  while (e < list.size() && list[e].Field == list[i].Field) ++e;
  return e;
}

// Walks two field-sorted lists together; `join` decides the fields both
// have. nullopt when `join` does.
template <typename Join>
std::optional<std::vector<Filter>> mergeSorted(const std::vector<Filter>& a,
                                               const std::vector<Filter>& b, Join join) {
  std::vector<Filter> out;
  out.reserve(a.size() + b.size());
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].Field < b[j].Field) {
      out.push_back(a[i++]);
    } else if (b[j].Field < a[i].Field) {
      out.push_back(b[j++]);
    } else {
      const size_t ie = runEnd(a, i);
      const size_t je = runEnd(b, j);
      std::optional<std::vector<Filter>> joined =
          join(std::span<const Filter>(a).subspan(i, ie - i),
               std::span<const Filter>(b).subspan(j, je - j));
      if (!joined) return std::nullopt;
      out.insert(out.end(), joined->begin(), joined->end());
      i = ie;
      j = je;
    }
  }
  out.insert(out.end(), a.begin() + i, a.end());
  out.insert(out.end(), b.begin() + j, b.end());
  return out;
}

}  // namespace

std::optional<std::vector<Filter>> mergeFilter(const Filter& a, const Filter& b) {
  return joinRuns(std::span<const Filter>(&a, 1), std::span<const Filter>(&b, 1));
}

std::optional<std::vector<Filter>> mergeFilters(const std::vector<Filter>& a,
                                                const std::vector<Filter>& b) {
  return mergeSorted(a, b, joinRuns);
}

std::vector<Filter> combineFilters(const std::vector<Filter>& a, const std::vector<Filter>& b) {
  // Rules are combined only when they overlap, so joining fails only for
  // lists that could not be combined; such a field keeps a's conditions.
  auto joined = mergeSorted(a, b, [](std::span<const Filter> x, std::span<const Filter> y) {
    std::optional<std::vector<Filter>> j = joinRuns(x, y);
    if (!j) j.emplace(x.begin(), x.end());
    return j;
  });
  sortByField(*joined);
  return std::move(*joined);
}

Rule combineRules(const Rule& a, const Rule& b) {
  Rule c;
  c.Layer = a.Layer;
  c.Attachment = a.Attachment;
  c.Class = a.Class;
  c.Zoom = a.Zoom.combine(b.Zoom);
  c.Filters = combineFilters(a.Filters, b.Filters);
  c.Properties = std::make_shared<Properties>(combineProperties(*a.Properties, *b.Properties));
  c.order = 0;
  return c;
}

std::vector<Rule> fillProperties(const Rule& r, std::span<Rule> later) {
  std::vector<Rule> added;
  for (Rule& s : later) {
    if (r.same(s) || r.childOf(s)) {
      r.Properties->updateMissing(*s.Properties);
      continue;
    }
    if (!r.overlaps(s)) continue;
    Rule c = combineRules(r, s);
    if (s.same(c)) {
      s.Properties->updateMissing(*c.Properties);
    } else if (r.same(c)) {
      r.Properties->updateMissing(*c.Properties);
    } else if (auto m = std::find_if(added.begin(), added.end(),
                                     [&](const Rule& x) { return c.same(x); });
               m != added.end()) {
      m->Properties->updateMissing(*c.Properties);
    } else if (auto t = std::find_if(later.begin(), later.end(),
                                     [&](const Rule& x) { return c.same(x); });
               t != later.end()) {
      t->Properties->updateMissing(*c.Properties);
    } else {
      added.push_back(std::move(c));
    }
  }
  return added;
}

size_t extendRule(Rule r, std::vector<Rule>& list, size_t p) {
  std::vector<Rule> added = fillProperties(r, std::span<Rule>(list).subspan(p + 1));
  if (added.empty()) return 0;
  size_t inserted = 0;
  for (const Rule& c : added) inserted += extendRule(c, list, p);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(p + inserted), added.begin(), added.end());
  return added.size() + inserted;
}

std::vector<Rule> sortedRules(std::vector<Rule> rules, const attachmentNumbers& attachments,
                              const std::vector<std::string>& classes) {
  // Most specific first. The order is total and the sort stable, so rules
  // that compare equal (attachments sharing a number) keep the walk's order.
  std::stable_sort(rules.begin(), rules.end(), [&](const Rule& x, const Rule& y) {
    return bySpecifityLess(y, x, attachments);
  });
  size_t p = 0;
  while (p < rules.size()) p += extendRule(rules[p], rules, p) + 1;
  return classes.empty() ? dedup(std::move(rules)) : dedupMergeClasses(std::move(rules), classes);
}

namespace {

// Hashes everything sameExceptClass compares, filter value kinds included,
// with the parts kept apart; a first check before comparing the rules.
uint64_t hashExceptClass(const Rule& r) {
  base::Fnv1_64 h;
  auto text = [&](const std::string& s) {
    const uint64_t n = s.size();
    h.Write(std::string_view(reinterpret_cast<const char*>(&n), sizeof n));
    h.Write(s);
  };
  text(r.Layer);
  text(r.Attachment);
  h.Write(std::string_view(reinterpret_cast<const char*>(&r.Zoom.bits), sizeof r.Zoom.bits));
  for (const Filter& f : r.Filters) {
    const char kind = static_cast<char>(f.Value.kind());
    h.Write(std::string_view(&kind, 1));
    text(f.String());
  }
  return h.Sum();
}

}  // namespace

std::vector<Rule> dedup(std::vector<Rule> rules) {
  // The rule hash lets rules whose parts run together to the same bytes
  // collide (layer "roads" and attachment "roads"; [x=1] and [x='1']), so it
  // only narrows the candidates that are then compared in full.
  std::unordered_multimap<uint64_t, size_t> kept;
  std::vector<Rule> out;
  out.reserve(rules.size());
  for (Rule& r : rules) {
    const uint64_t h = r.hash();
    auto [b, e] = kept.equal_range(h);
    const bool dup = std::any_of(b, e, [&](const auto& it) { return out[it.second].same(r); });
    if (dup) continue;
    kept.emplace(h, out.size());
    out.push_back(std::move(r));
  }
  return out;
}

int classIndex(const std::string& cls, const std::vector<std::string>& classes) {
  if (cls.empty()) return 0x7FFFFFFF;
  auto it = std::find(classes.begin(), classes.end(), cls);
  return it == classes.end() ? 0x7FFFFFFF : static_cast<int>(it - classes.begin());
}

std::vector<Rule> dedupMergeClasses(std::vector<Rule> rules,
                                    const std::vector<std::string>& classes) {
  std::unordered_multimap<uint64_t, size_t> kept;
  std::vector<Rule> out;
  out.reserve(rules.size());
  for (Rule& r : rules) {
    const uint64_t h = hashExceptClass(r);
    auto [b, e] = kept.equal_range(h);
    // The first kept rule that differs at most in its class.
    size_t k = out.size();
    for (auto it = b; it != e; ++it) {
      if (it->second < k && out[it->second].sameExceptClass(r)) k = it->second;
    }
    if (k == out.size()) {
      kept.emplace(h, out.size());
      out.push_back(std::move(r));
      continue;
    }
    const int ri = classIndex(r.Class, classes);
    const int ki = classIndex(out[k].Class, classes);
    if (ri < ki) {
      r.Properties->updateMissing(*out[k].Properties);
      out[k] = std::move(r);
    } else if (ki < ri) {
      out[k].Properties->updateMissing(*r.Properties);
    }
  }
  return out;
}

std::vector<Rule> childrenFirst(std::vector<Rule> rules) {
  // Insertion keeps the list ordered children first: a strict child of the
  // new rule that stands in the list is a strict child of the new rule's
  // parents too, so it already stands before the first of them.
  std::vector<Rule> out;
  out.reserve(rules.size());
  for (Rule& r : rules) {
    size_t at = out.size();
    for (size_t i = 0; i < out.size(); ++i) {
      const Rule& o = out[i];
      if (o.Attachment == r.Attachment && r.childOf(o) && !o.childOf(r)) {
        at = i;
        break;
      }
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), std::move(r));
  }
  return out;
}

ZoomRange RulesZoom(const std::vector<Rule>& rules) {
  ZoomRange z = InvalidZoom;
  for (const Rule& r : rules) z.bits |= r.Zoom.bits;
  return z;
}

std::vector<std::string> MSS::Layers() const {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& b : root_.blocks) {
    for (const auto& s : b->selectors) {
      if (seen.insert(s->Layer).second) out.push_back(s->Layer);
    }
  }
  return out;
}

namespace {

// The walk over the blocks of one LayerRules call.
class walker {
 public:
  walker(const std::string& layer, const std::vector<std::string>& classes)
      : layer_(layer), classes_(classes) {}

  void walk(block& b, const Rule& parent);

  attachmentNumbers attachments;
  std::vector<Rule> rules;

 private:
  const std::string& layer_;
  const std::vector<std::string>& classes_;
  int counter_ = 1;
};

void walker::walk(block& b, const Rule& parent) {
  if (b.selectors.empty()) {
    for (auto& child : b.blocks) walk(*child, parent);
    return;
  }
  for (auto& sp : b.selectors) {
    Selector& s = *sp;
    Rule c;
    c.Layer = parent.Layer;
    c.Attachment = parent.Attachment;
    c.Class = parent.Class;
    c.Filters = parent.Filters;
    c.Zoom = parent.Zoom;
    if (!s.Layer.empty()) {
      if (s.Layer != layer_) continue;
      c.Layer = s.Layer;
    }
    if (!s.Class.empty()) {
      if (std::find(classes_.begin(), classes_.end(), s.Class) == classes_.end()) continue;
      c.Class = s.Class;
    }
    if (!s.Attachment.empty()) {
      // Numbered on first sight, even when the selector is passed over below.
      attachments.try_emplace(s.Attachment, counter_);
      c.Attachment = s.Attachment;
    }
    if (!s.Filters.empty()) {
      sortByField(s.Filters);
      std::optional<std::vector<Filter>> merged = mergeFilters(c.Filters, s.Filters);
      if (!merged) continue;
      c.Filters = std::move(*merged);
    }
    // A selector whose zoom conditions exclude every level matches nothing,
    // nested blocks included.
    if (s.excludesAllZooms()) continue;
    if (c.Zoom == InvalidZoom) {
      c.Zoom = s.Zoom;  // the first zoom range on the way down
    } else {
      c.Zoom = c.Zoom.combine(s.Zoom);
      if (c.Zoom == InvalidZoom) continue;
    }
    if (b.properties && !b.properties->isEmpty()) {
      ++counter_;
      Rule r = c;
      r.Properties = std::make_shared<Properties>(b.properties->clone());
      r.order = counter_;
      const specificity spec = r.specificity();
      for (const key& k : r.Properties->keys()) r.Properties->setSpecificity(k, spec);
      rules.push_back(std::move(r));
    }
    for (auto& child : b.blocks) walk(*child, c);
  }
}

}  // namespace

std::vector<Rule> MSS::LayerRules(const std::string& layer,
                                  const std::vector<std::string>& classes) {
  walker w(layer, classes);
  Rule top;  // no layer, attachment, class or filters; no zoom range yet
  top.Zoom = InvalidZoom;
  w.walk(root_, top);
  std::vector<Rule> rules = std::move(w.rules);
  if (!rules.empty()) rules = sortedRules(std::move(rules), w.attachments, classes);
  for (Rule& r : rules) {
    if (r.Layer.empty()) r.Layer = layer;
  }
  return childrenFirst(std::move(rules));
}

}  // namespace quorbel::mss
