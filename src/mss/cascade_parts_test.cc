// A layer's cascade spread over several runs answers what one run over all
// the rules answers: the same rules in the same order, the same property
// sets, the given rules' sets updated alike, the same refusal past a limit.
#include "mss/cascade_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mss/cascade_run.h"
#include "mss/test_rules.h"

namespace quorbel::mss {
namespace {

using testing::dump;
using testing::ruleSampler;
using testing::sharedCopy;

const attachmentNumbers kAttachments = {{"a", 2}, {"b", 3}};

// Rules of a few groups that a text condition keeps apart ([k = 'g1'],
// [k = 'g2'], ...), each drawing every relation from the sampler; now and
// then a rule without the condition, which joins the groups of its
// attachment, and two rules of different groups sharing a set, as the
// selectors of one block do.
std::vector<Rule> groupedRules(ruleSampler& sample) {
  std::vector<Rule> rules;
  const int groups = 2 + sample.pick(5);
  for (int i = 0, n = 8 + sample.pick(30); i < n; ++i) {
    Rule r = sample.rule();
    if (sample.pick(12) != 0) {
      r.Filters.push_back(Filter{"k", EQ, "g" + std::to_string(sample.pick(groups))});
      sortByField(r.Filters);
    }
    rules.push_back(std::move(r));
  }
  if (sample.pick(3) == 0)
    rules[static_cast<size_t>(sample.pick(4))].Properties = rules.back().Properties;
  return rules;
}

std::vector<Rule> sorted(std::vector<Rule> rules) {
  std::stable_sort(rules.begin(), rules.end(), [](const Rule& x, const Rule& y) {
    return bySpecifityLess(y, x, kAttachments);
  });
  return rules;
}

struct answer {
  std::string rules;
  std::string given;  // the given rules' sets afterwards
  bool exceeded = false;
  size_t parts = 0;
};

// The steps of a layer's cascade, as LayerRules takes them.
answer layerCascade(const std::vector<Rule>& rules, unsigned parts, bool onThreads,
                    const std::vector<std::string>& classes, size_t limit = SIZE_MAX) {
  std::vector<Rule> given = sharedCopy(rules);
  cascadeParts run(sorted(given), parts);
  answer a;
  a.parts = run.parts();
  run.setRuleLimit(limit);
  run.cascade(onThreads);
  a.exceeded = run.exceeded();
  if (a.exceeded) return a;
  run.setMissingLayer("L");
  run.dedup(classes);
  run.childrenFirst();
  a.rules = dump(run.take(false));
  a.given = dump(given);
  return a;
}

TEST(CascadePartsTest, PartsAnswerAsOneRun) {
  const std::vector<std::string> classSettings[] = {{}, {"c2", "c1"}};
  size_t split = 0;
  for (unsigned seed = 1; seed <= 150; ++seed) {
    ruleSampler sample(5000 + seed);
    const std::vector<Rule> rules = groupedRules(sample);
    for (const auto& classes : classSettings) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", classes " + std::to_string(classes.size()));
      const answer one = layerCascade(rules, 1, false, classes);
      ASSERT_EQ(one.parts, 1u);
      for (unsigned parts : {2u, 5u}) {
        for (bool onThreads : {false, true}) {
          const answer got = layerCascade(rules, parts, onThreads, classes);
          ASSERT_EQ(got.rules, one.rules) << parts << " parts";
          ASSERT_EQ(got.given, one.given) << parts << " parts";
          if (got.parts > 1) ++split;
        }
      }
    }
  }
  // Most samples do fall apart.
  EXPECT_GT(split, 400u);
}

// A part that makes more than its share of the limit (the limit less the
// other parts' own rules) stops at once; together the parts are refused
// exactly where one run is.
TEST(CascadePartsTest, RuleLimitAsOneRun) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    ruleSampler sample(6000 + seed);
    const std::vector<Rule> rules = groupedRules(sample);
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto refused = [&](size_t limit) { return layerCascade(rules, 1, false, {}, limit).exceeded; };
    // The least limit one run passes.
    size_t low = rules.size();
    size_t high = 2 * rules.size();
    while (refused(high)) high *= 2;
    while (low < high) {
      const size_t mid = (low + high) / 2;
      (refused(mid) ? low = mid + 1 : high = mid);
    }
    ASSERT_GT(low, rules.size());  // the sample makes rules
    for (size_t limit : {rules.size(), low - 1, low, low + 1}) {
      const answer one = layerCascade(rules, 1, false, {}, limit);
      const answer got = layerCascade(rules, 4, true, {}, limit);
      ASSERT_EQ(got.exceeded, one.exceeded) << "limit " << limit;
      ASSERT_EQ(got.rules, one.rules) << "limit " << limit;
    }
  }
}

TEST(CascadePartsTest, UnrelatedGroups) {
  auto rule = [](std::string attachment, std::vector<Filter> filters, ZoomRange zoom = AllZoom) {
    Rule r;
    r.Layer = "L";
    r.Attachment = std::move(attachment);
    r.Filters = std::move(filters);
    sortByField(r.Filters);
    r.Zoom = zoom;
    r.Properties = std::make_shared<Properties>();
    r.Properties->set("line-width", 1.0);
    return r;
  };
  const Filter a{"k", EQ, std::string("a")};
  const Filter b{"k", EQ, std::string("b")};
  const Filter c{"k", EQ, std::string("c")};
  const Filter d{"k", EQ, std::string("d")};
  const Filter big{"n", GT, 3.0};
  const Filter small{"n", LT, 1.0};
  std::vector<Rule> rules = {
      rule("", {a}),                // 0
      rule("", {b}),                // 1: joined to 0 by 4
      rule("", {a, big}),           // 2: under 0
      rule("", {b, small}),         // 3: under 1
      rule("", {big}),              // 4: meets 0, 1 and 2
      rule("", {c, small}),         // 5: n < 1 never meets 4's n > 3
      rule("x", {a}),               // 6: another attachment
      rule("", {d, small}),         // 7: shares 6's set
      rule("", {a}, ZoomRange{1}),  // 8: zoom 0 only, within 0's
      rule("x", {b}),               // 9
  };
  rules[7].Properties = rules[6].Properties;
  std::vector<uint64_t> weights;
  const std::vector<uint32_t> groups = cascadeRun::unrelatedGroups(rules, weights);
  // Numbered in the order of their first rules.
  EXPECT_EQ(groups, (std::vector<uint32_t>{0, 0, 0, 0, 0, 1, 2, 2, 0, 3}));
  // A group weighs at least its rules, and more for rules that may relate.
  ASSERT_EQ(weights.size(), 4u);
  EXPECT_GT(weights[0], 6u);
  EXPECT_GE(weights[1], 1u);
  EXPECT_GE(weights[2], 2u);
  EXPECT_GE(weights[3], 1u);
}

}  // namespace
}  // namespace quorbel::mss
