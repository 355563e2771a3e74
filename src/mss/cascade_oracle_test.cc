// The cascade's steps against a plain rendering of them: every rule against
// every later one with the relations of Rule, combined rules inserted into
// the list itself, duplicates found by comparing with all kept rules. The
// cascade reaches the same answer by other means (numbered shapes and sets,
// an index that passes over unrelated rules, remembered list relations), so
// both must agree on many sample lists, property sets included.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "mss/cascade.h"
#include "mss/test_rules.h"

namespace quorbel::mss {
namespace {

using testing::deepCopy;
using testing::dump;
using testing::ruleSampler;
using testing::sharedCopy;

// made: the combined rules made since the main loop took its current rule
// (copies sharing their sets); a combination equal to one of them goes into it.
std::vector<Rule> plainFill(const Rule& r, std::span<Rule> later, std::vector<Rule>& made) {
  std::vector<Rule> added;
  for (Rule& s : later) {
    if (r.same(s) || r.childOf(s)) {
      r.Properties->updateMissing(*s.Properties);
      continue;
    }
    if (!r.overlaps(s)) continue;
    Rule c = combineRules(r, s);
    auto same = [&](const Rule& x) { return c.same(x); };
    if (s.same(c)) {
      s.Properties->updateMissing(*c.Properties);
    } else if (r.same(c)) {
      r.Properties->updateMissing(*c.Properties);
    } else if (auto m = std::find_if(added.begin(), added.end(), same); m != added.end()) {
      m->Properties->updateMissing(*c.Properties);
    } else if (auto t = std::find_if(later.begin(), later.end(), same); t != later.end()) {
      t->Properties->updateMissing(*c.Properties);
    } else if (auto k = std::find_if(made.begin(), made.end(), same); k != made.end()) {
      k->Properties->updateMissing(*c.Properties);
    } else {
      made.push_back(c);
      added.push_back(std::move(c));
    }
  }
  return added;
}

size_t plainExtend(Rule r, std::vector<Rule>& list, size_t p, std::vector<Rule>& made) {
  std::vector<Rule> added = plainFill(r, std::span<Rule>(list).subspan(p + 1), made);
  size_t inserted = 0;
  for (const Rule& c : added) inserted += plainExtend(c, list, p, made);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(p + inserted), added.begin(), added.end());
  return added.size() + inserted;
}

// Without classes the first of equal rules stays and no set changes. With classes, rules differing
// only in class share the first one's place.
std::vector<Rule> plainDedup(std::vector<Rule> rules, const std::vector<std::string>& classes) {
  std::vector<Rule> out;
  for (Rule& r : rules) {
    auto k = std::find_if(out.begin(), out.end(), [&](const Rule& o) {
      return classes.empty() ? o.same(r) : o.sameExceptClass(r);
    });
    if (k == out.end()) {
      out.push_back(std::move(r));
    } else if (!classes.empty()) {
      // With classes c2, c1 the indexes are 0 and 1, so a later c2 rule replaces a kept c1 rule
      // and is completed from it. On equal indexes the later rule is dropped and its declarations
      // are not merged.
      const int ri = classIndex(r.Class, classes);
      const int ki = classIndex(k->Class, classes);
      if (ri < ki) {
        r.Properties->updateMissing(*k->Properties);
        *k = std::move(r);
      } else if (ki < ri) {
        k->Properties->updateMissing(*r.Properties);
      }
    }
  }
  return out;
}

std::vector<Rule> plainSortedRules(std::vector<Rule> rules, const attachmentNumbers& attachments,
                                   const std::vector<std::string>& classes) {
  std::stable_sort(rules.begin(), rules.end(), [&](const Rule& x, const Rule& y) {
    return bySpecifityLess(y, x, attachments);
  });
  size_t p = 0;
  while (p < rules.size()) {
    std::vector<Rule> made;
    p += plainExtend(rules[p], rules, p, made) + 1;
  }
  return plainDedup(std::move(rules), classes);
}

std::vector<Rule> plainChildrenFirst(std::vector<Rule> rules) {
  std::vector<Rule> out;
  for (Rule& r : rules) {
    auto at = std::find_if(out.begin(), out.end(), [&](const Rule& o) {
      // Two rules that are each a child of the other keep their order; with no strict parent kept
      // so far, find_if gives the end and the rule is appended.
      return o.Attachment == r.Attachment && r.childOf(o) && !o.childOf(r);
    });
    out.insert(at, std::move(r));
  }
  return out;
}

TEST(CascadeOracleTest, SortedRulesAndChildrenFirstAgree) {
  struct Setting {
    attachmentNumbers attachments;
    std::vector<std::string> classes;
  } settings[] = {
      {{{"a", 2}, {"b", 3}}, {}},
      {{{"a", 2}, {"b", 2}}, {}},  // attachments sharing a number
      {{{"a", 3}, {"b", 2}}, {"c2", "c1"}},
  };
  for (unsigned seed = 1; seed <= 240; ++seed) {
    ruleSampler sample(seed);
    const std::vector<Rule> rules = sample.rules(4 + sample.pick(24));
    const Setting& setting = settings[seed % 3];
    SCOPED_TRACE("seed " + std::to_string(seed));

    std::vector<Rule> plainGiven = deepCopy(rules);
    std::vector<Rule> want = plainSortedRules(plainGiven, setting.attachments, setting.classes);
    // One run, and runs of rules that never meet (of other attachments).
    for (unsigned parts : {1u, 3u}) {
      std::vector<Rule> given = deepCopy(rules);
      std::vector<Rule> got = sortedRules(given, setting.attachments, setting.classes, parts);
      ASSERT_EQ(dump(got), dump(want)) << parts << " parts";
      // The given rules' sets were updated in place alike.
      ASSERT_EQ(dump(given), dump(plainGiven)) << parts << " parts";
    }

    ASSERT_EQ(dump(childrenFirst(deepCopy(want))), dump(plainChildrenFirst(deepCopy(want))));
  }
}

// Runs of rules that differ only in class (a layer of many classes with a
// rule each) are taken from as one; between them, rules those runs overlap
// or stand under, and rules sharing a set.
TEST(CascadeOracleTest, RunsOfClassesAgree) {
  for (unsigned seed = 1; seed <= 120; ++seed) {
    ruleSampler sample(3000 + seed);
    std::vector<Rule> rules = sample.rules(2 + sample.pick(8));
    for (int run = 0, runs = 1 + sample.pick(3); run < runs; ++run) {
      const Rule like = sample.rule();
      for (int c = 0, n = 4 + sample.pick(6); c < n; ++c) {
        Rule r = sample.rule();
        r.Layer = like.Layer;
        r.Attachment = like.Attachment;
        r.Class = "c" + std::to_string(1 + sample.pick(8));
        r.Filters = like.Filters;
        r.Zoom = like.Zoom;
        specificity spec = r.specificity();
        spec.depth = like.Properties->entries().front().second.spec.depth;
        for (const key& k : r.Properties->keys()) r.Properties->setSpecificity(k, spec);
        rules.push_back(std::move(r));
      }
      for (int i = 0, more = sample.pick(4); i < more; ++i) rules.push_back(sample.rule());
    }
    // Now and then two rules of one selector list, sharing their set.
    if (sample.pick(3) == 0)
      rules[static_cast<size_t>(sample.pick(3))].Properties = rules.back().Properties;
    const std::vector<std::string> classes = {"c3", "c1", "c2", "c5"};
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<Rule> given = sharedCopy(rules);
    std::vector<Rule> plainGiven = sharedCopy(rules);
    const attachmentNumbers attachments = {{"a", 2}, {"b", 3}};
    ASSERT_EQ(dump(sortedRules(given, attachments, classes, 3)),
              dump(plainSortedRules(plainGiven, attachments, classes)));
    ASSERT_EQ(dump(given), dump(plainGiven));
  }
}

TEST(CascadeOracleTest, ExtendAndFillAgreeAtEveryPosition) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    ruleSampler sample(1000 + seed);
    const std::vector<Rule> rules = sample.rules(3 + sample.pick(12));
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (size_t p = 0; p < rules.size(); ++p) {
      std::vector<Rule> list = deepCopy(rules);
      std::vector<Rule> plainList = deepCopy(rules);
      const size_t got = extendRule(list[p], list, p);
      std::vector<Rule> made;
      const size_t want = plainExtend(plainList[p], plainList, p, made);
      ASSERT_EQ(got, want) << "at " << p;
      ASSERT_EQ(dump(list), dump(plainList)) << "at " << p;

      std::vector<Rule> later = deepCopy(rules);
      std::vector<Rule> plainLater = deepCopy(rules);
      const Rule r = later[p];
      const Rule plainR = plainLater[p];
      std::vector<Rule> none;
      ASSERT_EQ(dump(fillProperties(r, std::span<Rule>(later).subspan(p + 1))),
                dump(plainFill(plainR, std::span<Rule>(plainLater).subspan(p + 1), none)))
          << "at " << p;
      ASSERT_EQ(dump(later), dump(plainLater)) << "at " << p;
    }
  }
}

TEST(CascadeOracleTest, DedupAgrees) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    ruleSampler sample(2000 + seed);
    std::vector<Rule> rules = sample.rules(10 + sample.pick(20));
    // Repeats, as the cascade's combinations make them.
    for (size_t i = 0; i < 8; ++i) rules.push_back(rules[static_cast<size_t>(sample.pick(10))]);
    SCOPED_TRACE("seed " + std::to_string(seed));
    ASSERT_EQ(dump(dedup(deepCopy(rules))), dump(plainDedup(deepCopy(rules), {})));
    const std::vector<std::string> classes = {"c1", "c2"};
    std::vector<Rule> given = deepCopy(rules);
    std::vector<Rule> plainGiven = deepCopy(rules);
    // Merging classes writes into the sets of the rules passed in, so both inputs are kept and
    // compared afterwards.
    ASSERT_EQ(dump(dedupMergeClasses(given, classes)), dump(plainDedup(plainGiven, classes)));
    ASSERT_EQ(dump(given), dump(plainGiven));
  }
}

}  // namespace
}  // namespace quorbel::mss
