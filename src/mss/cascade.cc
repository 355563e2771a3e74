#include "mss/cascade.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "mss/cascade_parts.h"
#include "mss/cascade_run.h"
#include "mss/filter_lists.h"
#include "mss/properties.h"
#include "mss/rule.h"
#include "mss/tree.h"
#include "mss/zoom.h"

namespace quorbel::mss {

std::optional<std::vector<Filter>> mergeFilter(const Filter& a, const Filter& b) {
  std::vector<Filter> out;
  if (!filterlists::joinRuns<Filter>(std::span<const Filter>(&a, 1), std::span<const Filter>(&b, 1),
                                     out)) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::vector<Filter>> mergeFilters(const std::vector<Filter>& a,
                                                const std::vector<Filter>& b) {
  return filterlists::merge<Filter>(a, b);
}

std::vector<Filter> combineFilters(const std::vector<Filter>& a, const std::vector<Filter>& b) {
  std::vector<Filter> out;
  filterlists::combine<Filter>(a, b, out);
  return out;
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

// The steps below run on a cascadeRun over copies of the given rules; the
// copies share the property sets, so the updates reach the callers' rules.

std::vector<Rule> fillProperties(const Rule& r, std::span<Rule> later) {
  cascadeRun run(std::vector<Rule>(later.begin(), later.end()), {r});
  const std::vector<uint32_t> added = run.fill(static_cast<uint32_t>(later.size()), 0);
  return run.take(added, true);
}

size_t extendRule(Rule r, std::vector<Rule>& list, size_t p) {
  const size_t n = list.size();
  cascadeRun run(list, {std::move(r)});
  const size_t inserted = run.extend(static_cast<uint32_t>(n), p + 1);
  std::vector<uint32_t> order;
  order.reserve(n + inserted);
  for (uint32_t i = 0; i < p; ++i) order.push_back(i);
  order.insert(order.end(), run.inserted().begin(), run.inserted().end());
  for (size_t i = p; i < n; ++i) order.push_back(static_cast<uint32_t>(i));
  list = run.take(order, true);  // r's set too
  return inserted;
}

namespace {

// Most specific first. The order is total and the sort stable, so rules
// that compare equal (attachments sharing a number) keep the walk's order.
void sortBySpecificity(std::vector<Rule>& rules, const attachmentNumbers& attachments) {
  // Sorting numbers by keys worked out once, rather than the rules by their
  // texts, then moving each rule once.
  std::vector<specificityKey> keys;
  keys.reserve(rules.size());
  for (const Rule& r : rules) keys.push_back(specificityKeyOf(r, attachments));
  std::vector<uint32_t> order(rules.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t x, uint32_t y) { return bySpecifityLess(keys[y], keys[x]); });
  std::vector<Rule> sorted;
  sorted.reserve(rules.size());
  for (uint32_t i : order) sorted.push_back(std::move(rules[i]));
  rules = std::move(sorted);
}

// The rule numbers 0 to n-1.
std::vector<uint32_t> numbersTo(size_t n) {
  std::vector<uint32_t> out(n);
  for (uint32_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

}  // namespace

std::vector<Rule> sortedRules(std::vector<Rule> rules, const attachmentNumbers& attachments,
                              const std::vector<std::string>& classes, unsigned parts) {
  sortBySpecificity(rules, attachments);
  cascadeParts run(std::move(rules), parts);
  run.cascade(true);
  run.dedup(classes);
  return run.take(true);  // the sets of dropped rules too
}

std::vector<Rule> dedup(std::vector<Rule> rules) {
  const size_t n = rules.size();
  cascadeRun run(std::move(rules));
  return run.take(run.dedup(numbersTo(n)));
}

int classIndex(const std::string& cls, const std::vector<std::string>& classes) {
  if (cls.empty()) return 0x7FFFFFFF;
  auto it = std::find(classes.begin(), classes.end(), cls);
  return it == classes.end() ? 0x7FFFFFFF : static_cast<int>(it - classes.begin());
}

classIndexes::classIndexes(const std::vector<std::string>& classes) {
  index_.reserve(classes.size());
  for (size_t i = 0; i < classes.size(); ++i) index_.try_emplace(classes[i], static_cast<int>(i));
}

int classIndexes::of(std::string_view cls) const {
  if (cls.empty()) return 0x7FFFFFFF;
  auto it = index_.find(cls);
  return it == index_.end() ? 0x7FFFFFFF : it->second;
}

std::vector<Rule> dedupMergeClasses(std::vector<Rule> rules,
                                    const std::vector<std::string>& classes) {
  const size_t n = rules.size();
  cascadeRun run(std::move(rules));
  return run.take(run.dedupMergeClasses(numbersTo(n), classes), true);  // dropped ones' too
}

std::vector<Rule> childrenFirst(std::vector<Rule> rules) {
  const size_t n = rules.size();
  cascadeRun run(std::move(rules));
  return run.take(run.childrenFirst(numbersTo(n)));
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

  // nesting: the filters of the enclosing selector's rule's specificity,
  // and the depth of b (0 at the top).
  void walk(block& b, const Rule& parent, const specificity& nesting = {});
  // Attachments, the default one too, numbered from 1 in the order in which
  // the style sheets first declare something for them: styles follow that
  // order, so a casing written before its line lies underneath it, as does
  // one written inside the line's block before the line's own declarations.
  attachmentNumbers attachments() const;

  std::vector<Rule> rules;

 private:
  const std::string& layer_;
  classIndexes classes_;
  int counter_ = 1;
  // The smallest declaration number of each attachment's rules.
  std::unordered_map<std::string, int> firstDeclarations_;
};

attachmentNumbers walker::attachments() const {
  std::vector<std::pair<int, const std::string*>> firsts;
  firsts.reserve(firstDeclarations_.size());
  for (const auto& [name, index] : firstDeclarations_) firsts.emplace_back(index, &name);
  // Declaration numbers are distinct; names break the tie of sets without any.
  std::sort(firsts.begin(), firsts.end(), [](const auto& x, const auto& y) {
    return std::tie(x.first, *x.second) < std::tie(y.first, *y.second);
  });
  attachmentNumbers out;
  for (size_t i = 0; i < firsts.size(); ++i)
    out.emplace(*firsts[i].second, static_cast<int>(i) + 1);
  return out;
}

void walker::walk(block& b, const Rule& parent, const specificity& nesting) {
  if (b.selectors.empty()) {
    for (auto& child : b.blocks) walk(*child, parent, nesting);
    return;
  }
  for (auto& sp : b.selectors) {
    Selector& s = *sp;
    if (!s.Layer.empty() && s.Layer != layer_) continue;
    if (!s.Class.empty() && !classes_.has(s.Class)) continue;
    Rule c;
    c.Layer = s.Layer.empty() ? parent.Layer : s.Layer;
    c.Attachment = parent.Attachment;
    c.Class = s.Class.empty() ? parent.Class : s.Class;
    c.Zoom = parent.Zoom;
    if (!s.Attachment.empty()) c.Attachment = s.Attachment;
    if (s.Filters.empty()) {
      c.Filters = parent.Filters;
    } else {
      // Sorted once, by the first layer's walk.
      if (!std::is_sorted(s.Filters.begin(), s.Filters.end(),
                          [](const Filter& x, const Filter& y) { return x.Field < y.Field; })) {
        sortByField(s.Filters);
      }
      std::optional<std::vector<Filter>> merged = mergeFilters(parent.Filters, s.Filters);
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
    // A nested block is more specific than the one around it, also where
    // its filters add nothing to the parent's or merge into fewer.
    specificity spec = c.specificity();
    spec.filters = std::max(spec.filters, nesting.filters);
    spec.depth = nesting.depth;
    if (b.properties && !b.properties->isEmpty()) {
      ++counter_;
      // The rule of a block without nested ones takes the selector's own.
      Rule r = b.blocks.empty() ? std::move(c) : c;
      r.Properties = std::make_shared<Properties>(b.properties->clone(spec));
      r.order = counter_;
      auto [first, fresh] = firstDeclarations_.try_emplace(r.Attachment, r.Properties->minPos());
      if (!fresh) first->second = std::min(first->second, r.Properties->minPos());
      rules.push_back(std::move(r));
    }
    specificity inner = spec;
    ++inner.depth;
    for (auto& child : b.blocks) walk(*child, c, inner);
  }
}

}  // namespace

namespace {
// A layer's cascade takes one thread per this many rules, up to kMostParts.
// More parts gained little on osm-carto (a thread's first allocations are
// slow, and each part makes tables of its own) and cost memory.
constexpr size_t kRulesPerPart = 400;
constexpr size_t kMostParts = 2;

base::Error tooManyRules(const std::string& layer, size_t maxRules) {
  std::string text = "layer ";
  base::AppendQuoted(text, layer);
  return base::Error(text + ": its rule cascade makes more than " + std::to_string(maxRules) +
                     " rules, or takes as long (the limit max_layer_rules)");
}
}  // namespace

std::vector<uint32_t> MSS::topBlocksOf(const std::string& layer) {
  if (topBlocks_.blocks != root_.blocks.size()) {
    topBlocks_ = topBlockIndex{};
    topBlocks_.blocks = root_.blocks.size();
    for (uint32_t i = 0; i < root_.blocks.size(); ++i) {
      const block& b = *root_.blocks[i];
      bool any = b.selectors.empty();
      for (const auto& s : b.selectors) {
        if (s->Layer.empty()) {
          any = true;
          continue;
        }
        std::vector<uint32_t>& list = topBlocks_.byLayer[s->Layer];
        if (list.empty() || list.back() != i) list.push_back(i);
      }
      if (any) topBlocks_.anyLayer.push_back(i);
    }
  }
  std::vector<uint32_t> out;
  const auto it = topBlocks_.byLayer.find(layer);
  const std::vector<uint32_t> none;
  const std::vector<uint32_t>& own = it == topBlocks_.byLayer.end() ? none : it->second;
  std::set_union(own.begin(), own.end(), topBlocks_.anyLayer.begin(), topBlocks_.anyLayer.end(),
                 std::back_inserter(out));
  return out;
}

namespace {
size_t blockCount(const block& b) {
  size_t n = 1;
  for (const auto& child : b.blocks) n += blockCount(*child);
  return n;
}

void sortSelectorFilters(block& b) {
  for (auto& s : b.selectors) sortByField(s->Filters);
  for (auto& child : b.blocks) sortSelectorFilters(*child);
}
}  // namespace

size_t MSS::LayerBlocks(const std::string& layer) {
  size_t n = 0;
  for (uint32_t i : topBlocksOf(layer)) n += blockCount(*root_.blocks[i]);
  return n;
}

void MSS::PrepareLayerRules() {
  sortSelectorFilters(root_);
  topBlocksOf("");
}

std::vector<Rule> MSS::LayerRules(const std::string& layer,
                                  const std::vector<std::string>& classes) {
  std::vector<Rule> out;
  LayerRules(layer, classes, SIZE_MAX, out);
  return out;
}

base::Status MSS::LayerRules(const std::string& layer, const std::vector<std::string>& classes,
                             size_t maxRules, std::vector<Rule>& out) {
  out.clear();
  walker w(layer, classes);
  Rule top;  // no layer, attachment, class or filters; no zoom range yet
  top.Zoom = InvalidZoom;
  if (!root_.selectors.empty()) {
    w.walk(root_, top);  // never made by the parser
  } else {
    // As walking the root: its blocks in order, less those with nothing
    // for the layer.
    for (uint32_t i : topBlocksOf(layer)) w.walk(*root_.blocks[i], top);
  }
  if (w.rules.empty()) return std::nullopt;
  if (w.rules.size() > maxRules) return tooManyRules(layer, maxRules);
  sortBySpecificity(w.rules, w.attachments());
  // A large layer's cascade is spread over threads: it is the longest task
  // of a build, and its rules fall into many groups that never meet.
  const auto parts =
      static_cast<unsigned>(std::clamp<size_t>(w.rules.size() / kRulesPerPart, 1, kMostParts));
  cascadeParts run(std::move(w.rules), parts);
  run.setRuleLimit(maxRules);
  run.cascade(true);
  if (run.exceeded()) return tooManyRules(layer, maxRules);
  // Named before de-duplication: a rule without layer and one of the layer
  // with equal conditions match the same features, and the later of them
  // is never reached, or (of another class) is merged into the first.
  run.setMissingLayer(layer);
  run.dedup(classes);
  run.childrenFirst();
  out = run.take(false);
  return std::nullopt;
}

}  // namespace quorbel::mss
