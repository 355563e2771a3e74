// The relations and joins of filter lists, written once for the two forms a
// list takes: a rule's own std::vector<Filter>, and the interned form the
// cascade compares (rule_shape.h). An element type supplies, found by
// argument-dependent lookup:
//   sameField(f, g)  whether f and g constrain the same field
//   fieldLess(f, g)  the order of their fields by name
//   identical(f, g)  whether f and g are the same condition (Filter ==)
//   condition(f)     the Filter itself, for the reasoning on values
// Internal to the module: rule.cc, rule_shape.cc and cascade.cc.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "mss/rule.h"

namespace quorbel::mss {

inline bool sameField(const Filter& a, const Filter& b) { return a.Field == b.Field; }
inline bool fieldLess(const Filter& a, const Filter& b) { return a.Field < b.Field; }
inline bool identical(const Filter& a, const Filter& b) { return a == b; }
inline const Filter& condition(const Filter& f) { return f; }

namespace filterlists {

// An order of the filter values one field's "!=" hold (all numbers, or all
// texts and nulls): numbers ascending, else by kind, then text bytes.
inline bool valueLess(const Value& a, const Value& b) {
  if (const double* x = a.number()) return *x < *b.number();
  if (a.kind() != b.kind()) return a.kind() < b.kind();
  const std::string* x = a.text();
  const std::string* y = b.text();
  return x && y && *x < *y;
}

// A short list kept on the stack: the conditions on one field, of which a
// rule holds a few.
template <typename T>
class shortList {
 public:
  void push_back(T v) {
    if (size_ < inline_.size()) {
      inline_[size_] = v;
    } else {
      if (size_ == inline_.size()) spill_.assign(inline_.begin(), inline_.end());
      spill_.push_back(v);
    }
    ++size_;
  }
  std::span<const T> items() const {
    return {size_ <= inline_.size() ? inline_.data() : spill_.data(), size_};
  }

 private:
  std::array<T, 8> inline_{};
  std::vector<T> spill_;
  size_t size_ = 0;
};

// The conditions on one field gathered for fieldRangeOf.
class fieldConditions {
 public:
  template <typename Elem>
  void addFrom(const Elem& f, std::span<const Elem> list) {
    for (const Elem& g : list) {
      if (sameField(g, f)) conditions_.push_back(&condition(g));
    }
  }
  std::optional<fieldRange> range() const { return fieldRangeOf(conditions_.items()); }

 private:
  shortList<const Filter*> conditions_;
};

// Whether list holds a filter on f's field, and whether one is f itself.
template <typename Elem>
void lookFor(const Elem& f, std::span<const Elem> list, bool& fieldShared, bool& found) {
  fieldShared = false;
  found = false;
  for (const Elem& g : list) {
    if (!sameField(g, f)) continue;
    fieldShared = true;
    if (identical(g, f)) {
      found = true;
      return;
    }
  }
}

// See filterIsSubset in rule.h. A list may hold several filters on one field
// (a lower and an upper bound, or several "!="), so a filter of a is looked
// for among all of b's on its field, and b's conditions are read together
// (an interval of numbers, a set of texts).
template <typename Elem>
bool isSubset(std::span<const Elem> a, std::span<const Elem> b) {
  for (const Elem& f : a) {
    bool fieldShared = false;
    bool found = false;
    lookFor(f, b, fieldShared, found);
    if (found) continue;
    if (!fieldShared) return false;
    fieldConditions onField;
    onField.addFrom(f, b);
    std::optional<fieldRange> range = onField.range();
    if (!range || !range->implies(condition(f))) return false;
  }
  return true;
}

// See filterOverlap in rule.h.
template <typename Elem>
bool overlap(std::span<const Elem> a, std::span<const Elem> b) {
  for (const Elem& f : a) {
    bool fieldShared = false;
    bool found = false;
    lookFor(f, b, fieldShared, found);
    if (!fieldShared || found) continue;
    // Some value must meet the conditions of both lists on the field.
    fieldConditions onField;
    onField.addFrom(f, a);
    onField.addFrom(f, b);
    std::optional<fieldRange> range = onField.range();
    if (!range || range->empty) return false;
  }
  return true;
}

// The element of group that holds the condition c.
template <typename Elem>
const Elem& holding(std::span<const Elem* const> group, const Filter* c) {
  for (const Elem* e : group) {
    if (&condition(*e) == c) return *e;
  }
  return *group.front();  // unreachable: c comes from the group
}

// The conjunction of the conditions on one field, reduced to the tightest
// lower bound, the tightest upper bound and the "!=" inside the interval (in
// that order, so that joining in either order gives the same list), or to
// the single equality that meets all others; appended to out. False when no
// value meets them all or the conditions cannot be read together (see
// fieldRangeOf).
template <typename Elem>
bool joinConditions(std::span<const Elem* const> group, std::vector<Elem>& out) {
  shortList<const Filter*> conditions;
  for (const Elem* e : group) conditions.push_back(&condition(*e));
  std::optional<fieldRange> range = fieldRangeOf(conditions.items());
  if (!range || range->empty) return false;
  if (range->eq) {
    out.push_back(holding(group, range->eq));
    return true;
  }
  const size_t start = out.size();
  if (range->lo) out.push_back(holding(group, range->lo));
  if (range->hi) out.push_back(holding(group, range->hi));
  for (const Filter* n : range->neqs) {
    // Already excluded by a bound?
    if (!range->texts && !range->withinBounds(*n->Value.number())) continue;
    const bool dup = std::any_of(
        out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), [&](const Elem& k) {
          return condition(k).CompOp == NEQ && condition(k).Value == n->Value;
        });
    if (!dup) out.push_back(holding(group, n));
  }
  // The "!=" by value, so that one set of them is one list whatever order
  // the rules joined came in; else every order of several would be a rule.
  const auto neqs =
      out.begin() + static_cast<std::ptrdiff_t>(start) + (range->lo ? 1 : 0) + (range->hi ? 1 : 0);
  std::sort(neqs, out.end(), [](const Elem& x, const Elem& y) {
    return valueLess(condition(x).Value, condition(y).Value);
  });
  return true;
}

template <typename Elem>
bool contains(std::span<const Elem> run, const Elem& f) {
  return std::any_of(run.begin(), run.end(), [&](const Elem& g) { return identical(g, f); });
}

// The conditions of two runs on one field joined, appended to out: a alone
// when b adds nothing to it, else the reduced conditions; false when they
// admit no value or cannot be read together.
template <typename Elem>
bool joinRuns(std::span<const Elem> a, std::span<const Elem> b, std::vector<Elem>& out) {
  if (std::all_of(b.begin(), b.end(), [&](const Elem& f) { return contains(a, f); })) {
    for (const Elem& f : a) out.push_back(f);
    return true;
  }
  shortList<const Elem*> group;
  for (const Elem& f : a) group.push_back(&f);
  for (const Elem& f : b) group.push_back(&f);
  return joinConditions<Elem>(group.items(), out);
}

template <typename Elem>
size_t runEnd(std::span<const Elem> list, size_t i) {
  size_t e = i;
  while (e < list.size() && sameField(list[e], list[i])) ++e;
  return e;
}

// Walks two field-sorted lists together into out; `join` appends the
// conditions of the fields both have. False when `join` fails.
template <typename Elem, typename Join>
bool mergeSorted(std::span<const Elem> a, std::span<const Elem> b, Join join,
                 std::vector<Elem>& out) {
  out.clear();
  out.reserve(a.size() + b.size());
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (fieldLess(a[i], b[j])) {
      out.push_back(a[i++]);
    } else if (fieldLess(b[j], a[i])) {
      out.push_back(b[j++]);
    } else {
      const size_t ie = runEnd(a, i);
      const size_t je = runEnd(b, j);
      if (!join(a.subspan(i, ie - i), b.subspan(j, je - j), out)) return false;
      i = ie;
      j = je;
    }
  }
  // Element by element: the rest is a few filters, too few for a range insert.
  for (; i < a.size(); ++i) out.push_back(a[i]);
  for (; j < b.size(); ++j) out.push_back(b[j]);
  return true;
}

// See mergeFilters in cascade.h.
template <typename Elem>
std::optional<std::vector<Elem>> merge(std::span<const Elem> a, std::span<const Elem> b) {
  std::vector<Elem> out;
  if (!mergeSorted(a, b, joinRuns<Elem>, out)) return std::nullopt;
  return out;
}

// See combineFilters in cascade.h; into out.
template <typename Elem>
void combine(std::span<const Elem> a, std::span<const Elem> b, std::vector<Elem>& out) {
  // Rules are combined only when they overlap, so joining fails only for
  // lists that could not be combined; such a field keeps a's conditions.
  mergeSorted(
      a, b,
      [](std::span<const Elem> x, std::span<const Elem> y, std::vector<Elem>& to) {
        const size_t start = to.size();
        if (!joinRuns(x, y, to)) {
          to.resize(start);
          for (const Elem& f : x) to.push_back(f);
        }
        return true;
      },
      out);
  // The merge keeps the order by field, so sorting is a check.
  if (!std::is_sorted(out.begin(), out.end(),
                      [](const Elem& x, const Elem& y) { return fieldLess(x, y); })) {
    std::stable_sort(out.begin(), out.end(),
                     [](const Elem& x, const Elem& y) { return fieldLess(x, y); });
  }
}

}  // namespace filterlists
}  // namespace quorbel::mss
