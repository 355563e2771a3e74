#include "base/in_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorbel::base {
namespace {

// Later items finish first, so a result handed over as it finishes would
// come out of order.
TEST(ProduceInOrderTest, ConsumesInItemOrderWhateverFinishesFirst) {
  for (unsigned threads : {0u, 1u, 2u, 4u, 16u}) {
    for (size_t window : {size_t{1}, size_t{3}, size_t{100}}) {
      const size_t n = 40;
      std::vector<size_t> seen;
      ProduceInOrder(
          n, threads, window,
          [&](size_t i) {
            std::this_thread::sleep_for(std::chrono::microseconds((n - i) * 20));
            return std::make_unique<std::string>(std::to_string(i));  // move-only
          },
          [&](size_t i, std::unique_ptr<std::string> s) {
            EXPECT_EQ(*s, std::to_string(i));
            seen.push_back(i);
          });
      ASSERT_EQ(seen.size(), n) << threads << " threads, window " << window;
      for (size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], i);
    }
  }
}

TEST(ProduceInOrderTest, NoItemsCallsNothing) {
  int calls = 0;
  ProduceInOrder(
      0, 4, 4, [&](size_t) { return ++calls; }, [&](size_t, int) { ++calls; });
  EXPECT_EQ(calls, 0);
}

// The window bounds the results produced and not yet consumed.
TEST(ProduceInOrderTest, WindowBoundsWaitingResults) {
  std::atomic<int> produced = 0;
  int consumed = 0;
  int most = 0;
  ProduceInOrder(
      200, 8, 8,
      [&](size_t i) {
        ++produced;
        return i;
      },
      [&](size_t, size_t) {
        ++consumed;
        most = std::max(most, produced.load() - consumed);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      });
  EXPECT_EQ(consumed, 200);
  // The window's results plus one per thread that may be finishing.
  EXPECT_LE(most, 8 + 8);
}

TEST(ProduceInOrderTest, ProduceErrorComesAfterEarlierItemsAndStopsTheRest) {
  for (unsigned threads : {1u, 4u}) {
    std::vector<size_t> seen;
    std::atomic<size_t> started = 0;
    try {
      ProduceInOrder(
          1000, threads, 4,
          [&](size_t i) {
            ++started;
            if (i == 5) throw std::runtime_error("item 5");
            return i;
          },
          [&](size_t i, size_t) { seen.push_back(i); });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 5");
    }
    EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2, 3, 4})) << threads << " threads";
    EXPECT_LT(started.load(), 1000u);
  }
}

TEST(ProduceInOrderTest, ConsumeErrorEndsTheRun) {
  std::atomic<size_t> started = 0;
  EXPECT_THROW(ProduceInOrder(
                   1000, 4, 4,
                   [&](size_t i) {
                     ++started;
                     return i;
                   },
                   [&](size_t i, size_t) {
                     if (i == 2) throw std::logic_error("stop");
                   }),
               std::logic_error);
  EXPECT_LT(started.load(), 1000u);
}

// The items first in the start order start first; with little room the
// item consume needs next still starts, so nothing waits forever.
TEST(ProduceInOrderTest, StartOrderIsFollowedAndNeverBlocksTheNextItem) {
  const size_t n = 30;
  const unsigned threads = 3;
  std::vector<size_t> reverse(n);
  for (size_t i = 0; i < n; ++i) reverse[i] = n - 1 - i;
  for (size_t window : {n, size_t{2}}) {
    std::mutex mu;
    std::vector<size_t> starts;
    std::vector<size_t> seen;
    ProduceInOrder(
        n, threads, window,
        [&](size_t i) {
          size_t started;
          {
            std::lock_guard lock(mu);
            starts.push_back(i);
            started = starts.size();
          }
          // The first starts wait for each other, so that their notes are
          // all taken before any item ends and a thread starts another.
          while (started <= threads) {
            {
              std::lock_guard lock(mu);
              if (starts.size() >= threads) break;
            }
            std::this_thread::yield();
          }
          return i;
        },
        [&](size_t i, size_t v) {
          EXPECT_EQ(v, i);
          seen.push_back(i);
        },
        reverse);
    ASSERT_EQ(seen.size(), n) << "window " << window;
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], i);
    ASSERT_EQ(starts.size(), n);
    std::vector<size_t> first(starts.begin(), starts.begin() + threads);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<size_t>{n - 3, n - 2, n - 1})) << "window " << window;
    // With room for three, only the items consume comes to next may start.
    if (window == 2) {
      EXPECT_LT(starts[threads], size_t{threads});
    }
  }
}

// Items after a failed one never start, even those the start order put
// first, while the items before it are all produced and consumed.
TEST(ProduceInOrderTest, FailureWithAStartOrder) {
  const size_t n = 200;
  std::vector<size_t> order;
  for (size_t i = 0; i < n; i += 2) order.push_back(i);
  for (size_t i = 1; i < n; i += 2) order.push_back(i);
  std::atomic<size_t> started = 0;
  std::vector<size_t> seen;
  EXPECT_THROW(ProduceInOrder(
                   n, 4, 4,
                   [&](size_t i) {
                     ++started;
                     if (i == 7) throw std::runtime_error("item 7");
                     return i;
                   },
                   [&](size_t i, size_t) { seen.push_back(i); }, order),
               std::runtime_error);
  EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_LT(started.load(), n);
}

TEST(WorkerCountTest, NeverMoreThanItemsOrLimit) {
  EXPECT_EQ(WorkerCount(0, 8), 0u);
  EXPECT_EQ(WorkerCount(1, 8), 1u);
  EXPECT_LE(WorkerCount(100, 8), 8u);
  EXPECT_GE(WorkerCount(100, 8), 1u);
}

TEST(ShareOutTest, HeaviestFirstToTheLightestBin) {
  const struct {
    std::vector<uint64_t> weights;
    size_t bins;
    std::vector<uint32_t> want;
  } cases[] = {
      {{}, 3, {}},
      {{5}, 3, {0}},
      // 9 to bin 0, 7 to 1, 4 and 3 to 2 (4 then 7 there), 2 to 1.
      {{3, 9, 4, 7, 2}, 3, {2, 0, 2, 1, 1}},
      // Equal weights keep their order, each to the first lightest bin.
      {{1, 1, 1, 1}, 2, {0, 1, 0, 1}},
      {{4, 2}, 1, {0, 0}},
      {{4, 2}, 0, {0, 0}},  // no bins is one
  };
  for (const auto& c : cases) EXPECT_EQ(ShareOut(c.weights, c.bins), c.want);
}

}  // namespace
}  // namespace quorbel::base
