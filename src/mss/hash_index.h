// Numbers by 64-bit hash in one open-addressing table. The cascade looks
// such indexes up for nearly every pair of rules it visits and clears one
// for every rule it extends; a node-based map would allocate and free a
// node per entry, which on many threads at once is most of the cost.
// Internal to the module.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorbel::mss {

class hashIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // Adds n under h; a hash may hold several numbers.
  void add(uint64_t h, uint32_t n) {
    if (2 * (used_.size() + 1) > slots_.size()) grow();
    used_.push_back(place(h, n));
  }

  // The first number under h met for which pred holds, or kNone. The order
  // among the numbers of one hash is not the order they were added in.
  template <class Pred>
  uint32_t find(uint64_t h, Pred pred) const {
    if (slots_.empty()) return kNone;
    const size_t mask = slots_.size() - 1;
    for (size_t i = start(h);; i = (i + 1) & mask) {
      const slot& s = slots_[i];
      if (s.n == kNone) return kNone;
      if (s.h == h && pred(s.n)) return s.n;
    }
  }

  // Calls f for every number under h.
  template <class F>
  void each(uint64_t h, F f) const {
    find(h, [&](uint32_t n) {
      f(n);
      return false;
    });
  }

  // Empties the index in time proportional to what it held; the table
  // keeps its size.
  void clear() {
    for (uint32_t i : used_) slots_[i].n = kNone;
    used_.clear();
  }

 private:
  struct slot {
    uint64_t h = 0;
    uint32_t n = kNone;
  };

  // Fibonacci hashing: the product's high bits depend on every bit of h.
  size_t start(uint64_t h) const { return (h * 0x9E3779B97F4A7C15ull) >> shift_; }

  uint32_t place(uint64_t h, uint32_t n) {
    const size_t mask = slots_.size() - 1;
    size_t i = start(h);
    while (slots_[i].n != kNone) i = (i + 1) & mask;
    slots_[i] = slot{h, n};
    return static_cast<uint32_t>(i);
  }

  void grow() {
    std::vector<slot> old = std::move(slots_);
    const size_t size = old.empty() ? 16 : 2 * old.size();
    slots_.assign(size, slot{});
    shift_ = 64 - std::countr_zero(size);
    used_.clear();
    for (const slot& s : old) {
      if (s.n != kNone) used_.push_back(place(s.h, s.n));
    }
  }

  std::vector<slot> slots_;     // a power of two of them, at most half in use
  std::vector<uint32_t> used_;  // the slots in use
  int shift_ = 64;
};

}  // namespace quorbel::mss
