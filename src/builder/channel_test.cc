/*
 * Exercises the one-slot queue, the stop signal and the selector, partly on a single thread and
 * partly with a second task on the other end. Blocking calls run through go(), and the test waits
 * for the returned signal with a bound, so a lost wake-up shows as a failed expectation. Objects
 * used by such a task are held by shared_ptr, because a detached task can outlive the test that
 * started it.
 */
#include "builder/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quorbel::builder {
namespace {

using namespace std::chrono_literals;

// Generous: only a broken hand-over ever waits this long.
constexpr auto kLong = 10s;

// Runs f on a task of its own; the answer is closed when f returns. The task
// is detached so that a test whose wait never ends fails instead of hanging.
std::shared_ptr<Signal> go(std::function<void()> f) {
  // Shared by the task and the caller, so the signal lives until the later of the two lets go of
  // it.
  auto finished = std::make_shared<Signal>();
  std::thread([f = std::move(f), finished] {
    f();
    finished->Close();
  }).detach();
  return finished;
}

TEST(ChanTest, OneSlot) {
  Chan<std::string> c;
  EXPECT_FALSE(c.TryRecv());
  std::string a = "a", b = "b";
  EXPECT_TRUE(c.TrySend(a));
  EXPECT_FALSE(c.TrySend(b));
  EXPECT_EQ(b, "b") << "a refused item stays with the sender";
  EXPECT_EQ(c.TryRecv(), "a");
  EXPECT_FALSE(c.TryRecv());
  EXPECT_TRUE(c.TrySend(b));
  EXPECT_EQ(c.TryRecv(), "b");
}

TEST(ChanTest, SendWaitsForRoomAndHandsOver) {
  auto c = std::make_shared<Chan<int>>();
  auto stop = std::make_shared<Signal>();
  ASSERT_TRUE(c->TrySend(1));
  auto sent = std::make_shared<std::atomic<bool>>(false);
  auto finished = go([c, stop, sent] { *sent = c->Send(2, *stop); });
  // Frees the slot for 2. The task may already be waiting in Send or may not have started yet;
  // either way the 1 comes out first.
  EXPECT_EQ(c->RecvFor(kLong), 1);
  ASSERT_TRUE(finished->WaitFor(kLong)) << "Send did not see the free slot";
  EXPECT_TRUE(*sent);
  EXPECT_EQ(c->TryRecv(), 2);
}

TEST(ChanTest, StopEndsASendOnAFullQueue) {
  auto c = std::make_shared<Chan<int>>();
  auto stop = std::make_shared<Signal>();
  ASSERT_TRUE(c->TrySend(1));
  // Starts as true so that the false below can only come from Send's return value.
  auto sent = std::make_shared<std::atomic<bool>>(true);
  auto finished = go([c, stop, sent] { *sent = c->Send(2, *stop); });
  // May run before the task has reached Send; the result is the same, since Send looks at stop
  // before it tries the slot.
  stop->Close();
  ASSERT_TRUE(finished->WaitFor(kLong)) << "Send on a full queue ignored the stop signal";
  EXPECT_FALSE(*sent);
  EXPECT_EQ(c->TryRecv(), 1) << "the waiting item is dropped, the queued one stays";
  EXPECT_FALSE(c->TryRecv());
}

TEST(ChanTest, AClosedStopWinsOverAFreeSlot) {
  Chan<int> c;
  Signal stop;
  stop.Close();
  EXPECT_FALSE(c.Send(1, stop));
  EXPECT_FALSE(c.TryRecv());
  ASSERT_TRUE(c.TrySend(2));
  EXPECT_FALSE(c.Recv(stop)) << "a stopped receiver takes nothing";
  EXPECT_EQ(c.TryRecv(), 2);
}

TEST(ChanTest, RecvEndsOnStop) {
  auto c = std::make_shared<Chan<int>>();
  auto stop = std::make_shared<Signal>();
  // Preset to 7 so that an empty result proves Recv returned nothing, not that the assignment
  // never ran.
  auto got = std::make_shared<std::optional<int>>(7);
  auto finished = go([c, stop, got] { *got = c->Recv(*stop); });
  stop->Close();
  ASSERT_TRUE(finished->WaitFor(kLong));
  EXPECT_FALSE(*got);
}

TEST(ChanTest, RecvForGivesUpAfterTheTimeout) {
  Chan<int> c;
  EXPECT_FALSE(c.RecvFor(1ms));
  ASSERT_TRUE(c.TrySend(3));
  // With a zero timeout the item is still found, because RecvFor tries the slot before it looks at
  // the deadline.
  EXPECT_EQ(c.RecvFor(0ms), 3);
}

TEST(SignalTest, CloseNeverBlocksAndWakesEveryWaiter) {
  auto s = std::make_shared<Signal>();
  EXPECT_FALSE(s->Closed());
  EXPECT_FALSE(s->WaitFor(1ms));
  auto a = go([s] { s->Wait(); });
  auto b = go([s] { s->Wait(); });
  s->Close();
  s->Close();  // again: nothing happens, nothing waits
  EXPECT_TRUE(s->Closed());
  EXPECT_TRUE(a->WaitFor(kLong));
  EXPECT_TRUE(b->WaitFor(kLong));
  EXPECT_TRUE(s->WaitFor(0ms));
}

// One waiter, three sources; each change wakes it, and the waiter tells which.
TEST(SelectorTest, WakesOnAnySource) {
  auto numbers = std::make_shared<Chan<int>>();
  auto words = std::make_shared<Chan<std::string>>();
  auto stop = std::make_shared<Signal>();
  auto log = std::make_shared<Chan<std::string>>();
  auto finished = go([=] {
    Selector sel({numbers.get(), words.get(), stop.get()});
    while (true) {
      uint64_t m = sel.Mark();
      if (stop->Closed()) return;
      if (auto n = numbers->TryRecv()) {
        log->Send("number " + std::to_string(*n), *stop);
        // Goes back for a fresh mark without sleeping: one wake can stand for several changes, so
        // the task sleeps only after a pass that found nothing in either queue.
        continue;
      }
      if (auto w = words->TryRecv()) {
        log->Send("word " + *w, *stop);
        continue;
      }
      sel.Wait(m);
    }
  });
  // Not closed in this test, so the sends below end only by finding room.
  Signal never;
  ASSERT_TRUE(words->Send("x", never));
  EXPECT_EQ(log->RecvFor(kLong), "word x");
  ASSERT_TRUE(numbers->Send(5, never));
  EXPECT_EQ(log->RecvFor(kLong), "number 5");
  stop->Close();
  EXPECT_TRUE(finished->WaitFor(kLong));
}

// Many items through one slot keep their order and none is lost or doubled.
TEST(ChanTest, ManyHandOversKeepOrder) {
  auto c = std::make_shared<Chan<int>>();
  auto stop = std::make_shared<Signal>();
  constexpr int kItems = 5000;
  auto finished = go([c, stop] {
    for (int i = 0; i < kItems; ++i) {
      if (!c->Send(i, *stop)) return;
    }
  });
  for (int i = 0; i < kItems; ++i) {
    auto v = c->RecvFor(kLong);
    // An empty v, after a timeout, fails here too, since an optional without a value equals no
    // int.
    ASSERT_EQ(v, i);
  }
  EXPECT_TRUE(finished->WaitFor(kLong));
  stop->Close();
}

}  // namespace
}  // namespace quorbel::builder
