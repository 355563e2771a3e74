#include "mss/rule.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/text.h"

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
  s.filters = static_cast<int>(Filters.size()) + (Zoom == AllZoom ? 0 : 1);
  return s;
}

uint64_t Rule::hash() const {
  base::Fnv1_64 h;
  h.Write(Layer);
  h.Write(Attachment);
  h.Write(Class);
  const auto z = static_cast<uint32_t>(Zoom.bits);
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

bool Rule::childOf(const Rule& o) const {
  if (Zoom.combine(o.Zoom) != Zoom && o.Zoom != AllZoom) return false;
  if (!o.Layer.empty() && o.Layer != Layer) return false;
  if (!o.Attachment.empty() && o.Attachment != Attachment) return false;
  if (!o.Class.empty() && o.Class != Class) return false;
  return filterIsSubset(o.Filters, Filters);
}

bool Rule::overlaps(const Rule& o) const {
  if (!o.Layer.empty() && o.Layer != Layer) return false;
  if (!o.Attachment.empty() && o.Attachment != Attachment) return false;
  if (Zoom.combine(o.Zoom) == InvalidZoom && Zoom != o.Zoom) return false;
  return filterOverlap(o.Filters, Filters);
}

bool filterEqual(const std::vector<Filter>& a, const std::vector<Filter>& b) { return a == b; }

// A list may hold several filters on one field (a lower and an upper bound,
// or several "!="), so each filter of a is looked for among all of b's.
bool filterIsSubset(const std::vector<Filter>& a, const std::vector<Filter>& b) {
  for (const Filter& f : a) {
    if (std::find(b.begin(), b.end(), f) == b.end()) return false;
  }
  return true;
}

bool filterOverlap(const std::vector<Filter>& a, const std::vector<Filter>& b) {
  for (const Filter& f : a) {
    bool fieldShared = false;
    bool identical = false;
    for (const Filter& g : b) {
      if (g.Field != f.Field) continue;
      fieldShared = true;
      if (g == f) {
        identical = true;
        break;
      }
    }
    if (fieldShared && !identical) return false;
  }
  return true;
}

void sortByField(std::vector<Filter>& filters) {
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
  if (a.Layer != b.Layer) return a.Layer < b.Layer;
  const int na = attachmentNumber(attachments, a.Attachment);
  const int nb = attachmentNumber(attachments, b.Attachment);
  if (na != nb) return na > nb;
  if (a.Filters.size() != b.Filters.size()) return a.Filters.size() < b.Filters.size();
  if (a.Zoom != b.Zoom) {
    const int la = a.Zoom.Levels();
    const int lb = b.Zoom.Levels();
    if (la != lb) return la > lb;
    return a.Zoom.bits < b.Zoom.bits;
  }
  return a.order < b.order;
}

}  // namespace quorbel::mss
