#include "mss/numbered_sets.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mss/test_rules.h"

namespace quorbel::mss {
namespace {

// A set of entries with the given keys, each with its own value and the
// given specificity.
Properties set(std::vector<std::pair<key, specificity>> entries) {
  Properties p;
  static int value = 0;
  for (auto& [k, s] : entries) {
    position pos;
    pos.index = s.index;
    p.setPos(k, Value(static_cast<double>(++value)), pos);
    p.setSpecificity(k, s);
  }
  return p;
}

// count sets of a few keys in two instances, each key left out one time in
// `leaveOut`, with specificities that often tie.
std::vector<Properties> randomSets(std::mt19937& random, int count, int leaveOut) {
  const key keys[] = {{"line-width", ""}, {"line-color", ""}, {"line-width", "a"},
                      {"text-size", ""},  {"text-name", "b"}, {"marker-width", ""}};
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::vector<Properties> out;
  for (int i = 0; i < count; ++i) {
    std::vector<std::pair<key, specificity>> entries;
    for (const key& k : keys) {
      if (pick(leaveOut) == 0) continue;
      entries.push_back({k, specificity{pick(2), 0, pick(3), pick(4)}});
    }
    out.push_back(set(std::move(entries)));
  }
  return out;
}

// Random sequences of the three updates on numbered sets and on copies of
// the same Properties, compared after every step; equal specificities (the
// first entry stays), keys in other instances, and updates of a set with
// itself or with a combination that holds it are all met.
TEST(NumberedSetsTest, UpdatesAgreeWithProperties) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    std::vector<Properties> plain = randomSets(random, 6, 2);
    const std::vector<Properties> given = plain;
    numberedSets sets;
    for (const Properties& p : given) sets.add(p);
    sets.index();
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int step = 0; step < 12; ++step) {
      const int kind = pick(3);
      const uint32_t a = static_cast<uint32_t>(pick(static_cast<int>(plain.size())));
      const uint32_t b = static_cast<uint32_t>(pick(static_cast<int>(plain.size())));
      const uint32_t to =
          pick(3) == 0 ? a : static_cast<uint32_t>(pick(static_cast<int>(plain.size())));
      if (kind == 0) {
        sets.updateMissing(to, a);
        plain[to].updateMissing(Properties(plain[a]));
      } else if (kind == 1) {
        sets.updateMissingCombined(to, a, b);
        plain[to].updateMissing(combineProperties(plain[a], plain[b]));
      } else {
        ASSERT_EQ(sets.combine(a, b), plain.size());
        plain.push_back(combineProperties(plain[a], plain[b]));
      }
      for (uint32_t n = 0; n < plain.size(); ++n) {
        ASSERT_EQ(testing::entries(sets.properties(n)), testing::entries(plain[n]))
            << "set " << n << " after step " << step;
      }
    }
    // The given sets are untouched, and changed() tells which differ now.
    for (uint32_t n = 0; n < given.size(); ++n) {
      const bool differs = testing::entries(given[n]) != testing::entries(plain[n]);
      if (differs) {
        EXPECT_TRUE(sets.changed(n)) << n;
      }
    }
  }
}

// Taking from a chain's tail agrees with taking from each of its sets in
// turn, also after updates have changed sets of the chain (their tails must
// be made anew) and after updates into the chain of its own tails.
TEST(NumberedSetsTest, ChainTailsAgreeWithUpdatesOneByOne) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const std::vector<Properties> given = randomSets(random, 10, 3);
    numberedSets chained;
    numberedSets plain;
    for (const Properties& p : given) {
      chained.add(p);
      plain.add(p);
    }
    chained.index();
    plain.index();
    constexpr uint32_t kFirst = 4;  // sets 4 to 9 form the chain
    const uint32_t chain = chained.addChain({4, 5, 6, 7, 8, 9});
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int step = 0; step < 16; ++step) {
      const auto from = static_cast<uint32_t>(pick(6));
      const auto a = static_cast<uint32_t>(pick(10));
      if (pick(2) == 0) {
        // Into a set before the chain's tail: one outside it, or a member
        // in front of `from`.
        const auto to = static_cast<uint32_t>(pick(static_cast<int>(kFirst + from)));
        ASSERT_TRUE(chained.updateMissingFromChain(to, chain, from));
        for (uint32_t n = kFirst + from; n < 10; ++n) plain.updateMissing(to, n);
      } else {
        const auto to = static_cast<uint32_t>(pick(10));
        chained.updateMissing(to, a);
        plain.updateMissing(to, a);
      }
      for (uint32_t n = 0; n < 10; ++n) {
        ASSERT_EQ(testing::entries(chained.properties(n)), testing::entries(plain.properties(n)))
            << "set " << n << " after step " << step;
        ASSERT_EQ(chained.changed(n), plain.changed(n)) << "set " << n << " after step " << step;
      }
    }
  }
}

// A chain of sets of distinct keys would keep entries in the square of its
// length: it declines, and the caller takes from each set.
TEST(NumberedSetsTest, ChainOfDistinctKeysDeclines) {
  std::vector<Properties> given;
  for (int i = 0; i < 200; ++i) {
    std::vector<std::pair<key, specificity>> entries;
    for (int j = 0; j < 4; ++j) {
      entries.push_back({key{"p" + std::to_string(4 * i + j), ""}, specificity{0, 0, 1, i}});
    }
    given.push_back(set(std::move(entries)));
  }
  numberedSets sets;
  for (const Properties& p : given) sets.add(p);
  sets.index();
  std::vector<uint32_t> members;
  for (uint32_t n = 1; n < given.size(); ++n) members.push_back(n);
  const uint32_t chain = sets.addChain(members);
  EXPECT_FALSE(sets.updateMissingFromChain(0, chain, 0));
  EXPECT_FALSE(sets.changed(0));
  EXPECT_EQ(sets.properties(0).size(), 4u);
}

// Specificities that do not fit one number are compared part by part.
TEST(NumberedSetsTest, SpecificitiesOutsideThePackedRange) {
  const key k{"line-width", ""};
  const specificity low{0, 0, -1, 5};
  const specificity high{0, 0, 0, 1};
  const specificity huge{1, 0, 1 << 29, 0};
  Properties a = set({{k, low}});
  Properties b = set({{k, high}});
  Properties c = set({{k, huge}});
  numberedSets sets;
  sets.add(a);
  sets.add(b);
  sets.add(c);
  sets.index();
  sets.updateMissing(0, 1);
  EXPECT_EQ(sets.properties(0).entries()[0].second.spec, high);
  sets.updateMissing(0, 2);
  EXPECT_EQ(sets.properties(0).entries()[0].second.spec, huge);
  EXPECT_FALSE(sets.changed(1));
  EXPECT_TRUE(sets.changed(0));
}

// Without position tables (more keys than they are made for) the sets are
// scanned, with the same results.
TEST(NumberedSetsTest, ManyKeys) {
  std::vector<std::pair<key, specificity>> first;
  std::vector<std::pair<key, specificity>> second;
  for (int i = 0; i < 3000; ++i) {
    const key k{"p" + std::to_string(i), ""};
    if (i % 2 == 0) first.push_back({k, specificity{0, 0, 1, i}});
    if (i % 3 == 0) second.push_back({k, specificity{0, 0, 2, i}});
  }
  Properties a = set(first);
  Properties b = set(second);
  numberedSets sets;
  sets.add(a);
  sets.add(b);
  sets.index();
  sets.updateMissingCombined(0, 0, 1);
  Properties want = a;
  want.updateMissing(b);
  EXPECT_EQ(testing::entries(sets.properties(0)), testing::entries(want));
}

}  // namespace
}  // namespace quorbel::mss
