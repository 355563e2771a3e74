#include "mss/related_index.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace quorbel::mss {

namespace {

uint64_t groupKey(uint32_t layer, uint32_t attachment) {
  return uint64_t{layer} << 32 | attachment;
}

bool isNumeric(const shapeFilter& f) { return condition(f).Value.number() != nullptr; }
bool isTextSet(const shapeFilter& f) {
  const Filter& c = condition(f);
  return !c.Value.number() && (c.CompOp == EQ || c.CompOp == NEQ);
}

// Equal for equal values of texts and nulls (their kinds apart).
std::string valueKey(const Value& v) {
  std::string k(1, static_cast<char>('a' + static_cast<int>(v.kind())));
  if (const std::string* t = v.text()) k += *t;
  return k;
}

// The filters of one field: the run of `filters` starting at i.
std::span<const shapeFilter> runAt(std::span<const shapeFilter> filters, size_t i) {
  size_t e = i;
  while (e < filters.size() && filters[e].field == filters[i].field) ++e;
  return filters.subspan(i, e - i);
}

void distinctIds(std::span<const shapeFilter> run, std::vector<uint32_t>& out) {
  out.clear();
  for (const shapeFilter& f : run) out.push_back(f.id);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace

size_t relatedIndex::idsHash::operator()(const std::vector<uint32_t>& ids) const {
  uint64_t h = ids.size();
  for (uint32_t id : ids) h = (h ^ id) * 0x100000001B3ull;
  return h;
}

relatedIndex::relatedIndex(std::span<const ruleShape* const> list)
    : size_(list.size()), words_((list.size() + 63) / 64) {
  uint32_t fieldCount = 0;
  for (const ruleShape* s : list) {
    for (const shapeFilter& f : s->filters) fieldCount = std::max(fieldCount, f.field + 1);
  }
  bits all(words_, ~uint64_t{0});
  if (size_ % 64 != 0) all.back() = (uint64_t{1} << (size_ % 64)) - 1;
  fields_.resize(fieldCount, fieldSets{all, all, all, bits(words_, 0), {}, {}, {}});

  for (size_t i = 0; i < list.size(); ++i) {
    const ruleShape& s = *list[i];
    const uint64_t bit = uint64_t{1} << (i % 64);
    auto [g, added] = groups_.try_emplace(groupKey(s.layer, s.attachment));
    if (added) g->second.assign(words_, 0);
    g->second[i / 64] |= bit;
    for (size_t j = 0; j < s.filters.size();) {
      std::span<const shapeFilter> run = runAt(s.filters, j);
      fieldSets& fs = fields_[run.front().field];
      fs.without[i / 64] &= ~bit;
      if (!std::all_of(run.begin(), run.end(), isNumeric)) fs.numericOnly[i / 64] &= ~bit;
      const auto at = static_cast<uint32_t>(i);
      if (std::all_of(run.begin(), run.end(), isTextSet)) {
        for (const shapeFilter& f : run) {
          const Filter& c = condition(f);
          postings& p = (c.CompOp == EQ ? fs.equal : fs.unequal)[valueKey(c.Value)];
          if (p.empty() || p.back() != at) p.push_back(at);
          if (c.CompOp == EQ) fs.anyEquality[i / 64] |= bit;
        }
      } else {
        fs.textSetOnly[i / 64] &= ~bit;
      }
      distinctIds(run, ids_);
      fs.exactly[ids_].push_back(at);
      j += run.size();
    }
  }
  keep_.resize(words_);
  allowed_.resize(words_);
}

const relatedIndex::bits* relatedIndex::group(uint32_t layer, uint32_t attachment) const {
  auto it = groups_.find(groupKey(layer, attachment));
  return it == groups_.end() ? nullptr : &it->second;
}

void relatedIndex::mark(const postings& p, size_t w0, size_t w1, bool set) {
  for (auto it = std::lower_bound(p.begin(), p.end(), static_cast<uint32_t>(w0 * 64));
       it != p.end() && *it < w1 * 64; ++it) {
    const uint64_t bit = uint64_t{1} << (*it % 64);
    if (set) {
      allowed_[*it / 64] |= bit;
    } else {
      allowed_[*it / 64] &= ~bit;
    }
  }
}

// Where x holds a set of texts: s's conditions on the field must be such a
// set too (others are read neither with x's nor found among them), with no
// "=" of a value x excludes and, when x has "= a", no "!= a" and no "=" but
// of a.
void relatedIndex::keepTextsAllowed(const fieldRange& x, const fieldSets& fs, size_t w0,
                                    size_t w1) {
  for (size_t w = w0; w < w1; ++w) {
    allowed_[w] = fs.textSetOnly[w] & (x.eq ? ~fs.anyEquality[w] : ~uint64_t{0});
  }
  auto each = [](const std::unordered_map<std::string, postings>& m, const Filter& f, auto&& use) {
    if (auto it = m.find(valueKey(f.Value)); it != m.end()) use(it->second);
  };
  if (x.eq) {
    each(fs.equal, *x.eq, [&](const postings& p) { mark(p, w0, w1, true); });
    each(fs.unequal, *x.eq, [&](const postings& p) { mark(p, w0, w1, false); });
  } else {
    for (const Filter* n : x.neqs) {
      each(fs.equal, *n, [&](const postings& p) { mark(p, w0, w1, false); });
    }
  }
  for (size_t w = w0; w < w1; ++w) keep_[w] &= allowed_[w] | fs.without[w];
}

// Narrows keep_ by what x's conditions on one field allow. A condition of s
// on a field where x's conditions cannot be read together (numbers mixed
// with texts, texts compared by order), and that x lacks, is neither found
// among x's nor read together with them, so it fails both filterIsSubset(s,
// x) and filterOverlap(s, x): s may hold on that field only sets of x's
// conditions. Where x compares the field with numbers only and some value
// meets its conditions, a condition of s on a text or null fails both the
// same way. (Conditions of x that admit no value imply every condition, so
// such a field allows anything.)
void relatedIndex::keepAllowed(std::span<const shapeFilter> run, size_t w0, size_t w1) {
  const uint32_t field = run.front().field;
  if (field >= fields_.size()) return;  // no rule of the list has the field
  const fieldSets& fs = fields_[field];
  std::vector<const Filter*> conditions;
  for (const shapeFilter& f : run) conditions.push_back(&condition(f));
  if (std::optional<fieldRange> range = fieldRangeOf(conditions)) {
    if (range->empty) return;
    if (range->texts) return keepTextsAllowed(*range, fs, w0, w1);
    for (size_t w = w0; w < w1; ++w) keep_[w] &= fs.numericOnly[w];
    return;
  }
  distinctIds(run, ids_);
  // Sets of more conditions are rare; leaving them unnarrowed stays sound.
  if (ids_.size() > 4) return;
  std::copy(fs.without.begin() + static_cast<std::ptrdiff_t>(w0),
            fs.without.begin() + static_cast<std::ptrdiff_t>(w1),
            allowed_.begin() + static_cast<std::ptrdiff_t>(w0));
  for (uint32_t pick = 1; pick < (1u << ids_.size()); ++pick) {
    subset_.clear();
    for (size_t k = 0; k < ids_.size(); ++k) {
      if (pick & (1u << k)) subset_.push_back(ids_[k]);
    }
    auto it = fs.exactly.find(subset_);
    if (it != fs.exactly.end()) mark(it->second, w0, w1, true);
  }
  for (size_t w = w0; w < w1; ++w) keep_[w] &= allowed_[w];
}

size_t relatedIndex::shapeKeyHash::operator()(
    const std::tuple<uint32_t, uint32_t, uint32_t>& k) const {
  const uint64_t h = (uint64_t{std::get<0>(k)} << 32 | std::get<1>(k)) * 0x9E3779B97F4A7C15ull;
  return (h ^ std::get<2>(k)) * 0xFF51AFD7ED558CCDull;
}

void relatedIndex::fillKeep(const ruleShape& x, size_t w0, size_t w1) {
  // s's layer must be x's or none (a group met twice when x has none adds
  // nothing), its attachment x's.
  std::fill(keep_.begin() + static_cast<std::ptrdiff_t>(w0),
            keep_.begin() + static_cast<std::ptrdiff_t>(w1), 0);
  for (uint32_t layer : {0u, x.layer}) {
    const bits* g = group(layer, x.attachment);
    if (!g) continue;
    for (size_t w = w0; w < w1; ++w) keep_[w] |= (*g)[w];
  }
  for (size_t j = 0; j < x.filters.size();) {
    std::span<const shapeFilter> run = runAt(x.filters, j);
    keepAllowed(run, w0, w1);
    j += run.size();
  }
}

const relatedIndex::bits& relatedIndex::candidateBits(const ruleShape& x, size_t w0, size_t w1) {
  // Some 8 MiB of known candidates at most.
  constexpr size_t kMostKnownWords = size_t{1} << 20;
  const auto k = std::make_tuple(x.list, x.layer, x.attachment);
  if (auto it = known_.find(k); it != known_.end()) return it->second;
  if (knownWords_ + words_ <= kMostKnownWords) {
    fillKeep(x, 0, words_);
    knownWords_ += words_;
    return known_.emplace(k, keep_).first->second;
  }
  fillKeep(x, w0, w1);
  return keep_;
}

void relatedIndex::candidates(const ruleShape& x, size_t from, size_t to,
                              std::vector<uint32_t>& out) {
  out.clear();
  eachCandidate(x, from, to, [&](uint32_t s) {
    out.push_back(s);
    return size_t{s} + 1;
  });
}

}  // namespace quorbel::mss
