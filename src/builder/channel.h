// One-slot hand-over queues and stop signals between tasks, and a selector
// that waits on several of them at once.
//
//   Chan<Update> updates;             // room for one item, never closed
//   Signal stop;                      // closed once, by its owner
//   updates.Send(u, stop);            // waits for room or for stop
//   Selector sel({&updates, &stop});  // wait for whichever changes first
//
// Rules of the stop signal:
// - Close never blocks: it waits for no receiver, and closing twice or
//   closing a signal nobody reads is fine.
// - A task that obeys a stop signal includes it in every wait it makes, the
//   wait for room on a full queue included (Send and Recv take it), so
//   closing the signal always ends the task's waits, and the item it was
//   trying to hand over is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quorbel::builder {

// Counts the changes of the sources a Selector watches.
class waker {
 public:
  void wake();
  uint64_t mark();
  void wait(uint64_t mark);
  // False when the deadline passed without a change after mark.
  bool waitUntil(uint64_t mark, std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t gen_ = 0;
};

// Something a Selector can wait on: it wakes every attached selector when
// its state changes (an item arrived or left, the signal was closed).
class Waitable {
 public:
  Waitable() = default;
  Waitable(const Waitable&) = delete;
  Waitable& operator=(const Waitable&) = delete;

 protected:
  ~Waitable() = default;
  // Call with mu_ held. Wakers are only touched under mu_, so a detached
  // waker is never woken afterwards.
  void changed();
  mutable std::mutex mu_;

 private:
  friend class Selector;
  void attach(waker* w);
  void detach(waker* w);
  std::vector<waker*> wakers_;
};

// Waits until any of its sources changes. The caller takes a mark, tries
// its operations without waiting, and waits on the mark only when none
// succeeded: a change between the mark and the wait is never lost.
class Selector {
 public:
  Selector(std::initializer_list<Waitable*> sources);
  ~Selector();
  Selector(const Selector&) = delete;
  Selector& operator=(const Selector&) = delete;

  uint64_t Mark() { return w_.mark(); }
  void Wait(uint64_t mark) { w_.wait(mark); }
  // False when the deadline passed first.
  bool WaitUntil(uint64_t mark, std::chrono::steady_clock::time_point deadline) {
    return w_.waitUntil(mark, deadline);
  }

 private:
  waker w_;
  std::vector<Waitable*> sources_;
};

// A one-shot signal: open until closed, then closed for ever.
class Signal : public Waitable {
 public:
  // Never blocks; closing again does nothing.
  void Close();
  bool Closed() const;
  // Waits until closed.
  void Wait();
  // True when closed within the timeout.
  bool WaitFor(std::chrono::milliseconds timeout);

 private:
  bool closed_ = false;
};

// A queue with room for one item. It is never closed: receivers and senders
// stop waiting through a Signal instead.
template <class T>
class Chan : public Waitable {
 public:
  // Puts v in the slot when it is empty; v is left untouched otherwise.
  bool TrySend(T& v) {
    std::lock_guard<std::mutex> l(mu_);
    if (slot_) return false;
    slot_.emplace(std::move(v));
    changed();
    return true;
  }
  bool TrySend(T&& v) { return TrySend(v); }

  std::optional<T> TryRecv() {
    std::lock_guard<std::mutex> l(mu_);
    if (!slot_) return std::nullopt;
    std::optional<T> v = std::move(slot_);
    slot_.reset();
    changed();
    return v;
  }

  // Waits for room or for stop. False, with v dropped, when stop is closed
  // first; a closed stop wins over a free slot.
  bool Send(T v, Signal& stop) {
    Selector sel({this, &stop});
    while (true) {
      uint64_t m = sel.Mark();
      if (stop.Closed()) return false;
      if (TrySend(v)) return true;
      sel.Wait(m);
    }
  }

  // Waits for an item or for stop; nothing when stop is closed first.
  std::optional<T> Recv(Signal& stop) {
    Selector sel({this, &stop});
    while (true) {
      uint64_t m = sel.Mark();
      if (stop.Closed()) return std::nullopt;
      if (auto v = TryRecv()) return v;
      sel.Wait(m);
    }
  }

  // Waits for an item at most the timeout.
  std::optional<T> RecvFor(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    Selector sel({this});
    while (true) {
      uint64_t m = sel.Mark();
      if (auto v = TryRecv()) return v;
      if (!sel.WaitUntil(m, deadline)) return TryRecv();
    }
  }

 private:
  std::optional<T> slot_;
};

}  // namespace quorbel::builder
