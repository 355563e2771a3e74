// Work on independent items spread over threads, with the results taken in
// item order on the calling thread, so output stays the same as a plain loop.
#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstddef>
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

// Calls produce(i) for i in 0..n-1 on up to `threads` threads and
// consume(i, result) for each i in ascending order on the calling thread.
// At most `window` results wait for consume at any time, which bounds the
// memory that finished items hold. With threads <= 1 it is the plain loop.
//
// An exception from produce(i) is thrown again on the calling thread when
// item i's turn comes (the items before it are consumed first); one from
// consume ends the run. Either way no item is started after it, and every
// thread has ended before ProduceInOrder returns or throws.
template <class Produce, class Consume>
void ProduceInOrder(size_t n, unsigned threads, size_t window, Produce produce, Consume consume) {
  if (threads <= 1 || n <= 1) {
    for (size_t i = 0; i < n; ++i) consume(i, produce(i));
    return;
  }
  using Result = decltype(produce(size_t{0}));
  window = std::max<size_t>(window, threads);

  struct slot {
    std::optional<Result> value;
    std::exception_ptr error;
    bool done = false;
  };
  std::vector<slot> slots(n);
  std::mutex mu;
  std::condition_variable changed;
  size_t next = 0;      // the next item to start
  size_t consumed = 0;  // the items consume has had
  bool stop = false;

  auto work = [&] {
    std::unique_lock lock(mu);
    for (;;) {
      changed.wait(lock, [&] { return stop || next >= n || next < consumed + window; });
      if (stop || next >= n) return;
      const size_t i = next++;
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
      if (error) stop = true;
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
    }
    changed.notify_all();
    consume(i, std::move(*value));
  }
}

}  // namespace quorbel::base
