#include "mss/rule.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/text.h"
#include "mss/filter_lists.h"

namespace quorbel::mss {

std::string Filter::String() const {
  std::string out = Field;
  out += ' ';
  out += mss::String(CompOp);
  out += ' ';
  Value.AppendString(out);
  return out;
}

std::string Rule::String() const {
  std::string out = "Rule{";
  base::AppendQuoted(out, Layer);
  out += ' ';
  base::AppendQuoted(out, Attachment);
  out += ' ';
  base::AppendQuoted(out, Class);
  out += " [";
  for (size_t i = 0; i < Filters.size(); ++i) {
    if (i > 0) out += ' ';
    out += Filters[i].String();
  }
  out += "] ";
  out += Zoom.String();
  out += ' ';
  out += Properties ? Properties->String() : mss::Properties().String();
  out += '}';
  return out;
}

mss::specificity Rule::specificity() const {
  mss::specificity s;
  s.layer = Layer.empty() ? 0 : 1;
  s.class_ = Class.empty() ? 0 : 1;
  // A zoom range narrower than AllZoom counts as one more filter: two filters with a limited zoom
  // give 3.
  s.filters = static_cast<int>(Filters.size()) + (Zoom == AllZoom ? 0 : 1);
  return s;
}

// Properties and order stay out of the hash, just as same() ignores them. Filters are written in
// list order, so that order affects the result.
uint64_t Rule::hash() const {
  base::Fnv1_64 h;
  h.Write(Layer);
  h.Write(Attachment);
  h.Write(Class);
  const auto z = static_cast<uint32_t>(Zoom.bits);
  // Low byte first, whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
  const char bytes[4] = {static_cast<char>(z & 0xff), static_cast<char>((z >> 8) & 0xff),
                         static_cast<char>((z >> 16) & 0xff), static_cast<char>((z >> 24) & 0xff)};
  h.Write(std::string_view(bytes, 4));
  for (const Filter& f : Filters) h.Write(f.String());
  return h.Sum();
}

bool Rule::same(const Rule& o) const { return sameExceptClass(o) && Class == o.Class; }

bool Rule::sameExceptClass(const Rule& o) const {
  // The cheap comparisons first: the cascade asks this of many pairs.
  return Zoom == o.Zoom && Filters.size() == o.Filters.size() && Layer == o.Layer &&
         Attachment == o.Attachment && filterEqual(Filters, o.Filters);
}

// Attachments are drawn apart, each by its own rules, so declarations
// never pass between them. Classes are not compared: a rule of a class the
// layer lacks never reaches the cascade, so every class rule applies to all
// of the layer's features, and the class counts only in specificity.
bool Rule::childOf(const Rule& o) const {
  if (Zoom.combine(o.Zoom) != Zoom && o.Zoom != AllZoom) return false;
  if (!o.Layer.empty() && o.Layer != Layer) return false;
  if (o.Attachment != Attachment) return false;
  return filterIsSubset(o.Filters, Filters);
}

bool Rule::overlaps(const Rule& o) const {
  if (!o.Layer.empty() && o.Layer != Layer) return false;
  if (o.Attachment != Attachment) return false;
  if (Zoom.combine(o.Zoom) == InvalidZoom && Zoom != o.Zoom) return false;
  return filterOverlap(o.Filters, Filters);
}

bool filterEqual(const std::vector<Filter>& a, const std::vector<Filter>& b) { return a == b; }

namespace {

bool isLower(CompOp op) { return op == GT || op == GTE; }
bool isUpper(CompOp op) { return op == LT || op == LTE; }
bool isStrict(CompOp op) { return op == GT || op == LT; }
// Precondition: the filter's value is a number, since the pointer is dereferenced unchecked.
double num(const Filter& f) { return *f.Value.number(); }

}  // namespace

bool fieldRange::withinBounds(double v) const {
  if (lo && !(isStrict(lo->CompOp) ? v > num(*lo) : v >= num(*lo))) return false;
  if (hi && !(isStrict(hi->CompOp) ? v < num(*hi) : v <= num(*hi))) return false;
  return true;
}

bool fieldRange::excluded(const Filter& f) const {
  return std::any_of(neqs.begin(), neqs.end(),
                     [&](const Filter* n) { return n->Value == f.Value; });
}

namespace {

// On texts and nulls: whether every value the set admits meets f.
bool textsImply(const fieldRange& r, const Filter& f) {
  if (f.Value.number() || (f.CompOp != EQ && f.CompOp != NEQ)) return false;
  if (r.eq) return (r.eq->Value == f.Value) == (f.CompOp == EQ);
  return f.CompOp == NEQ && r.excluded(f);
}

}  // namespace

bool fieldRange::implies(const Filter& f) const {
  if (empty) return true;
  if (texts) return textsImply(*this, f);
  if (!f.Value.number()) return false;
  const double v = num(f);
  if (eq) {
    const double e = num(*eq);
    switch (f.CompOp) {
      case GT:
        return e > v;
      case GTE:
        return e >= v;
      case LT:
        return e < v;
      case LTE:
        return e <= v;
      case EQ:
        return e == v;
      case NEQ:
        return e != v;
      default:
        return false;
    }
  }
  switch (f.CompOp) {
    case GT:
      return lo && (num(*lo) > v || (num(*lo) == v && isStrict(lo->CompOp)));
    case GTE:
      return lo && num(*lo) >= v;
    case LT:
      return hi && (num(*hi) < v || (num(*hi) == v && isStrict(hi->CompOp)));
    case LTE:
      return hi && num(*hi) <= v;
    case EQ:
      // Only x >= v with x <= v admits v alone (strict bounds there are empty).
      return lo && hi && num(*lo) == v && num(*hi) == v;
    case NEQ:
      return !withinBounds(v) || excluded(f);
    default:
      return false;
  }
}

namespace {

// An "=" or "!=" of either kind; false for any other comparison.
bool addEquality(fieldRange& r, const Filter* f) {
  if (f->CompOp == EQ) {
    if (r.eq && !(r.eq->Value == f->Value)) r.empty = true;
    if (!r.eq) r.eq = f;
  } else if (f->CompOp == NEQ) {
    r.neqs.push_back(f);
  } else {
    return false;
  }
  return true;
}

// Adds one condition to a range being built; false when it is not one of the
// six comparisons with a number.
bool addNumber(fieldRange& r, const Filter* f) {
  if (!f->Value.number()) return false;
  const double v = num(*f);
  if (isLower(f->CompOp)) {
    if (!r.lo || v > num(*r.lo) ||
        (v == num(*r.lo) && isStrict(f->CompOp) && !isStrict(r.lo->CompOp))) {
      r.lo = f;
    }
  } else if (isUpper(f->CompOp)) {
    if (!r.hi || v < num(*r.hi) ||
        (v == num(*r.hi) && isStrict(f->CompOp) && !isStrict(r.hi->CompOp))) {
      r.hi = f;
    }
  } else {
    return addEquality(r, f);
  }
  return true;
}

// The same for a text or null compared with "=" or "!=".
bool addText(fieldRange& r, const Filter* f) { return !f->Value.number() && addEquality(r, f); }

// Decides whether any value meets all conditions added.
void finishRange(fieldRange& r) {
  if (r.eq) {
    if (r.excluded(*r.eq) || (!r.texts && !r.withinBounds(num(*r.eq)))) r.empty = true;
  } else if (r.lo && r.hi) {
    const double l = num(*r.lo);
    const double h = num(*r.hi);
    if (!(l <= h)) {
      r.empty = true;
    } else if (l == h) {
      // x >= v and x <= v admit v alone.
      if (isStrict(r.lo->CompOp) || isStrict(r.hi->CompOp) || r.excluded(*r.lo)) r.empty = true;
    }
  }
}

}  // namespace

std::optional<fieldRange> fieldRangeOf(std::span<const Filter* const> group) {
  fieldRange r;
  r.texts = !group.empty() && !group.front()->Value.number();
  for (const Filter* f : group) {
    if (!(r.texts ? addText(r, f) : addNumber(r, f))) return std::nullopt;
  }
  finishRange(r);
  return r;
}

bool filterIsSubset(const std::vector<Filter>& a, const std::vector<Filter>& b) {
  return filterlists::isSubset<Filter>(a, b);
}

bool filterOverlap(const std::vector<Filter>& a, const std::vector<Filter>& b) {
  return filterlists::overlap<Filter>(a, b);
}

void sortByField(std::vector<Filter>& filters) {
  // Stability keeps conditions on one field in their given order, which filterEqual and hash()
  // both depend on.
  std::stable_sort(filters.begin(), filters.end(),
                   [](const Filter& x, const Filter& y) { return x.Field < y.Field; });
}

namespace {
int attachmentNumber(const attachmentNumbers& attachments, const std::string& name) {
  auto it = attachments.find(name);
  return it == attachments.end() ? 0 : it->second;
}
}  // namespace

// Each criterion is a key compared on its own, so the order is a strict weak
// order: two attachments that share a number compare equal on that key and
// the later keys decide.
bool bySpecifityLess(const Rule& a, const Rule& b, const attachmentNumbers& attachments) {
  return bySpecifityLess(specificityKeyOf(a, attachments), specificityKeyOf(b, attachments));
}

// The key borrows the address of r.Layer, so the rule must stay in place while the key is used.
specificityKey specificityKeyOf(const Rule& r, const attachmentNumbers& attachments) {
  return specificityKey{&r.Layer,         attachmentNumber(attachments, r.Attachment),
                        r.Filters.size(), r.Zoom,
                        r.Zoom.Levels(),  r.order};
}

bool bySpecifityLess(const specificityKey& a, const specificityKey& b) {
  if (*a.layer != *b.layer) return *a.layer < *b.layer;
  // The higher attachment number sorts first here, whereas fewer filters sort first below.
  if (a.attachment != b.attachment) return a.attachment > b.attachment;
  if (a.filters != b.filters) return a.filters < b.filters;
  if (a.zoom != b.zoom) {
    // The range with more levels counts as less specific. Different ranges with equally many
    // levels are told apart by their bits, so they never tie.
    if (a.levels != b.levels) return a.levels > b.levels;
    return a.zoom.bits < b.zoom.bits;
  }
  return a.order < b.order;
}

}  // namespace quorbel::mss
