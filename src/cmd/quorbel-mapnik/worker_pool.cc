/*
 * Callers and workers share one deque under mu_, and tasks start in posting order but run outside
 * the lock.
 */
#include "cmd/quorbel-mapnik/worker_pool.h"

#include <algorithm>

namespace quorbel::cmd::mapnikplugin {

WorkerPool::WorkerPool(unsigned threads, size_t queueLimit)
    : limit_(std::max<size_t>(queueLimit, 1)) {
  threads = std::max(threads, 1u);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    // Under the lock, so a worker about to wait cannot miss the change.
    std::lock_guard<std::mutex> lock(mu_);
    ending_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::Post(std::function<void()> task) {
  {
    std::unique_lock<std::mutex> lock(mu_);
    room_.wait(lock, [&] { return queue_.size() < limit_; });
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mu_);
      ready_.wait(lock, [&] { return ending_ || !queue_.empty(); });
      // Empty here means ending_ is set; queued tasks still run first.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Running tasks free their slot: 2 threads and limit 3 hold up to 5 tasks.
    room_.notify_one();
    task();
  }
}

}  // namespace quorbel::cmd::mapnikplugin
