// Work on independent items spread over threads, with the results taken in
// item order on the calling thread, so output stays the same as a plain loop.
#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace quorbel::base {

// The threads worth starting for n items: one per processor, at most n and
// at most limit.
inline unsigned WorkerCount(size_t n, unsigned limit) {
  const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<size_t>({n, cpus, limit}));
}

// Shares items out over `bins` bins (threads), the heaviest first, each to
// the bin holding the least weight so far (the first such bin); answers
// the bin of each item. Bin 0 gets the heaviest item.
inline std::vector<uint32_t> ShareOut(const std::vector<uint64_t>& weights, size_t bins) {
  std::vector<uint32_t> order(weights.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return weights[a] > weights[b]; });
  std::vector<uint64_t> load(std::max<size_t>(bins, 1), 0);
  std::vector<uint32_t> out(weights.size());
  for (uint32_t i : order) {
    const auto b = static_cast<uint32_t>(std::min_element(load.begin(), load.end()) - load.begin());
    out[i] = b;
    load[b] += weights[i];
  }
  return out;
}

// Calls produce(i) for i in 0..n-1 on up to `threads` threads and
// consume(i, result) for each i in ascending order on the calling thread.
// Items start in the order startOrder gives (a permutation of 0..n-1, empty
// for ascending), so that long items can start first. At most `window`
// items are running or waiting for consume, which bounds the memory their
// results hold, except that the items consume comes to next, one per
// thread, always start.
// With threads <= 1 it is the plain loop.
//
// An exception from produce(i) is thrown again on the calling thread when
// item i's turn comes (the items before it are consumed first); one from
// consume ends the run. Either way no item after it is started, and every
// thread has ended before ProduceInOrder returns or throws.
template <class Produce, class Consume>
void ProduceInOrder(size_t n, unsigned threads, size_t window, Produce produce, Consume consume,
                    const std::vector<size_t>& startOrder = {}) {
  if (threads <= 1 || n <= 1) {
    for (size_t i = 0; i < n; ++i) consume(i, produce(i));
    return;
  }
  using Result = decltype(produce(size_t{0}));
  window = std::max<size_t>(window, threads);

  struct slot {
    std::optional<Result> value;
    std::exception_ptr error;
    bool started = false;
    bool done = false;
  };
  std::vector<slot> slots(n);
  std::mutex mu;
  std::condition_variable changed;
  size_t pos = 0;       // in the start order; the items before it have started
  size_t held = 0;      // items running or waiting for consume
  size_t consumed = 0;  // the items consume has had
  size_t failed = n;    // the first item whose produce threw
  bool stop = false;
  auto itemAt = [&](size_t k) { return startOrder.empty() ? k : startOrder[k]; };

  // The item to start next, or n for none yet; mu held.
  auto pick = [&]() -> size_t {
    while (pos < n && slots[itemAt(pos)].started) ++pos;
    if (held < window && failed == n && pos < n) return itemAt(pos);
    // Past the window, the items consume comes to next, one per thread.
    const size_t end = std::min({failed, n, consumed + threads});
    for (size_t i = consumed; i < end; ++i) {
      if (!slots[i].started) return i;
    }
    return n;
  };
  // Nothing left to start: every item has started, or none is needed.
  auto finished = [&] { return stop || consumed >= failed || pos >= n; };

  auto work = [&] {
    std::unique_lock lock(mu);
    for (;;) {
      size_t i = n;
      changed.wait(lock, [&] { return finished() || (i = pick()) != n; });
      if (i == n) return;
      slots[i].started = true;
      ++held;
      lock.unlock();
      std::optional<Result> value;
      std::exception_ptr error;
      try {
        value.emplace(produce(i));
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      slots[i].value = std::move(value);
      slots[i].error = error;
      slots[i].done = true;
      if (error) failed = std::min(failed, i);
      changed.notify_all();
    }
  };

  std::vector<std::thread> pool;
  pool.reserve(threads);
  struct joiner {
    std::mutex& mu;
    std::condition_variable& changed;
    bool& stop;
    std::vector<std::thread>& pool;
    ~joiner() {
      {
        std::lock_guard lock(mu);
        stop = true;
      }
      changed.notify_all();
      for (std::thread& t : pool) t.join();
    }
  } join{mu, changed, stop, pool};
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);

  for (size_t i = 0; i < n; ++i) {
    std::optional<Result> value;
    {
      std::unique_lock lock(mu);
      changed.wait(lock, [&] { return slots[i].done; });
      if (slots[i].error) std::rethrow_exception(slots[i].error);
      value = std::move(slots[i].value);
      slots[i].value.reset();
      consumed = i + 1;
      --held;
    }
    changed.notify_all();
    consume(i, std::move(*value));
  }
}

}  // namespace quorbel::base
