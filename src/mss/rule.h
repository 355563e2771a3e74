// Filters and rules: the results of the rule cascade that writers emit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "mss/properties.h"
#include "mss/value.h"
#include "mss/zoom.h"

namespace quorbel::mss {

// One attribute condition. Value is a text, a number or null.
struct Filter {
  std::string Field;
  mss::CompOp CompOp = static_cast<mss::CompOp>(0);
  mss::Value Value;

  // "%s %s %v": "type = primary", "pop >= 1e+06", "name != <nil>".
  std::string String() const;
  bool operator==(const Filter&) const = default;
};

struct Rule {
  std::string Layer;
  std::string Attachment;
  std::string Class;
  std::vector<Filter> Filters;  // sorted by field (stable)
  ZoomRange Zoom = AllZoom;
  // Shared by the copies of this rule; the cascade merges into it in place.
  std::shared_ptr<mss::Properties> Properties;
  int order = 0;  // creation number of the cascade walk; 0 for a combined rule

  // The rules dump line: Rule{"layer" "attachment" "class" [filters] Zoom{..} Properties{..}}.
  std::string String() const;
  mss::specificity specificity() const;
  uint64_t hash() const;
  bool same(const Rule& o) const;
  bool sameExceptClass(const Rule& o) const;
  bool childOf(const Rule& o) const;
  bool overlaps(const Rule& o) const;
};

bool filterEqual(const std::vector<Filter>& a, const std::vector<Filter>& b);
// Whether b's conditions imply a's, field by field: a filter of a holds when
// b has an identical one, or when every value that b's conditions on the
// field admit meets it (x > 3 implies x > 1, x = 'a' implies x != 'b').
bool filterIsSubset(const std::vector<Filter>& a, const std::vector<Filter>& b);
// Whether some feature can meet both lists: on every field of both, a's
// conditions are among b's, or some value meets the conditions of both (x > 1
// and x > 2 overlap, x = 'a' and x != 'b' too; x > 5 and x < 1 do not).
bool filterOverlap(const std::vector<Filter>& a, const std::vector<Filter>& b);
// Stable sort by field name (bytes).
void sortByField(std::vector<Filter>& filters);

// Attachment name to number; a name not in the map has number 0.
using attachmentNumbers = std::unordered_map<std::string, int>;

// The specificity order of a layer's rules (the cascade sorts with its
// reverse). Total: rules whose attachments differ but share a number fall
// through to the later criteria, so a stable sort is well defined.
bool bySpecifityLess(const Rule& a, const Rule& b, const attachmentNumbers& attachments);

// The criteria of that order for one rule, worked out once for a sort.
struct specificityKey {
  const std::string* layer = nullptr;
  int attachment = 0;  // the attachment's number
  size_t filters = 0;
  ZoomRange zoom;
  int levels = 0;  // of zoom
  int order = 0;
};
specificityKey specificityKeyOf(const Rule& r, const attachmentNumbers& attachments);
bool bySpecifityLess(const specificityKey& a, const specificityKey& b);

// The conditions on one field read together. On numbers (all six
// comparisons) an interval: the tightest lower and upper bound (a strict
// bound being the tighter at an equal value), the first equality and the
// "!=" filters. On texts and nulls compared only with "=" and "!=" a set: the
// first equality and the "!=" filters (= a with != b is = a; = a with != a,
// or two different equalities, admit nothing).
struct fieldRange {
  const Filter* lo = nullptr;  // > or >=
  const Filter* hi = nullptr;  // < or <=
  const Filter* eq = nullptr;
  std::vector<const Filter*> neqs;
  bool texts = false;  // a set of texts and nulls, not an interval of numbers
  bool empty = false;  // no value meets all conditions

  // Whether v meets the bounds (equality and "!=" aside); of a number.
  bool withinBounds(double v) const;
  // Whether f's value is one that the "!=" filters exclude.
  bool excluded(const Filter& f) const;
  // Whether every value that meets all conditions meets f.
  bool implies(const Filter& f) const;
};
// nullopt when the group mixes numbers with texts or nulls, or compares a
// text or null other than with "=" and "!=".
std::optional<fieldRange> fieldRangeOf(std::span<const Filter* const> group);

// The union of the rules' zoom ranges.
ZoomRange RulesZoom(const std::vector<Rule>& rules);

}  // namespace quorbel::mss
