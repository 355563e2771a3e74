// A fixed set of threads working off a bounded queue of tasks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorbel::cmd::mapnikplugin {

class WorkerPool {
 public:
  // threads and queueLimit are at least 1.
  WorkerPool(unsigned threads, size_t queueLimit);
  // Runs every task posted so far, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues task; waits while the queue is full, so that a caller sending
  // faster than the threads work is held back rather than buffered.
  void Post(std::function<void()> task);

 private:
  void work();

  const size_t limit_;
  std::mutex mu_;
  std::condition_variable ready_;  // a task was queued, or the pool ends
  std::condition_variable room_;   // a task left the queue
  std::deque<std::function<void()>> queue_;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quorbel::cmd::mapnikplugin
