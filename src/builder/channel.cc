/*
 * Puts tasks to sleep on a generation counter rather than on the state they care about. A source
 * that changes bumps the counter of each attached waker while holding its own lock. A waiter reads
 * the counter, then checks the source, and sleeps only while the counter still holds the value it
 * read, so a close that lands between check and sleep makes the wait return at once.
 */
#include "builder/channel.h"

#include <algorithm>

namespace quorbel::builder {

void waker::wake() {
  std::lock_guard<std::mutex> l(mu_);
  ++gen_;
  cv_.notify_all();
}

uint64_t waker::mark() {
  std::lock_guard<std::mutex> l(mu_);
  return gen_;
}

void waker::wait(uint64_t mark) {
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait(l, [&] { return gen_ != mark; });
}

bool waker::waitUntil(uint64_t mark, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_until(l, deadline, [&] { return gen_ != mark; });
}

// Lock order: a source's mu_, then a waker's; nothing takes them the other
// way round, so waking under the source's lock cannot deadlock.
void Waitable::changed() {
  for (waker* w : wakers_) w->wake();
}

void Waitable::attach(waker* w) {
  std::lock_guard<std::mutex> l(mu_);
  wakers_.push_back(w);
}

void Waitable::detach(waker* w) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = std::find(wakers_.begin(), wakers_.end(), w);
  if (it != wakers_.end()) wakers_.erase(it);
}

Selector::Selector(std::initializer_list<Waitable*> sources) : sources_(sources) {
  for (Waitable* s : sources_) s->attach(&w_);
}

// Detaching here matters because w_ dies right after this body, and a source left with the pointer
// would wake a dead object.
Selector::~Selector() {
  for (Waitable* s : sources_) s->detach(&w_);
}

void Signal::Close() {
  std::lock_guard<std::mutex> l(mu_);
  if (closed_) return;
  closed_ = true;
  changed();
}

bool Signal::Closed() const {
  std::lock_guard<std::mutex> l(mu_);
  return closed_;
}

void Signal::Wait() {
  Selector sel({this});
  while (true) {
    uint64_t m = sel.Mark();
    if (Closed()) return;
    sel.Wait(m);
  }
}

bool Signal::WaitFor(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  Selector sel({this});
  while (true) {
    uint64_t m = sel.Mark();
    if (Closed()) return true;
    // A close may land just after the deadline check, so the state is read a last time.
    if (!sel.WaitUntil(m, deadline)) return Closed();
  }
}

}  // namespace quorbel::builder
