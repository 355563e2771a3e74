#include "mss/rule_shape.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "mss/filter_lists.h"

namespace quorbel::mss {

namespace {

// One step of a multiplicative hash over 64-bit words.
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}

}  // namespace

bool ruleShape::sameExceptClass(const ruleShape& o) const {
  // The cheap comparisons first, as Rule::sameExceptClass.
  return zoom == o.zoom && filters.size() == o.filters.size() && layer == o.layer &&
         attachment == o.attachment &&
         std::equal(filters.begin(), filters.end(), o.filters.begin(),
                    [](const shapeFilter& a, const shapeFilter& b) { return identical(a, b); });
}

bool ruleShape::childOf(const ruleShape& o) const {
  if (zoom.combine(o.zoom) != zoom && o.zoom != AllZoom) return false;
  if (o.layer != 0 && o.layer != layer) return false;
  if (o.attachment != 0 && o.attachment != attachment) return false;
  if (o.cls != 0 && o.cls != cls) return false;
  return filterlists::isSubset<shapeFilter>(o.filters, filters);
}

bool ruleShape::overlaps(const ruleShape& o) const {
  if (o.layer != 0 && o.layer != layer) return false;
  if (o.attachment != 0 && o.attachment != attachment) return false;
  if (zoom.combine(o.zoom) == InvalidZoom && zoom != o.zoom) return false;
  return filterlists::overlap<shapeFilter>(o.filters, filters);
}

uint64_t ruleShape::hashExceptClass() const {
  uint64_t h = mix(0, layer);
  h = mix(h, attachment);
  h = mix(h, static_cast<uint32_t>(zoom.bits));
  for (const shapeFilter& f : filters) h = mix(h, f.id);
  return h;
}

void combineShapes(const ruleShape& a, const ruleShape& b, ruleShape& c) {
  c.layer = a.layer;
  c.attachment = a.attachment;
  c.cls = a.cls;
  c.zoom = a.zoom.combine(b.zoom);
  filterlists::combine<shapeFilter>(a.filters, b.filters, c.filters);
}

size_t shapeInterner::filterKeyHash::operator()(const filterKey& k) const {
  uint64_t h = mix(k.field, static_cast<uint64_t>(k.op));
  h = mix(h, static_cast<uint64_t>(k.kind));
  h = mix(h, std::bit_cast<uint64_t>(k.number));
  return mix(h, std::hash<std::string_view>()(k.text));
}

shapeInterner::shapeInterner(std::vector<std::string> fields) {
  nameNumbers_.emplace("", 0);
  names_.emplace_back();
  std::sort(fields.begin(), fields.end());
  fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
  for (uint32_t i = 0; i < fields.size(); ++i) fieldRanks_.emplace(fields[i], i);
}

uint32_t shapeInterner::name(const std::string& s) {
  auto [it, added] = nameNumbers_.try_emplace(s, static_cast<uint32_t>(names_.size()));
  if (added) names_.push_back(s);
  return it->second;
}

uint32_t shapeInterner::filterId(uint32_t field, const Filter& f) {
  filterKey k{field, static_cast<int>(f.CompOp), static_cast<int>(f.Value.kind()), 0.0, {}};
  if (const double* n = f.Value.number()) {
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
    const uint32_t field = fieldRanks_.at(f.Field);
    s.filters.push_back(shapeFilter{field, filterId(field, f), &f});
  }
  return s;
}

void shapeInterner::fill(Rule& r, const ruleShape& s) const {
  r.Layer = nameOf(s.layer);
  r.Attachment = nameOf(s.attachment);
  r.Class = nameOf(s.cls);
  r.Zoom = s.zoom;
  r.Filters.clear();
  r.Filters.reserve(s.filters.size());
  for (const shapeFilter& f : s.filters) r.Filters.push_back(*f.filter);
}

}  // namespace quorbel::mss
